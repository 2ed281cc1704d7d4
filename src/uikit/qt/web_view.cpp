#include "uikit/qt/web_view.h"

#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "uikit/web_browser.h"

namespace uikit::qt {

namespace {

constexpr const char* kNoFetcher = "此窗口无法下载网页，请在浏览器中打开。";
constexpr const char* kFetchFailed = "网页加载失败，请检查网络连接后重试。";
constexpr const char* kNoSuchPage = "找不到此页面。";
constexpr const char* kUnsupported = "无法打开此地址。";
constexpr const char* kOpening = "正在打开网页...";

bool IsWeb(const QUrl& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// The HTML view itself; what its pages refer to (pictures, style sheets) comes from `load`.
class PageView : public QTextBrowser {
 public:
  using Loader = std::function<QVariant(int type, const QUrl& url)>;
  PageView(QWidget* parent, Loader load) : QTextBrowser(parent), load_(std::move(load)) {
    setObjectName("web_view_page");
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setUndoRedoEnabled(false);
  }

  QVariant loadResource(int type, const QUrl& url) override { return load_(type, url); }

  // A page of the program's own sits in the middle of the view, a fetched one at its top.
  void SetCentred(bool centred) {
    centred_ = centred;
    Centre();
  }

  // Told when the view starts or stops being seen (a hidden view plays no animation).
  std::function<void(bool shown)> on_shown;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTextBrowser::resizeEvent(event);
    Centre();
  }
  void showEvent(QShowEvent* event) override {
    QTextBrowser::showEvent(event);
    if (on_shown) on_shown(true);
  }
  void hideEvent(QHideEvent* event) override {
    QTextBrowser::hideEvent(event);
    if (on_shown) on_shown(false);
  }

 private:
  void Centre() {
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    const qreal old_margin = format.topMargin();
    qreal margin = document()->documentMargin();
    if (centred_) {
      const qreal content = document()->size().height() - old_margin;
      margin = std::max(margin, (viewport()->height() - content) / 2);
    }
    if (margin == old_margin) return;
    format.setTopMargin(margin);
    root->setFrameFormat(format);
  }

  Loader load_;
  bool centred_ = false;
};

// A GIF of a page that plays its frames; the bytes outlive the movie that reads them. The
// movie is a child of the view (it goes with it, whichever goes first).
struct Animation {
  Animation(QByteArray picture, QObject* view) : bytes(std::move(picture)), buffer(&bytes), movie(new QMovie(view)) {
    movie->setDevice(&buffer);
  }
  ~Animation() { delete movie.data(); }
  QByteArray bytes;
  QBuffer buffer;
  QPointer<QMovie> movie;
};

void Play(QMovie& movie, bool shown) {
  if (!shown) {
    if (movie.state() == QMovie::Running) movie.setPaused(true);
  } else if (movie.state() == QMovie::NotRunning) {
    movie.start();
  } else if (movie.state() == QMovie::Paused) {
    movie.setPaused(false);
  }
}

class WebView : public ControlOverlay, public BrowserEngine {
 public:
  WebView(WebBrowser& browser, const OverlayContext& context, PageFetcher fetcher, UrlOpener open_url);
  ~WebView() override;

  QWidget* widget() const override { return frame_; }
  void Sync(Control&) override {}
  void Navigate(std::string_view url) override { Load(std::string(url), true); }

 private:
  // `report`: tell the control once the page is up (it has heard of pages it loaded itself).
  void Load(const std::string& url, bool report);
  void OnFetched(const std::string& url, std::optional<std::string> body, bool report);
  void Loaded(const std::string& url, bool report);
  void ShowDocument(const QString& text, bool rich, bool centred, const QUrl& base);
  void ShowMessage(const char* text);
  QVariant LoadResource(int type, const QUrl& url);
  QVariant SkinPicture(const QUrl& url);
  void FetchPicture(const QUrl& url);
  void OnLink(const QUrl& link);
  void OpenInBrowser(const QUrl& url);

  WebBrowser& browser_;
  std::weak_ptr<const bool> browser_life_;
  std::function<std::optional<std::string>(std::string_view path)> read_skin_;
  PageFetcher fetcher_;
  UrlOpener open_url_;
  std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);  // for late answers
  QPointer<QWidget> frame_;
  QWidget* bar_ = nullptr;
  QLabel* address_ = nullptr;
  QWidget* notice_ = nullptr;  // below the bar: no browser took an address
  QLabel* notice_address_ = nullptr;
  PageView* page_ = nullptr;
  std::string url_;
  std::uint64_t navigation_ = 0;  // answers for an earlier page are dropped
  std::map<QUrl, std::unique_ptr<Animation>> animations_;
  std::set<QUrl> requested_;  // pictures of this page asked for already
};

WebView::WebView(WebBrowser& browser, const OverlayContext& context, PageFetcher fetcher, UrlOpener open_url)
    : browser_(browser),
      browser_life_(browser.life()),
      read_skin_(context.read_skin),
      fetcher_(std::move(fetcher)),
      open_url_(std::move(open_url)) {
  frame_ = new QWidget(context.parent);
  frame_->setObjectName("web_view");
  auto* column = new QVBoxLayout(frame_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  bar_ = new QWidget(frame_);
  bar_->setObjectName("web_view_bar");
  bar_->setAttribute(Qt::WA_StyledBackground);
  bar_->setStyleSheet(
      "#web_view_bar { background: #F4F7FB; border-bottom: 1px solid #D8E2EE; }"
      "#web_view_address { color: #5A6B7D; }"

      "#web_view_open { color: #2D6DB5; border: none; padding: 2px 6px; }"
      "#web_view_open:hover { text-decoration: underline; }");
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(8, 1, 4, 1);
  address_ = new QLabel(bar_);
  address_->setObjectName("web_view_address");
  address_->setTextFormat(Qt::PlainText);
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  address_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long address is cut
  auto* open = new QToolButton(bar_);
  open->setObjectName("web_view_open");
  open->setText("在浏览器中打开");
  open->setCursor(Qt::PointingHandCursor);
  row->addWidget(address_, 1);
  row->addWidget(open);
  column->addWidget(bar_);
  bar_->hide();

  notice_ = new QWidget(frame_);
  notice_->setObjectName("web_view_notice");
  notice_->setAttribute(Qt::WA_StyledBackground);
  notice_->setStyleSheet(
      "#web_view_notice { background: #FFF6E5; border-bottom: 1px solid #F0D9B5; }"
      "#web_view_notice_text { color: #9A4A00; }"
      "#web_view_notice_address { color: #2D6DB5; }");
  auto* lines = new QVBoxLayout(notice_);
  lines->setContentsMargins(8, 4, 8, 4);
  lines->setSpacing(2);
  auto* why = new QLabel(QString::fromUtf8(kNoBrowser), notice_);
  why->setObjectName("web_view_notice_text");
  notice_address_ = new QLabel(notice_);
  notice_address_->setObjectName("web_view_notice_address");
  notice_address_->setTextFormat(Qt::PlainText);
  notice_address_->setWordWrap(true);
  notice_address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  lines->addWidget(why);
  lines->addWidget(notice_address_);
  column->addWidget(notice_);
  notice_->hide();

  page_ = new PageView(frame_, [this](int type, const QUrl& url) { return LoadResource(type, url); });
  column->addWidget(page_, 1);
  page_->on_shown = [this](bool shown) {
    for (auto& [url, animation] : animations_) Play(*animation->movie, shown);
  };
  QObject::connect(page_, &QTextBrowser::anchorClicked, page_, [this](const QUrl& link) { OnLink(link); });
  QObject::connect(open, &QToolButton::clicked, frame_, [this] { OpenInBrowser(QUrl(QString::fromStdString(url_))); });

  browser_.SetEngine(this);
  // The window may have asked for a page before its view existed.
  if (!browser_.url().empty()) Load(browser_.url(), false);
}

WebView::~WebView() {
  if (!browser_life_.expired()) browser_.SetEngine(nullptr);
  animations_.clear();
  delete frame_.data();
}

void WebView::Load(const std::string& url, bool report) {
  ++navigation_;
  animations_.clear();
  requested_.clear();
  url_ = url;
  const QUrl address(QString::fromStdString(url));
  bar_->setVisible(IsWeb(address));
  notice_->hide();
  address_->setText(address.toString());
  address_->setToolTip(address.toString());
  if (url == "about:blank") {
    ShowDocument({}, false, false, QUrl());
    return Loaded(url, report);
  }
  if (address.scheme() == "res") {
    // Only the last part names the page: the part before it is the program's own path.
    QFile page(":/web/" + address.fileName().toLower());
    if (!page.open(QIODevice::ReadOnly)) return ShowMessage(kNoSuchPage);
    ShowDocument(QString::fromUtf8(page.readAll()), true, true, address);
    return Loaded(url, report);
  }
  if (!IsWeb(address)) return ShowMessage(kUnsupported);
  if (!fetcher_) return ShowMessage(kNoFetcher);
  ShowMessage(kOpening);
  fetcher_(url, [this, life = std::weak_ptr(life_), navigation = navigation_, url, report](std::optional<std::string> body) {
    if (life.expired() || navigation != navigation_) return;
    OnFetched(url, std::move(body), report);
  });
}

void WebView::OnFetched(const std::string& url, std::optional<std::string> body, bool report) {
  if (!body) return ShowMessage(kFetchFailed);
  const QByteArray bytes = QByteArray::fromStdString(*body);
  // The page's own <meta charset> decides; campus pages in GBK exist beside UTF-8 ones.
  QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
  if (!decoder.isValid()) decoder = QStringDecoder(QStringConverter::Utf8);
  const QString text = decoder.decode(bytes);
  ShowDocument(text, Qt::mightBeRichText(text), false, QUrl(QString::fromStdString(url)));
  Loaded(url, report);
}

void WebView::Loaded(const std::string& url, bool report) {
  if (report && !browser_life_.expired()) browser_.NavigateComplete(url);
}

void WebView::ShowDocument(const QString& text, bool rich, bool centred, const QUrl& base) {
  page_->SetCentred(false);
  page_->document()->setBaseUrl(base);
  if (rich) {
    page_->setHtml(text);
  } else {
    page_->setPlainText(text);
  }
  page_->document()->setBaseUrl(base);
  page_->SetCentred(centred);
}

void WebView::ShowMessage(const char* text) {
  ShowDocument(QString("<p align=\"center\" style=\"color: #5A6B7D\">%1</p>").arg(QString::fromUtf8(text)), true, true,
               QUrl());
}

QVariant WebView::LoadResource(int type, const QUrl& url) {
  if (url.scheme() == "data") return {};  // Qt decodes these itself
  // Anything else not answered here would be looked for in local files: a page never reads
  // those. Style sheets of pages are left out.
  if (type != QTextDocument::ImageResource) return QString();
  if (url.scheme() == "res") return SkinPicture(url);
  if (IsWeb(url)) FetchPicture(url);
  return QImage();
}

QVariant WebView::SkinPicture(const QUrl& url) {
  if (auto playing = animations_.find(url); playing != animations_.end()) return playing->second->movie->currentImage();
  const std::optional<std::string> bytes = read_skin_ ? read_skin_(("img/" + url.fileName()).toStdString()) : std::nullopt;
  if (!bytes) return QImage();
  auto animation = std::make_unique<Animation>(QByteArray::fromStdString(*bytes), page_);
  QMovie& movie = *animation->movie;
  if (!movie.isValid() || movie.frameCount() < 2) return QImage::fromData(animation->bytes);
  // QTextBrowser shows a still picture: each new frame replaces the page's picture.
  QObject::connect(&movie, &QMovie::frameChanged, page_, [this, url, &movie](int) {
    page_->document()->addResource(QTextDocument::ImageResource, url, movie.currentImage());
    page_->viewport()->update();
  });
  movie.jumpToFrame(0);
  QImage first = movie.currentImage();
  Play(movie, page_->isVisible());
  animations_.emplace(url, std::move(animation));
  return first;
}

void WebView::FetchPicture(const QUrl& url) {
  if (!fetcher_ || !requested_.insert(url).second) return;
  fetcher_(url.toString().toStdString(),
           [this, life = std::weak_ptr(life_), navigation = navigation_, url](std::optional<std::string> body) {
             if (life.expired() || navigation != navigation_ || !body) return;
             const QImage picture = QImage::fromData(QByteArray::fromStdString(*body));
             if (picture.isNull()) return;
             // Never into a layout in progress: the answer may come while the page is laid out.
             QTimer::singleShot(0, page_, [this, url, picture, navigation] {
               if (navigation != navigation_) return;
               QTextDocument* document = page_->document();
               document->addResource(QTextDocument::ImageResource, url, picture);
               document->markContentsDirty(0, document->characterCount());
             });
           });
}

void WebView::OnLink(const QUrl& link) {
  if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) return page_->scrollToAnchor(link.fragment());
  const QUrl target = QUrl(QString::fromStdString(url_)).resolved(link);
  // Only what a desktop browser or mail program should open: a page never starts local files.
  if (IsWeb(target) || target.scheme() == "mailto") OpenInBrowser(target);
}

void WebView::OpenInBrowser(const QUrl& url) {
  if (open_url_ && open_url_(url.toString(QUrl::FullyEncoded).toStdString())) return;
  // Without a browser the user still gets where the page is: the address, selected for copying.
  const QString text = url.toString();
  notice_address_->setText(text);
  notice_address_->setSelection(0, static_cast<int>(text.size()));
  notice_->show();
  notice_address_->setFocus();
  bar_->show();
}

}  // namespace

std::unique_ptr<ControlOverlay> MakeWebView(Control& control, const OverlayContext& context, PageFetcher fetcher,
                                            UrlOpener open_url) {
  auto* browser = dynamic_cast<WebBrowser*>(&control);
  if (browser == nullptr) return nullptr;
  return std::make_unique<WebView>(*browser, context, std::move(fetcher), std::move(open_url));
}

}  // namespace uikit::qt

// The web view of the question dialog (its `ie` control) on the Qt backend: pages built into
// the program, http pages through a scripted fetcher (the program's own is tested with the
// program, tests/app), links and the "open in browser" bar going to the desktop's browser.
#include "uikit/qt/web_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QObject>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <QWidget>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../headless_fixture.h"
#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "qt_fixture.h"
#include "uikit/qt/qt_window.h"
#include "uikit/web_browser.h"
#include "url_catcher.h"

namespace uikit::qt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using uikit::testing::kClientSkin;
using uikit::testing::TestWindow;

// The style the question dialog is created with.
constexpr std::uint32_t kDialogStyle = 0x96CC0000;
// A page built into the program; the test also expects the same file under another folder and in
// capitals to load.
constexpr const char* kLoadingPage = "res:///opt/zel/bin/zel/loadingtask.html";
constexpr const char* kAdPage = "http://127.0.0.1:8000/dad-ozo/ad.php";

// The desktop's browser as the tests see it: what it was asked to open, as texts.
struct DesktopBrowser {
  // Sees what is opened for these four schemes. An ftp link that never shows up here was therefore
  // held back by the view.
  UrlCatcher catcher{{"http", "https", "mailto", "ftp"}};
  std::vector<std::string> opened() const {
    std::vector<std::string> urls;
    for (const QUrl& url : catcher.urls) urls.push_back(url.toString().toStdString());
    return urls;
  }
};

// A fetcher whose answers the test gives, whenever it likes.
struct ScriptedFetcher {
  // extract removes the waiting callback, so an address answered twice, or never asked for, fails
  // here. The answer is delivered at once, inside this call.
  void Answer(const std::string& url, std::optional<std::string> body) {
    auto waiting = pending.extract(url);
    ASSERT_FALSE(waiting.empty()) << "nobody asked for " << url;
    waiting.mapped()(std::move(body));
  }
  // The returned fetcher captures this, so the ScriptedFetcher must outlive the view using it;
  // each test declares it first.
  PageFetcher Fetcher() {
    return [this](const std::string& url, std::function<void(std::optional<std::string>)> done) {
      asked.push_back(url);
      // A second request for the same address replaces the first callback, so only the latest one
      // can be answered.
      pending.insert_or_assign(url, std::move(done));
    };
  }
  std::vector<std::string> asked;
  std::map<std::string, std::function<void(std::optional<std::string>)>> pending;
};

struct Navigations : WebBrowserEventHandler {
  // Refuses any address containing "blocked" and lets every other one through.
  bool BeforeNavigate(std::string_view url) override { return url.find("blocked") == std::string_view::npos; }
  void NavigateComplete(std::string_view url) override { completed.emplace_back(url); }
  std::vector<std::string> completed;
};

// The question dialog on the screen with its web view in place.
struct WebDialog {
  // The opener is set before Open so it is in place when the dialog is created.
  explicit WebDialog(PageFetcher fetcher = {}, UrlOpener open_url = {}) {
    if (open_url) backend.SetUrlOpener(std::move(open_url));
    Open(std::move(fetcher));
  }

  // The skin and the fetcher are registered before Create. The wait then lasts until the view's
  // QTextBrowser page exists and is visible, so every test starts with page set.
  void Open(PageFetcher fetcher) {
    toolkit.AddZipResource(kClientSkin, *SkinArchive::Open(EmbeddedSkinZip()));
    if (fetcher) backend.SetPageFetcher(std::move(fetcher));
    EXPECT_TRUE(dialog.Create(nullptr, "Question", kDialogStyle));
    ie = dialog.FindControl<WebBrowser>("ie");
    EXPECT_NE(ie, nullptr);
    ie->SetEventHandler(&navigations);
    dialog.ShowWindow();
    EXPECT_TRUE(testing::RunUntil(loop, [&] {
      page = Surface()->findChild<QTextBrowser*>("web_view_page");
      return page != nullptr && page->isVisible();
    }));
  }

  QWidget* Surface() const { return testing::SurfaceOf(dialog); }
  std::string Text() const { return page->toPlainText().toStdString(); }
  QToolButton* OpenButton() const { return Surface()->findChild<QToolButton*>("web_view_open"); }
  QImage Shot() const { return page->grab().toImage(); }

  QtLoop loop;
  QtBackend backend{loop, [](std::string_view) { return std::nullopt; }};
  Toolkit toolkit{backend};
  TestWindow dialog{toolkit, "question.xml", kClientSkin};
  Navigations navigations;
  WebBrowser* ie = nullptr;
  QTextBrowser* page = nullptr;
};

// Counts exact matches only, with no tolerance.
int PixelsOf(const QImage& image, QColor color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == color;
  }
  return count;
}

// Where two shots of the same size differ; empty when they do not.
QRect Difference(const QImage& a, const QImage& b) {
  QRect changed;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    }
  }
  return changed;
}

// For a person to look at, under the build folder.
void SaveShot(QWidget& widget, const std::string& name) {
  // ZEL_SCREENSHOTS is a folder path given at build time; it is created if absent.
  std::filesystem::create_directories(ZEL_SCREENSHOTS);
  widget.grab().save(QString::fromStdString(std::string(ZEL_SCREENSHOTS) + "/" + name + ".png"));
}

// Clicks the page's text `text` (a link's words) the way a user would.
void ClickText(QTextBrowser& page, const QString& text) {
  const QTextCursor found = page.document()->find(text);
  ASSERT_FALSE(found.isNull()) << text.toStdString();
  QTextCursor inside(page.document());
  inside.setPosition(found.selectionStart() + 1);
  QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.cursorRect(inside).center());
}

TEST(WebView, TheLoadingPageShowsItsTextAndItsSpinnerPlaysInTheMiddle) {
  WebDialog view;
  // Twice: a page shown again plays again.
  for (const char* page : {kLoadingPage, "about:blank", "res:///usr/local/bin/zel/LOADINGTASK.HTML"}) {
    view.navigations.completed.clear();
    view.ie->Navigate(page);
    if (std::string_view(page) == "about:blank") continue;
    EXPECT_THAT(view.Text(), ::testing::HasSubstr("正在加载任务，请稍候...")) << page;
    EXPECT_THAT(view.navigations.completed, ElementsAre(page));
    EXPECT_FALSE(view.OpenButton()->isVisible()) << "a page of the program's own is no web page";

    const QImage first = view.Shot();
    QRect spinner;
    // Polls until a shot differs from the first, keeping the changed area in spinner.
    ASSERT_TRUE(testing::RunUntil(view.loop, [&] { return !(spinner = Difference(first, view.Shot())).isEmpty(); })) << page;
    // The spinner's frames change only the spinner: a 32×32 picture in the middle of the view.
    EXPECT_LE(spinner.width(), 32);
    EXPECT_LE(spinner.height(), 32);
    // Within 24 pixels of the horizontal middle and within the middle half vertically.
    EXPECT_NEAR(spinner.center().x(), first.width() / 2, 24) << page;
    EXPECT_GT(spinner.top(), first.height() / 4) << page;
    EXPECT_LT(spinner.bottom(), first.height() * 3 / 4) << page;
  }
  SaveShot(*view.Surface(), "question_loading");
}

TEST(WebView, TheSpinnerRestsWhileItsViewIsHiddenAndGoesWithItsPage) {
  WebDialog view;
  view.ie->Navigate(kLoadingPage);
  // The spinner is a QMovie child of the page.
  QMovie* spinner = view.page->findChild<QMovie*>();
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->state(), QMovie::Running);
  // Hiding pauses the movie and showing resumes it; leaving the page removes it.
  view.ie->SetVisible(false);  // as on a tab page that is not selected
  ASSERT_TRUE(testing::RunUntil(view.loop, [&] { return !view.page->isVisible(); }));
  EXPECT_EQ(spinner->state(), QMovie::Paused);
  view.ie->SetVisible(true);
  ASSERT_TRUE(testing::RunUntil(view.loop, [&] { return view.page->isVisible(); }));
  EXPECT_EQ(spinner->state(), QMovie::Running);
  view.ie->Navigate("about:blank");
  EXPECT_EQ(view.page->findChild<QMovie*>(), nullptr);
}

TEST(WebView, AnHttpPageComesThroughTheFetcherWithItsPictures) {
  ScriptedFetcher fetcher;
  WebDialog view(fetcher.Fetcher());
  view.ie->Navigate(kAdPage);
  // The fetcher is asked at once, and a placeholder text stands in until the answer.
  EXPECT_THAT(fetcher.asked, ElementsAre(kAdPage));
  EXPECT_THAT(view.Text(), ::testing::HasSubstr("正在打开网页"));
  EXPECT_THAT(view.navigations.completed, IsEmpty()) << "not loaded before its answer";

  fetcher.Answer(kAdPage, R"(<html><head><meta charset="utf-8"></head><body>
    <h2>校园网公告</h2><p>今晚维护。<img src="/img/banner.png"></p></body></html>)");
  EXPECT_THAT(view.Text(), ::testing::HasSubstr("校园网公告"));
  EXPECT_THAT(view.navigations.completed, ElementsAre(kAdPage));
  EXPECT_TRUE(view.OpenButton()->isVisible()) << "an http page can be opened in the desktop's browser";

  ASSERT_TRUE(testing::RunUntil(view.loop, [&] { return fetcher.pending.contains("http://127.0.0.1:8000/img/banner.png"); }));
  fetcher.Answer("http://127.0.0.1:8000/img/banner.png", testing::Png(QColor(0xD6, 0x3B, 0x3B), 60, 20));
  // Exactly 60·20 = 1200 red pixels: the picture is shown whole at its own size.
  EXPECT_TRUE(testing::RunUntil(view.loop, [&] { return PixelsOf(view.Shot(), QColor(0xD6, 0x3B, 0x3B)) == 60 * 20; }));
  SaveShot(*view.Surface(), "question_web_page");
}

TEST(WebView, PagesInOtherEncodingsAndPlainTextAreReadable) {
  struct Case {
    std::string body;
    std::string shown;
  };
  // The first body declares its charset, the second has none and is UTF-8, and the third is not
  // HTML and must appear word for word. Each case gets a fresh fetcher and dialog.
  const Case cases[] = {
      // "校园网" in GBK, declared by the page.
      {"<html><head><meta charset=\"gbk\"></head><body>\xD0\xA3\xD4\xB0\xCD\xF8</body></html>", "校园网"},
      {"<html><body>校园网</body></html>", "校园网"},
      {"a < b & c", "a < b & c"},
  };
  for (const Case& c : cases) {
    ScriptedFetcher fetcher;
    WebDialog view(fetcher.Fetcher());
    view.ie->Navigate(kAdPage);
    fetcher.Answer(kAdPage, c.body);
    EXPECT_EQ(view.Text(), c.shown) << c.body;
  }
}

TEST(WebView, APageThatCannotBeFetchedSaysSo) {
  {
    // A null answer gives a failure text and no completed navigation. The button stays so the page
    // can still go to the browser.
    ScriptedFetcher fetcher;
    WebDialog view(fetcher.Fetcher());
    view.ie->Navigate(kAdPage);
    fetcher.Answer(kAdPage, std::nullopt);
    EXPECT_THAT(view.Text(), ::testing::HasSubstr("网页加载失败"));
    EXPECT_THAT(view.navigations.completed, IsEmpty());
    EXPECT_TRUE(view.OpenButton()->isVisible());
  }
  {
    // With no fetcher the view asks for the browser, and the bar's button opens the address there.
    WebDialog view;  // no fetcher at all
    view.ie->Navigate(kAdPage);
    EXPECT_THAT(view.Text(), ::testing::HasSubstr("请在浏览器中打开"));
    DesktopBrowser desktop;
    view.OpenButton()->click();
    EXPECT_THAT(desktop.opened(), ElementsAre(kAdPage));
  }
  {
    WebDialog view;
    // A built-in page that does not exist gives a not found text.
    view.ie->Navigate("res:///opt/zel/bin/zel/missing.html");
    EXPECT_THAT(view.Text(), ::testing::HasSubstr("找不到此页面"));
  }
}

TEST(WebView, AboutBlankIsAnEmptyPage) {
  ScriptedFetcher fetcher;
  WebDialog view(fetcher.Fetcher());
  view.ie->Navigate(kAdPage);
  fetcher.Answer(kAdPage, "<p>校园网公告</p>");
  view.ie->Navigate("about:blank");
  EXPECT_EQ(view.Text(), "");
  EXPECT_FALSE(view.OpenButton()->isVisible());
  EXPECT_THAT(view.navigations.completed, ElementsAre(kAdPage, "about:blank"));
  // An empty page is all white, every pixel of it.
  EXPECT_EQ(PixelsOf(view.Shot(), Qt::white), view.page->width() * view.page->height());
}

TEST(WebView, LinksAndThePageItselfOpenInTheDesktopsBrowserNeverInTheView) {
  ScriptedFetcher fetcher;
  WebDialog view(fetcher.Fetcher());
  view.ie->Navigate(kAdPage);
  // A relative link and an ftp link. The relative one is resolved against the page's host and
  // port, as the expected address shows.
  fetcher.Answer(kAdPage, R"(<p>公告 <a href="/dad-ozo/more.php?id=3">更多内容</a> <a href="ftp://127.0.0.1/notes.txt">文件服务器</a></p>)");
  DesktopBrowser desktop;
  ClickText(*view.page, "更多内容");
  ClickText(*view.page, "文件服务器");  // nothing but web pages and mail leave the view
  view.OpenButton()->click();
  EXPECT_THAT(desktop.opened(), ElementsAre("http://127.0.0.1:8000/dad-ozo/more.php?id=3", kAdPage));
  // Only the first page was ever fetched, and the view's url is still that page.
  EXPECT_THAT(fetcher.asked, ElementsAre(kAdPage)) << "a link is never loaded into the view";
  EXPECT_EQ(view.ie->url(), kAdPage);
  EXPECT_THAT(view.Text(), ::testing::HasSubstr("更多内容"));
}

TEST(WebView, WithoutABrowserTheBarSaysSoAndHoldsTheAddressSelectedForCopying) {
  ScriptedFetcher fetcher;
  std::vector<std::string> tried;
  WebDialog view(fetcher.Fetcher(), [&](const std::string& url) {
    tried.push_back(url);
    return false;
  });
  view.ie->Navigate(kAdPage);
  fetcher.Answer(kAdPage, R"(<p>公告 <a href="/dad-ozo/more.php?id=3">更多内容</a></p>)");
  auto* notice = view.Surface()->findChild<QWidget*>("web_view_notice");
  auto* why = view.Surface()->findChild<QLabel*>("web_view_notice_text");
  auto* address = view.Surface()->findChild<QLabel*>("web_view_notice_address");
  ASSERT_NE(notice, nullptr);
  ASSERT_NE(why, nullptr);
  ASSERT_NE(address, nullptr);
  // The notice stays hidden until an open fails.
  EXPECT_FALSE(notice->isVisible());

  struct Case {
    const char* what;
    std::function<void()> act;
    std::string url;
  };
  const Case cases[] = {
      {"the bar's button", [&] { view.OpenButton()->click(); }, kAdPage},
      {"a link of the page", [&] { ClickText(*view.page, "更多内容"); }, "http://127.0.0.1:8000/dad-ozo/more.php?id=3"},
  };
  for (const Case& c : cases) {
    c.act();
    ASSERT_FALSE(tried.empty()) << c.what;
    EXPECT_EQ(tried.back(), c.url) << c.what;
    EXPECT_TRUE(notice->isVisible()) << c.what;
    EXPECT_THAT(why->text().toStdString(), ::testing::HasSubstr("未能打开浏览器")) << c.what;
    EXPECT_EQ(address->text().toStdString(), c.url) << c.what;
    // The address is shown already selected, so it is ready to copy.
    EXPECT_EQ(address->selectedText().toStdString(), c.url) << c.what << ": ready to copy";
  }
  SaveShot(*view.Surface(), "question_no_browser");
  EXPECT_EQ(view.Text(), "公告 更多内容") << "the page stays";
  view.ie->Navigate("http://127.0.0.1:8000/next");
  // A new navigation hides the notice.
  EXPECT_FALSE(notice->isVisible()) << "a new page starts without the notice";
}

TEST(WebView, BeforeNavigateStopsALoadAndALateAnswerIsDropped) {
  ScriptedFetcher fetcher;
  WebDialog view(fetcher.Fetcher());
  view.ie->Navigate(kAdPage);
  fetcher.Answer(kAdPage, "<p>第一页</p>");
  // A refused address is not fetched, and the page already shown stays.
  view.ie->Navigate("http://127.0.0.1:8000/blocked");
  EXPECT_THAT(fetcher.asked, ElementsAre(kAdPage));
  EXPECT_EQ(view.Text(), "第一页");

  // A page asked for before the one now shown answers late: it is dropped.
  view.ie->Navigate("http://127.0.0.1:8000/slow");
  // fast is answered before slow. slow's late answer must neither replace the text nor count as
  // completed.
  view.ie->Navigate("http://127.0.0.1:8000/fast");
  fetcher.Answer("http://127.0.0.1:8000/fast", "<p>快</p>");
  fetcher.Answer("http://127.0.0.1:8000/slow", "<p>慢</p>");
  EXPECT_EQ(view.Text(), "快");
  EXPECT_THAT(view.navigations.completed, ElementsAre(kAdPage, "http://127.0.0.1:8000/fast"));
}

// Built by hand, not through WebDialog, so Navigate can run between Create and ShowWindow, before
// the view's widgets exist.
TEST(WebView, ThePageOfABrowserAskedForBeforeItsViewExistedIsShown) {
  ScriptedFetcher fetcher;
  QtLoop loop;
  QtBackend backend{loop, [](std::string_view) { return std::nullopt; }};
  backend.SetPageFetcher(fetcher.Fetcher());
  Toolkit toolkit{backend};
  toolkit.AddZipResource(kClientSkin, *SkinArchive::Open(EmbeddedSkinZip()));
  TestWindow dialog{toolkit, "question.xml", kClientSkin};
  ASSERT_TRUE(dialog.Create(nullptr, "Question", kDialogStyle));
  dialog.FindControl<WebBrowser>("ie")->Navigate(kLoadingPage);  // as a window's init does
  dialog.ShowWindow();
  QTextBrowser* page = nullptr;
  // Waits only for the page widget to exist, then checks it shows the page asked for earlier.
  ASSERT_TRUE(testing::RunUntil(loop, [&] {
    page = testing::SurfaceOf(dialog)->findChild<QTextBrowser*>("web_view_page");
    return page != nullptr;
  }));
  EXPECT_THAT(page->toPlainText().toStdString(), ::testing::HasSubstr("正在加载任务"));
}

}  // namespace
}  // namespace uikit::qt


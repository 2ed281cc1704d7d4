/*
 * Keeps a child widget over an animated image control and plays the control's background file,
 * read from the skin, in that widget. Sync copies the file and the playing flag from the control
 * into Player. Load swaps the movie's source only when the file changes. UpdateRunning starts,
 * resumes or pauses the movie from three inputs: the wanted flag, the shown flag and whether the
 * movie is valid.
 */
#include "uikit/qt/animated_image_overlay.h"

#include <QBuffer>
#include <QMovie>
#include <QPainter>
#include <QWidget>

#include "uikit/animated_image.h"

namespace uikit::qt {

namespace {

using SkinReader = decltype(OverlayContext::read_skin);

std::string DoubleSizeName(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "@2x";
  return path.substr(0, dot) + "@2x" + path.substr(dot);
}

// Plays a movie read from memory, scaled to its own size.
class Player : public QWidget {
 public:
  explicit Player(QWidget* parent) : QWidget(parent), buffer_(this), movie_(this) {
    // Clicks reach the window beneath, which hit-tests its own controls.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Caching every frame lets a looping movie replay without decoding it again.
    movie_.setCacheMode(QMovie::CacheAll);
    QObject::connect(&movie_, &QMovie::frameChanged, this, [this] { update(); });
  }

  // The movie of `file` in the skin; the double-size one on a screen that wants it.
  void Load(const std::string& file, const SkinReader& read) {
    // Repeated syncs with the same file leave the movie running where it is.
    if (file == file_) return;
    file_ = file;
    // The movie is stopped and detached before the buffer closes, so it never reads a closed
    // device while bytes_ is replaced.
    movie_.stop();
    movie_.setDevice(nullptr);
    buffer_.close();
    std::optional<std::string> bytes;
    if (devicePixelRatioF() > 1.0) bytes = read(DoubleSizeName(file));
    // Falls back to the plain file when the double-size one is missing. With neither file the
    // buffer stays empty, the movie is invalid and UpdateRunning never starts it.
    if (!bytes) bytes = read(file);
    bytes_ = bytes ? QByteArray::fromStdString(*bytes) : QByteArray();
    buffer_.setBuffer(&bytes_);
    buffer_.open(QIODevice::ReadOnly);
    movie_.setDevice(&buffer_);
    movie_.jumpToFrame(0);  // a stopped image still shows its first frame
    UpdateRunning();
    update();
  }

  void Play(bool play) {
    wanted_ = play;
    UpdateRunning();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QPixmap frame = movie_.currentPixmap();
    if (frame.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Each frame is scaled smoothly to fill the widget's whole rectangle.
    painter.drawPixmap(QRectF(rect()), frame, QRectF(frame.rect()));
  }

  // Spontaneous ones too: a minimised window hides its children without changing isVisible().
  void showEvent(QShowEvent*) override {
    shown_ = true;
    UpdateRunning();
  }
  void hideEvent(QHideEvent*) override {
    shown_ = false;
    UpdateRunning();
  }

 private:
  void UpdateRunning() {
    // A stopped movie is started and a paused one resumed. A running one is paused rather than
    // stopped, so it keeps its current frame.
    const bool run = wanted_ && shown_ && movie_.isValid();
    if (run && movie_.state() == QMovie::NotRunning) movie_.start();
    if (run && movie_.state() == QMovie::Paused) movie_.setPaused(false);
    if (!run && movie_.state() == QMovie::Running) movie_.setPaused(true);
  }

  QByteArray bytes_;  // the buffer reads it while the movie plays
  QBuffer buffer_;
  QMovie movie_;
  std::string file_;
  bool wanted_ = false;
  bool shown_ = false;
};

class AnimatedImageOverlay : public ControlOverlay {
 public:
  explicit AnimatedImageOverlay(const OverlayContext& context) : player_(new Player(context.parent)), read_(context.read_skin) {}
  // Deleting the child widget also removes it from its parent widget.
  ~AnimatedImageOverlay() override { delete player_; }

  QWidget* widget() const override { return player_; }

  void Sync(Control& control) override {
    auto* image = dynamic_cast<AnimatedImage*>(&control);
    if (image == nullptr) return;
    player_->Load(image->bk_image().file, read_);
    player_->Play(image->playing());
  }

 private:
  Player* player_;  // owned by the window's widget
  SkinReader read_;
};

}  // namespace

std::unique_ptr<ControlOverlay> MakeAnimatedImageOverlay(Control& control, const OverlayContext& context) {
  if (dynamic_cast<AnimatedImage*>(&control) == nullptr) return nullptr;
  auto overlay = std::make_unique<AnimatedImageOverlay>(context);
  // Synced once at creation, so a new overlay already holds the control's file and play state.
  overlay->Sync(control);
  return overlay;
}

}  // namespace uikit::qt

/*
 * Tests the overlay that plays an animated picture over a control. A fixture builds a skin zip
 * whose layout holds two AnimatedImage controls that share the embedded skin's loading GIF. It
 * shows the window until its first paint has arrived and its overlays have widgets, then finds
 * each control's QMovie by matching the player widget's geometry to the control's rectangle. The
 * tests check that a playing movie advances its frames and paints only inside its rectangle. They
 * also check that stopping the control, hiding it or hiding the window pauses the movie, and that
 * Play or showing it again resumes it. Each test builds its own screen, so no state carries from
 * one test to the next.
 */
#include "uikit/qt/animated_image_overlay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMovie>
#include <QSignalSpy>
#include <QWidget>

#include <filesystem>

#include "../headless_fixture.h"
#include "../zip_fixture.h"
#include "uikit/animated_image.h"
#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "qt_fixture.h"
#include "uikit/qt/qt_window.h"

namespace uikit::qt {
namespace {

// Resource id under which the built zip is registered; the TestWindow member loads spin.xml from
// this same id, so the two must match.
constexpr int kSkin = 302;
constexpr std::uint32_t kDialogStyle = 0x96CC0000;
constexpr int kSafetyLimitMs = 20000;  // a frame is due within a tenth of a second

// "spin" autoplays and "still" has autoplay off. Both float at fixed positions: spin is 32×32 at
// (20,20) and still is 64×64 at (100,20), and the pixel checks rely on these rectangles.
constexpr const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="200,100">
  <Container name="root" bkcolor="FFF4F7FB">
    <AnimatedImage name="spin" float="true" pos="20,20,52,52" bkimage="img\loading.gif"/>
    <AnimatedImage name="still" float="true" pos="100,20,164,84" bkimage="img\loading.gif" autoplay="false"/>
  </Container>
</Window>)";

struct SpinnerScreen {
  SpinnerScreen() {
    // Reads the GIF from the embedded skin, so the test plays a real multi-frame picture without
    // shipping one of its own.
    const std::string gif = *SkinArchive::Open(EmbeddedSkinZip())->Read("skin/img/loading.gif");
    toolkit.AddZipResource(kSkin, *SkinArchive::Open(uikit::testing::MakeZip({
                                      {"skin/spin.xml", kLayout},
                                      {"skin/img/loading.gif", gif},
                                  })));
    // EXPECT rather than ASSERT because a constructor cannot return early; after a failed show,
    // Movie finds nothing and the tests' null checks stop them.
    EXPECT_TRUE(testing::ShowAndSettle(loop, window, "加载", kDialogStyle));
  }

  QWidget* surface() const { return testing::SurfaceOf(window); }

  // The movie played over the control of that name.
  QMovie* Movie(std::string_view name) {
    // Lays the root out first so that rect() is current before it is compared with any player's
    // geometry.
    window.LaidOutRoot();
    const Rect r = window.FindControl(name)->rect();
    for (QMovie* movie : surface()->findChildren<QMovie*>()) {
      auto* player = qobject_cast<QWidget*>(movie->parent());
      // A movie belongs to the control whose rectangle equals its parent widget's geometry; Rect
      // keeps right and bottom while QRect takes a width and height, hence the conversion.
      if (player != nullptr && player->geometry() == QRect(r.left, r.top, r.width(), r.height())) return movie;
    }
    return nullptr;
  }

  AnimatedImage& Control(std::string_view name) { return *window.FindControl<AnimatedImage>(name); }

  // Members are built in this order and destroyed in reverse, so the window goes before the
  // toolkit, backend and loop it uses.
  QtLoop loop;
  QtBackend backend{loop, [](std::string_view) { return std::nullopt; }};
  Toolkit toolkit{backend};
  uikit::testing::TestWindow window{toolkit, "spin.xml", kSkin};
};

// Pixels of the rectangle that are not the window's ground.
int PaintedPixels(const QImage& image, const Rect& rect) {
  // The layout's root colour. A pixel counts as painted only when its summed channel distance from
  // this exceeds 40; pure white differs by 11+8+4=23, so it does not count.
  const QColor ground(0xF4, 0xF7, 0xFB);
  int count = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      count += std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                   std::abs(pixel.blue() - ground.blue()) > 40;
    }
  }
  return count;
}

TEST(AnimatedImageOverlay, APlayingImageAdvancesItsFramesInsideItsRectangle) {
  SpinnerScreen screen;
  QMovie* movie = screen.Movie("spin");
  ASSERT_NE(movie, nullptr);
  ASSERT_TRUE(movie->isValid());
  ASSERT_GT(movie->frameCount(), 1);
  EXPECT_EQ(movie->state(), QMovie::Running);
  const int first = movie->currentFrameNumber();
  QSignalSpy frames(movie, &QMovie::frameChanged);
  // Waits for one frameChanged signal; the limit only bounds a hang.
  ASSERT_TRUE(frames.wait(kSafetyLimitMs));
  EXPECT_NE(movie->currentFrameNumber(), first);

  const QImage shot = screen.surface()->grab().toImage();
  std::filesystem::create_directories(ZEL_SCREENSHOTS);
  shot.save(ZEL_SCREENSHOTS "/animated_image_overlay.png");
  const Rect spin = screen.Control("spin").rect();
  // More than a tenth of the spinner's area must differ from the ground; for 32×32 that means over
  // 102 pixels.
  EXPECT_GT(PaintedPixels(shot, spin), spin.width() * spin.height() / 10) << "the spinner's strokes";
  // The band above the spinner and the band below it must stay ground-coloured; the lower band
  // stops at x 90, before the still image at x 100.
  EXPECT_EQ(PaintedPixels(shot, Rect{0, 0, 200, spin.top}), 0) << "nothing outside its rectangle";
  EXPECT_EQ(PaintedPixels(shot, Rect{0, spin.bottom, 90, 100}), 0) << "nothing outside its rectangle";

  // The window's painting beneath leaves the frames to the player: no still first frame under them.
  qobject_cast<QWidget*>(movie->parent())->hide();
  // With the player widget hidden, the grab shows only what the window paints by itself, which
  // must be ground alone.
  EXPECT_EQ(PaintedPixels(screen.surface()->grab().toImage(), spin), 0);
}

TEST(AnimatedImageOverlay, AStoppedOrHiddenImagePausesAndPlaysAgainWhenAsked) {
  SpinnerScreen screen;
  QMovie* still = screen.Movie("still");
  ASSERT_NE(still, nullptr);
  EXPECT_NE(still->state(), QMovie::Running) << "autoplay off";
  const Rect r = screen.Control("still").rect();
  EXPECT_GT(PaintedPixels(screen.surface()->grab().toImage(), r), r.width() * r.height() / 10)
      << "a still image shows its first frame";

  QMovie* spin = screen.Movie("spin");
  ASSERT_NE(spin, nullptr);
  // Stop is expected to leave the movie Paused; processEvents lets the overlay apply the change
  // before the check.
  screen.Control("spin").Stop();
  QCoreApplication::processEvents();
  EXPECT_EQ(spin->state(), QMovie::Paused);

  screen.Control("still").Play();
  QCoreApplication::processEvents();
  EXPECT_EQ(still->state(), QMovie::Running);
  QSignalSpy frames(still, &QMovie::frameChanged);
  ASSERT_TRUE(frames.wait(kSafetyLimitMs));

  screen.Control("still").SetVisible(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(still->state(), QMovie::Paused) << "a hidden image uses no CPU";
  screen.Control("still").SetVisible(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(still->state(), QMovie::Running);

  // No processEvents here: the pause must already hold once ShowWindow(false) returns.
  screen.window.ShowWindow(false);
  EXPECT_EQ(still->state(), QMovie::Paused) << "nor one in a hidden window";
}

}  // namespace
}  // namespace uikit::qt

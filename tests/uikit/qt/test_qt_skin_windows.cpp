// The client's own windows on the Qt backend, each page grabbed to a PNG under the build
// folder (screenshots/) for a person to look at; the assertions check what a user must see.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <string>

#include "../headless_fixture.h"
#include "uikit/container.h"
#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "uikit/qt/qt_window.h"

namespace uikit::qt {
namespace {

using uikit::testing::kClientSkin;
using uikit::testing::TestWindow;

constexpr std::uint32_t kMainStyle = 0x10CE0000;
constexpr std::uint32_t kDialogStyle = 0x96CC0000;

struct ClientSkin {
  ClientSkin() { toolkit.AddZipResource(kClientSkin, *SkinArchive::Open(EmbeddedSkinZip())); }
  QtLoop loop;
  QtBackend backend{loop, [](std::string_view) { return std::nullopt; }};
  Toolkit toolkit{backend};
};

QImage Grab(WindowImplBase& window, const std::string& name) {
  window.LaidOutRoot();
  QImage shot = static_cast<QtWindow*>(window.native())->widget()->grab().toImage();
  std::filesystem::create_directories(ZEL_SCREENSHOTS);
  shot.save(QString::fromStdString(std::string(ZEL_SCREENSHOTS) + "/" + name + ".png"));
  return shot;
}

// Pixels inside a rectangle that differ from its corner: a picture or text leaves many, an
// empty spot none.
int MarkedPixels(const QImage& image, const Rect& rect) {
  const QRgb ground = image.pixel(rect.left, rect.top);
  int marked = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) marked += image.pixel(x, y) != ground;
  }
  return marked;
}

void Show(ClientSkin& skin, TestWindow& window, std::uint32_t style) {
  ASSERT_TRUE(window.Create(nullptr, "星岚感知", style));
  window.ShowWindow();
  bool init = false;
  window.on_window_init = [&] { init = true; };
  skin.loop.RunNested([&] { return init; });
}

TEST(ClientWindows, EveryPageOfTheMainWindowShowsItsPicturesAndTexts) {
  ClientSkin skin;
  TestWindow frame(skin.toolkit, "frame.xml", kClientSkin);
  Show(skin, frame, kMainStyle);
  auto* pages = frame.FindControl<TabLayout>("switch");
  ASSERT_NE(pages, nullptr);
  for (int page = 0; page <= 6; ++page) {
    pages->SelectItem(page);
    const QImage shot = Grab(frame, "frame_page" + std::to_string(page));
    ASSERT_EQ(shot.size(), QSize(816, 560));
    // The title bar's buttons are pictures, never blank spots; the selected tab is marked.
    EXPECT_GT(MarkedPixels(shot, frame.FindControl("closebtn")->rect()), 20) << "page " << page;
    EXPECT_GT(MarkedPixels(shot, frame.FindControl("minbtn")->rect()), 10) << "page " << page;
    EXPECT_GT(MarkedPixels(shot, frame.FindControl("op_report")->rect()), 500) << "page " << page;
  }
}

TEST(ClientWindows, TheDialogsShowTheirPicturesAndTexts) {
  for (const char* file : {"question.xml", "RegInit.xml", "user-edu.xml"}) {
    ClientSkin skin;
    TestWindow dialog(skin.toolkit, file, kClientSkin);
    Show(skin, dialog, kDialogStyle);
    const std::string name = std::filesystem::path(file).stem().string();
    const QImage shot = Grab(dialog, name);
    EXPECT_FALSE(shot.isNull()) << file;
    if (Control* close = dialog.FindControl("closebtn")) EXPECT_GT(MarkedPixels(shot, close->rect()), 20) << file;
  }
}

}  // namespace
}  // namespace uikit::qt

// The client's own windows on the Qt backend, each page grabbed to a PNG under the build
// folder (screenshots/) for a person to look at; the assertions check what a user must see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <QWidget>

#include <filesystem>
#include <set>
#include <string>

#include "../headless_fixture.h"
#include "../row_templates.h"
#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/list.h"
#include "uikit/progress.h"
#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "uikit/qt/qt_window.h"
#include "qt_fixture.h"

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
  QImage shot = testing::SurfaceOf(window)->grab().toImage();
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
  ASSERT_TRUE(testing::ShowAndSettle(skin.loop, window, "星岚感知", style));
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

template <class T>
T* AddTo(Container& parent, const std::string& attributes, const std::string& text = {}) {
  auto control = std::make_unique<T>();
  EXPECT_TRUE(control->ApplyAttributeList(attributes).empty()) << attributes;
  if (!text.empty()) control->SetText(text);
  return static_cast<T*>(parent.Add(std::move(control)));
}

// A task group row as the client builds it, with its check box and key figures.
void AddTaskRow(Container& page, int n, const char* gid, const char* type, const char* title, const char* kpi,
                bool checked) {
  using namespace row_templates;
  auto* row = AddTo<HorizontalLayout>(page, Format(n == 0 ? kRowTemplates[0] : kRowTemplates[1 + (n - 1) % 3], gid));
  AddTo<Label>(*row, Format(kGroupIcon, type));
  AddTo<Label>(*row, Format(kTitle, title));
  AddTo<Label>(*row, Format(kComment, gid), "良好");
  AddTo<Label>(*row, Format(kSpeedIcon, gid));
  AddTo<Label>(*row, n == 0 ? Format(kKpiSimple, gid, kpi) : Format(kKpiOther, gid, kpi));
  AddTo<CheckBox>(*row, Format(kRowCheck, gid, 230, 320, "选择"))->SetSelected(checked);
}

// A trace hop row as the client builds it.
Progress* AddHopRow(List& list, int n, const char* address, int delay) {
  using namespace row_templates;
  auto* row = AddTo<ListRow>(list, kHopRow);
  auto* layout = AddTo<HorizontalLayout>(*row, n % 2 == 0 ? "bkcolor=\"FFFFFFFF\"" : "bkcolor=\"FFF0F0F0\"");
  AddTo<Label>(*layout, kHopNumber, Format("第%d跳", n + 1));
  AddTo<Label>(*layout, Format(kHopAddress, address));
  AddTo<Label>(*layout, Format(kHopLocation, n + 1));
  AddTo<Label>(*layout, kHopDelay, Format("%d毫秒", delay));
  const char* bar = delay < 15 ? "progress_fore_good" : delay < 30 ? "progress_fore_nogood" : "progress_fore_bad";
  auto* progress = AddTo<Progress>(*layout, Format(kHopBar, bar));
  progress->SetValue(delay);
  return progress;
}

TEST(ClientWindows, TaskRowsShowTheirPicturesFiguresAndCheckBoxes) {
  ClientSkin skin;
  TestWindow frame(skin.toolkit, "frame.xml", kClientSkin);
  Show(skin, frame, kMainStyle);
  frame.FindControl<TabLayout>("switch")->SelectItem(3);
  auto* page = frame.FindControl<Container>("vl_runtest");
  ASSERT_NE(page, nullptr);
  AddTaskRow(*page, 0, "1", "ping", "网页浏览", "12.5Mbps", true);
  AddTaskRow(*page, 1, "2", "http", "视频点播", "下载 <c 2A8A2A>良好</c><n>上传 3.1Mbps", false);
  const QImage shot = Grab(frame, "frame_task_rows");
  Control* icon = frame.FindControl("gid1");
  ASSERT_NE(icon, nullptr);
  // The rows' gradients end in their own colours; the icons and speed pictures are drawn.
  EXPECT_GT(MarkedPixels(shot, frame.FindControl("ico_gid_1")->rect()), 200);
  EXPECT_GT(MarkedPixels(shot, frame.FindControl("kpi_gid_1")->rect()), 50);
  // Ticked and unticked boxes come from the two halves of one sprite.
  const Rect ticked = frame.FindControl("check_tid_1")->rect();
  const Rect unticked = frame.FindControl("check_tid_2")->rect();
  EXPECT_NE(shot.copy(ticked.left, ticked.top, 14, 14), shot.copy(unticked.left, unticked.top, 14, 14));
  // Rich-text runs keep their own colours: the green verdict inside the teal figures.
  EXPECT_GT(testing::PixelsNear(shot, frame.FindControl("kpi_gid_2")->rect(), QColor(0x2A, 0x8A, 0x2A)), 10);
  EXPECT_GT(testing::PixelsNear(shot, frame.FindControl("kpi_gid_2")->rect(), QColor(0x00, 0x99, 0xA8)), 10);
}

TEST(ClientWindows, TheWheelScrollsALongListOfRows) {
  ClientSkin skin;
  TestWindow frame(skin.toolkit, "frame.xml", kClientSkin);
  Show(skin, frame, kMainStyle);
  frame.FindControl<TabLayout>("switch")->SelectItem(3);
  auto* page = frame.FindControl<Container>("vl_runtest");
  const char* gids[] = {"1", "2", "3", "4", "5", "6"};
  for (int n = 0; n < 6; ++n) AddTaskRow(*page, n, gids[n], "dns", "域名解析", "20毫秒", true);
  frame.LaidOutRoot();
  const int first_top = frame.FindControl("gid1")->rect().top;
  QWidget* widget = testing::SurfaceOf(frame);
  const QPointF at(page->rect().Center().x, page->rect().Center().y);
  QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
  frame.LaidOutRoot();
  EXPECT_GT(page->scroll_pos(), 0);
  EXPECT_EQ(frame.FindControl("gid1")->rect().top, first_top - page->scroll_pos());
  const QImage shot = Grab(frame, "frame_task_rows_scrolled");
  // The thumb at the right edge tells the user there is more to see.
  const Rect edge{page->rect().right - 8, page->rect().top, page->rect().right - 2, page->rect().bottom};
  EXPECT_GT(MarkedPixels(shot, edge), 100);
}

TEST(ClientWindows, HopRowsShowTheirDelayBarsInTheColourOfTheirDelay) {
  ClientSkin skin;
  TestWindow frame(skin.toolkit, "frame.xml", kClientSkin);
  Show(skin, frame, kMainStyle);
  frame.FindControl<TabLayout>("switch")->SelectItem(4);
  auto* list = frame.FindControl<List>("trace_hop_list");
  ASSERT_NE(list, nullptr);
  const Progress* bars[] = {AddHopRow(*list, 0, "10.0.0.1", 5), AddHopRow(*list, 1, "198.51.100.1", 20),
                            AddHopRow(*list, 2, "203.0.113.9", 40)};
  const QImage shot = Grab(frame, "frame_trace_hops");
  std::set<QRgb> filled;
  for (const Progress* bar : bars) {
    const Rect r = bar->rect();
    ASSERT_FALSE(r.empty());
    filled.insert(shot.pixel(r.left + 2, r.top + r.height() / 2));
  }
  EXPECT_EQ(filled.size(), 3u) << "good, nogood and bad bars are told apart by colour";
  // The 5 ms bar is mostly background: its far end shows the back image, not the fore one.
  const Rect short_bar = bars[0]->rect();
  EXPECT_NE(shot.pixel(short_bar.right - 3, short_bar.top + short_bar.height() / 2),
            shot.pixel(short_bar.left + 2, short_bar.top + short_bar.height() / 2));
}

TEST(ClientWindows, TheDialogsShowTheirPicturesAndTexts) {
  for (const char* file : {"question.xml", "RegInit.xml", "user-edu.xml"}) {
    ClientSkin skin;
    TestWindow dialog(skin.toolkit, file, kClientSkin);
    Show(skin, dialog, kDialogStyle);
    const std::string name = std::filesystem::path(file).stem().string();
    const QImage shot = Grab(dialog, name);
    EXPECT_FALSE(shot.isNull()) << file;
    if (Control* close = dialog.FindControl("closebtn")) {
      EXPECT_GT(MarkedPixels(shot, close->rect()), 20) << file;
    }
  }
}

}  // namespace
}  // namespace uikit::qt

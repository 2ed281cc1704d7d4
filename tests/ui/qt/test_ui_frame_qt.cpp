// The main window on a real (offscreen) Qt screen after its start-up work: what a user sees
// when the tray brings it up. Grabbed to build/screenshots.
#include <QApplication>
#include <QHelpEvent>
#include <QTimer>
#include <QToolTip>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../frame_fixture.h"
#include "../../uikit/qt/qt_fixture.h"
#include "screen_fixture.h"
#include "uikit/button.h"
#include "uikit/embedded_skin.h"
#include "uikit/window_messages.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"

namespace ui::testing {
namespace {

using ::testing::HasSubstr;

// The probe answers over GoodNetwork with kResolver as the carrier's resolver, and the same probe
// serves the segment runs, so every start-up verdict comes from that scripted network.
TEST(UIFrameOnScreen, TheReportPageShowsTheVerdictsOfTheStartUpRun) {
  FrameWorld world;
  world.probe = diag::NetworkProbe(kResolver, GoodNetwork());
  world.services.segment.probe = world.probe;
  world.WriteConfig();
  Screen screen;
  UIFrame frame(screen.toolkit, world.services);
  ASSERT_TRUE(frame.Create(nullptr, UIFrame::kTitle, UIFrame::kStyle));
  frame.CenterWindow();
  frame.ShowWindow();
  const auto label = [&](const char* name) { return frame.FindControl(name)->text(); };
  // RunUntil returns done() once the loop stops, so a false result here means the default
  // 30-second limit passed without a verdict.
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return label("lanscore").find("良好") != std::string::npos; }));
  EXPECT_TRUE(frame.hidden()) << "the start-up work ends out of sight";

  // The start-up work hides the window, so it is brought back from the tray and pending events are
  // drained before the grab, or the shot could show an unpainted surface.
  frame.ShowFromTray();
  QCoreApplication::processEvents();
  const QImage shot = Grab(frame, "main_window_report");
  ASSERT_FALSE(shot.isNull());
  // The three verdict words are drawn in green.
  for (const char* name : {"lanscore", "wanscore", "idcscore"}) {
    // More than ten pixels near pure green, with a tolerance of 60, inside each verdict label's
    // rectangle.
    EXPECT_GT(uikit::qt::testing::PixelsNear(shot, frame.FindControl(name)->rect(), QColor(0, 255, 0), 60), 10) << name;
  }
  EXPECT_THAT(label("account"), HasSubstr(kUid));
}

TEST(UIFrameOnScreen, ACongestedCampusShowsRedWordsAndWhereTheProblemStarts) {
  struct Case {
    std::vector<std::size_t> lost;  // of ten, from the campus exit on
    const char* start;
    const char* shot;
  };
  // The first case loses seven of ten and expects a certain start; the second loses four and
  // expects only a possible one.
  const Case cases[] = {
      {{0, 2, 3, 5, 6, 8, 9}, "问题始于校园内网", "main_window_report_congested"},
      // Four of ten cannot be told from chance.
      {{0, 3, 5, 8}, "问题可能始于校园内网", "main_window_report_uncertain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    diag::ScriptedNetwork network = GoodNetwork();
    // The same echoes are lost at the campus exit, the resolver and the destination, so the loss
    // shows at every point from the campus exit on.
    for (const char* point : {"10.2.0.2", kResolver, kDestination}) {
      for (std::size_t i : c.lost) network.series[point][i] = diag::Lost();
    }
    FrameWorld world;
    world.probe = diag::NetworkProbe(kResolver, network);
    world.services.segment.probe = world.probe;
    world.WriteConfig();
    // A fresh world, screen and frame for each case, so nothing from the first case's run carries
    // into the second.
    Screen screen;
    UIFrame frame(screen.toolkit, world.services);
    ASSERT_TRUE(frame.Create(nullptr, UIFrame::kTitle, UIFrame::kStyle));
    frame.ShowWindow();
    const auto label = [&](const char* name) { return frame.FindControl(name)->text(); };
    ASSERT_TRUE(RunUntil(screen.loop, [&] { return label("lanscore").find("拥堵") != std::string::npos; }));
    frame.ShowFromTray();
    QCoreApplication::processEvents();
    const QImage shot = Grab(frame, c.shot);
    // The tips colour is half transparent over white.
    EXPECT_GT(uikit::qt::testing::PixelsNear(shot, frame.FindControl("lanscore")->rect(), QColor(255, 0, 0), 60), 10);
    EXPECT_GT(uikit::qt::testing::PixelsNear(shot, frame.FindControl("report_tips")->rect(), QColor(0xFF, 0x92, 0x80), 60),
              10);
    EXPECT_THAT(label("report_tips"), HasSubstr(c.start));
  }
}

// The carrier's tooltip as hovering shows it, over a campus losing 7 of 10 under a weak Wi-Fi
// signal: where the problem may start, and what may have spoiled the run.
TEST(UIFrameOnScreen, AVerdictsTooltipSaysWhatMayHaveSpoiledTheRun) {
  diag::ScriptedNetwork network = GoodNetwork();
  for (const char* point : {"10.2.0.2", kResolver, kDestination}) {
    for (std::size_t i : {0u, 2u, 3u, 5u, 6u, 8u, 9u}) network.series[point][i] = diag::Lost();
  }
  FrameWorld world;
  world.probe = diag::NetworkProbe(kResolver, network);
  world.services.segment.probe = world.probe;
  // Host facts that the tooltip is expected to read as a weak Wi-Fi signal, as the last check
  // below requires.
  world.host_facts = {1, true, "10.0.0.1", "10.0.0.53", 10, 40, 50};
  world.WriteConfig();
  Screen screen;
  UIFrame frame(screen.toolkit, world.services);
  ASSERT_TRUE(frame.Create(nullptr, UIFrame::kTitle, UIFrame::kStyle));
  frame.ShowWindow();
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return frame.FindControl("wanscore")->text().find("拥堵") != std::string::npos; }));
  frame.ShowFromTray();
  // Lays out before reading the rectangle, so the hover point matches where the label is drawn
  // now.
  frame.LaidOutRoot();
  QCoreApplication::processEvents();
  const uikit::Rect box = frame.FindControl("wanscore")->rect();
  // The centre of the carrier's verdict label, in the surface's own coordinates.
  const QPoint at((box.left + box.right) / 2, (box.top + box.bottom) / 2);
  QWidget* surface = uikit::qt::testing::SurfaceOf(frame);
  // A synthetic ToolTip event, sent synchronously with its global position mapped from the
  // surface, shows the tooltip without any mouse movement or waiting.
  QHelpEvent hover(QEvent::ToolTip, at, surface->mapToGlobal(at));
  QCoreApplication::sendEvent(surface, &hover);
  ASSERT_TRUE(QToolTip::isVisible());
  const std::string tip = QToolTip::text().toStdString();
  EXPECT_THAT(tip, HasSubstr("\n问题可能始于校园内网，以上数据含上游的丢包与时延"));
  EXPECT_THAT(tip, ::testing::EndsWith("\n测试时Wi-Fi信号弱"));
  // Qt shows the tooltip as a visible top-level widget that inherits QLabel; each one found is
  // grabbed to the same file name, so a later one would overwrite an earlier one.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->inherits("QLabel")) {
      std::filesystem::create_directories(ZEL_SCREENSHOTS);
      widget->grab().save(QString(ZEL_SCREENSHOTS) + "/report_tooltip_spoiled.png");
    }
  }
  // Hides the tooltip so it does not stay up into later tests in the same process.
  QToolTip::hideText();
}

// The location answer holds one place per hop, separated by '|', and the account answer sets the
// level that is checked at the end.
TEST(UIFrameOnScreen, TheTracePageWithItsHopsLocationsAndVerdict) {
  FrameWorld world;
  world.alive = false;  // the trace test's run is the only one
  world.Answer("/dad-ozo/account.php", "<account info=\"张三 东区宿舍\" id=\"1\" bandwidth=\"100\" area=\"东区\" "
                                       "star=\"6\" hours=\"35\" free=\"0\"/>");
  world.Answer("/dad-ozo/ip/ipquery.php", "校园网|校园网|上海 电信|上海 电信");
  world.services.trace_verdict_delay = std::chrono::milliseconds(500);  // not the product's fifteen seconds
  world.WriteConfig();
  Screen screen;
  UIFrame frame(screen.toolkit, world.services);
  ASSERT_TRUE(frame.Create(nullptr, UIFrame::kTitle, UIFrame::kStyle));
  frame.ShowWindow();
  // Returns an empty string for a control that does not exist yet, since the trace-addr rows
  // appear only as hops come in.
  const auto text = [&](const char* name) {
    const uikit::Control* control = frame.FindControl(name);
    return control != nullptr ? control->text() : std::string();
  };
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return text("account").find("张三") != std::string::npos; }));
  frame.ShowFromTray();
  frame.FindControl<uikit::TabLayout>("switch")->SelectItem(2);
  frame.FindControl("diyurl")->SetText(kDestination);
  static_cast<uikit::Button*>(frame.FindControl("bt_tracetest"))->Activate();
  // The fourth hop's location is the last to arrive; the first result line follows after the
  // shortened verdict delay.
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return text("trace-addr-4") == "上海 电信"; }));
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return !text("resultLine1").empty(); }));
  QCoreApplication::processEvents();
  const QImage shot = Grab(frame, "main_window_trace");
  // The first hop's location is expected in grey, with a tolerance of 60.
  EXPECT_GT(uikit::qt::testing::PixelsNear(shot, frame.FindControl("trace-addr-1")->rect(), QColor(0x88, 0x88, 0x88), 60), 10);
  // The account's star="6" shows as the level6 image.
  EXPECT_EQ(frame.FindControl("level")->bk_image().file, "img\\level6.png");
}

// Two task groups in the route: three ping tasks in group 7 and two http tasks in group 8, each
// answered by its own result below.
TEST(UIFrameOnScreen, TaskRowsWhileChoosingAndAfterTheirVerdicts) {
  FrameWorld world;
  world.alive = false;
  world.InstallEngine("ping");
  world.InstallEngine("http");
  world.Answer("/dad-ozo/task.php", R"(<tasks interval="3600"><route routeid="r" precmd="" postcmd="">
    <taskgroup type="ping" alias="网络连通" result="时延" gid="7">
      <task alias="门户" weight="1" TID="1" des_url="127.0.0.1" param="" groupname="校内"/>
      <task alias="教务" weight="1" TID="2" des_url="127.0.0.1" param="" groupname="校内"/>
      <task alias="图书馆" weight="1" TID="3" des_url="127.0.0.1" param="" groupname="校外"/>
    </taskgroup>
    <taskgroup type="http" alias="网页下载" result="速率" gid="8">
      <task alias="首页" weight="1" TID="4" des_url="http://127.0.0.1/" param=""/>
      <task alias="下载" weight="1" TID="5" des_url="http://127.0.0.1/" param=""/>
    </taskgroup></route></tasks>)");
  // Answers are matched by the substring "gid=7&" or "gid=8&" of the result request. Group 7's kpi
  // holds a colour tag whose colour is looked for in its pixels at the end.
  world.Answer("gid=7&", R"(<result><gid id="7"/><success value="1"/><qoe value="92"/><kpi value="时延 <c 2A8A2A>3 毫秒</c><n>丢包 0%"/><comment value=""/><help value="http://127.0.0.1/help"/></result>)");
  world.Answer("gid=8&", R"(<result><gid id="8"/><success value="1"/><qoe value="64"/><kpi value="下载 12.5 Mbps"/><comment value=""/><help value=""/></result>)");
  world.WriteConfig();
  Screen screen;
  UIFrame frame(screen.toolkit, world.services);
  ASSERT_TRUE(frame.Create(nullptr, UIFrame::kTitle, UIFrame::kStyle));
  frame.ShowWindow();
  RunUntil(screen.loop, [&] { return frame.hidden(); });
  frame.ShowFromTray();
  // Opening the task page builds a row per task, and check_tid_5 is the last one to appear.
  static_cast<uikit::Button*>(frame.FindControl("op_app"))->Activate();
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return frame.FindControl("check_tid_5") != nullptr; }));
  // Unticking task 2 before the first grab shows a row left out of the choice.
  static_cast<uikit::Button*>(frame.FindControl("check_tid_2"))->Activate();  // unticked
  QCoreApplication::processEvents();
  Grab(frame, "main_window_rows_choosing");
  static_cast<uikit::Button*>(frame.FindControl("bt_test"))->Activate();
  // The overall score label reads "中等" only once both groups have their verdicts.
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return frame.FindControl("score")->text() == "中等"; }));
  QCoreApplication::processEvents();
  const QImage shot = Grab(frame, "main_window_rows_verdicts");
  EXPECT_EQ(frame.FindControl("comment_gid_7")->text(), "优秀");
  // This call passes no tolerance, so PixelsNear's default applies.
  EXPECT_GT(uikit::qt::testing::PixelsNear(shot, frame.FindControl("kpi_gid_7")->rect(), QColor(0x2A, 0x8A, 0x2A)), 10);
}

// A test the server pushes runs out of sight: the report page the user looks at keeps its
// verdicts and its tab while the pushed engines run and upload.
TEST(UIFrameOnScreen, TheReportPageDuringAPushedTest) {
  FrameWorld world;  // its network answers every start-up echo well
  const std::string dir = world.dir.path().string();
  world.InstallEngine("ping", "touch " + dir + "/started\nwhile [ ! -e " + dir + "/go ]; do sleep 0.02; done\n"
                              "echo ping > " + dir + "/upload/ping.txt");
  world.Answer("/pushed.php", R"(<tasks interval="3600"><route routeid="r1" precmd="" postcmd="">
    <taskgroup type="ping" alias="网络连通" result="时延" gid="7">
      <task alias="门户" weight="1" TID="1" des_url="127.0.0.1" param=""/>
    </taskgroup></route></tasks>)");
  world.WriteConfig();
  Screen screen;
  UIFrame frame(screen.toolkit, world.services);
  ASSERT_TRUE(frame.Create(nullptr, UIFrame::kTitle, UIFrame::kStyle));
  frame.ShowWindow();
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return frame.FindControl("lanscore")->text().find("良好") != std::string::npos; }));
  frame.ShowFromTray();
  // The realtime channel must have exactly one connection; Send writes to connection 0 two
  // newline-ended JSON messages, a login and then a pushtask naming the test web server's
  // pushed.php.
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return world.realtime.Connections() == 1; }));
  world.realtime.Send(0, "{\"type\":\"login\"}\n{\"type\":\"pushtask\",\"value\":\"http://127.0.0.1:" +
                             world.web.port() + "/pushed.php\"}\n");
  // The grab is taken only after the engine has started, so it shows the page during the pushed
  // run.
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return std::filesystem::exists(world.dir.path() / "started"); }));
  QCoreApplication::processEvents();
  const QImage shot = Grab(frame, "main_window_report_during_pushed_test");
  // Index 0 is the report page's tab, the one the user was looking at.
  EXPECT_EQ(frame.FindControl<uikit::TabLayout>("switch")->selected_index(), 0);
  for (const char* name : {"lanscore", "wanscore", "idcscore"}) {
    EXPECT_GT(uikit::qt::testing::PixelsNear(shot, frame.FindControl(name)->rect(), QColor(0, 255, 0), 60), 10) << name;
  }
  // Writing "go" lets the engine finish; the test then waits for exactly one upload POST, whose
  // body must carry a groupid beginning with "RT-".
  world.dir.Write("go", "");
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return world.FullRequests("POST /dad-ozo/upload.php").size() == 1; }));
  EXPECT_THAT(world.FullRequests("POST /dad-ozo/upload.php")[0], HasSubstr("&groupid=RT-"));
  EXPECT_EQ(frame.FindControl<uikit::TabLayout>("switch")->selected_index(), 0);
}

}  // namespace
}  // namespace ui::testing

// The history window over a store the test fills: opened from the tray and the report page, its
// charts follow the chosen span, and an empty history says when figures will come.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utime.h>

#include <filesystem>
#include <regex>

#include "../uikit/zip_fixture.h"
#include "frame_fixture.h"
#include "history_fixture.h"
#include "history/history_store.h"
#include "support/scratch_dir.h"
#include "ui/history_view.h"
#include "uikit/chart.h"

namespace ui::testing {
namespace {

using ::testing::HasSubstr;

constexpr std::int64_t kHour = 3600;

// Counts the first series' points strictly before time, which leaves out the start's own test,
// kept at now itself.
std::size_t PointsBefore(const uikit::Chart& chart, std::int64_t time) {
  std::size_t count = 0;
  for (const uikit::ChartPoint& point : chart.series().front().points) count += point.time < time ? 1 : 0;
  return count;
}

// Opens the history window through the tray menu's History entry and returns it; it uses EXPECT
// rather than ASSERT because the helper returns a reference.
HistoryWindow& OpenFromTray(FrameFixture& f) {
  f.ui.backend.ChooseNextMenuItem(kTrayCommandHistory);
  EXPECT_TRUE(f.ui.backend.ClickTrayIcon(uikit::kTrayRightButtonUp));
  f.ui.loop.DrainPosted();
  EXPECT_NE(f.frame->history_window(), nullptr);
  return *f.frame->history_window();
}

// FillHistory writes three days of hourly tests, so the day span shows 24 points before now and
// the week span shows 72.
TEST(HistoryWindow, TheTraysEntryShowsTheLastDayAndTheTabsTheWeekAndTheMonth) {
  FrameFixture f;
  FillHistory(f.HistoryDir(), f.wall_time, 3);
  f.Start();
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  HistoryWindow& window = OpenFromTray(f);
  EXPECT_TRUE(window.IsWindowVisible());
  EXPECT_FALSE(f.frame->IsWindowVisible()) << "the main window stays in the tray";
  const std::int64_t now = f.wall_time;
  auto* delay = window.FindControl<uikit::Chart>("delay_chart");
  auto* loss = window.FindControl<uikit::Chart>("loss_chart");
  ASSERT_NE(delay, nullptr);
  ASSERT_NE(loss, nullptr);
  EXPECT_EQ(delay->series().size(), 3u);
  EXPECT_EQ(delay->to(), now);
  EXPECT_EQ(delay->from(), now - 24 * kHour);
  // The start's own tests are kept at `now`; the synthetic ones of the last day are 24.
  EXPECT_EQ(PointsBefore(*delay, now), 24u);
  EXPECT_EQ(delay->unit(), "毫秒");
  EXPECT_EQ(loss->unit(), "%");
  EXPECT_FALSE(delay->marks().empty());
  EXPECT_EQ(delay->marks().front().text, "问题始于运营商网络");
  EXPECT_FALSE(window.FindControl("empty_tip")->visible());
  // The runs list puts the newest first: run_0 is the 88 full test and run_1 the 60 quick test.
  EXPECT_THAT(window.FindControl("run_0")->text(), HasSubstr("全面测试  良好 88")) << "newest first";
  EXPECT_THAT(window.FindControl("run_1")->text(), HasSubstr("快速测试  较差 60"));

  ASSERT_TRUE(f.ui.backend.Click(window, "tab_week"));
  EXPECT_EQ(window.span(), HistorySpan::kWeek);
  EXPECT_EQ(delay->from(), now - 7 * 24 * kHour);
  EXPECT_EQ(PointsBefore(*delay, now), 72u);
  // The chart's max_step comes straight from WindowOf for the chosen span.
  EXPECT_EQ(delay->max_step(), WindowOf(HistorySpan::kWeek, now).max_step);
  ASSERT_TRUE(f.ui.backend.Click(window, "tab_month"));
  EXPECT_EQ(loss->from(), now - 30 * 24 * kHour);
}

// A second click reuses the open window and keeps the span the user chose; once that window is
// closed, the next click opens a new one at the day span.
TEST(HistoryWindow, TheReportPagesLinkOpensItOnceAndBringsItBackWithFreshFigures) {
  FrameFixture f;
  f.Start();
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_history"));
  HistoryWindow* first = f.frame->history_window();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsWindowVisible());
  ASSERT_TRUE(f.ui.backend.Click(*first, "tab_week"));
  // The start's tests reach the history on its writer's thread; asked again, the window reads anew.
  f.frame->session().history()->WaitIdle();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_history"));
  EXPECT_EQ(f.frame->history_window(), first) << "one history window, not one per click";
  EXPECT_EQ(first->span(), HistorySpan::kWeek) << "it keeps the span the user chose";
  EXPECT_TRUE(first->FindControl<uikit::Chart>("delay_chart")->HasData());
  EXPECT_FALSE(first->FindControl("empty_tip")->visible());
  ASSERT_TRUE(f.ui.backend.Click(*first, "closebtn"));
  f.ui.loop.DrainPosted();
  ASSERT_TRUE(first->closed());
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_history"));
  ASSERT_NE(f.frame->history_window(), nullptr);
  EXPECT_FALSE(f.frame->history_window()->closed());
  EXPECT_EQ(f.frame->history_window()->span(), HistorySpan::kDay);
}

TEST(HistoryWindow, AnEmptyHistorySaysWhenTheFirstFiguresWillComeAndCreatesNothing) {
  uikit::testing::Headless ui;
  testing_support::ScratchDir dir;
  const std::string file = (dir.path() / "history" / history::kStoreFileName).string();
  // Built straight over a store path in an empty scratch directory, with a fixed clock. The store
  // file does not exist, so the window shows the empty tip and the placeholder run line.
  HistoryWindow window(ui.toolkit, file, [] { return std::int64_t{1'700'000'000}; });
  ASSERT_TRUE(window.Create(nullptr, "历史记录", HistoryWindow::kStyle, HistoryWindow::kExStyle));
  EXPECT_TRUE(window.FindControl("empty_tip")->visible());
  EXPECT_EQ(window.FindControl("empty_tip")->text(), kEmptyHistoryText);
  EXPECT_EQ(window.FindControl("run_0")->text(), "还没有评分的应用测试");
  EXPECT_EQ(window.FindControl("run_1")->text(), "");
  EXPECT_FALSE(window.FindControl<uikit::Chart>("delay_chart")->HasData());
  // Reading must not create the history directory.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "history")) << "reading never creates the history";
}

// Writes a file under logs/ and sets both its access and modification times to time, so the export
// judges the log by that age.
void WriteLog(const FrameFixture& f, const std::string& name, const std::string& text, std::int64_t time) {
  const std::string path = f.dir.Write("logs/" + name, text);
  const utimbuf times{static_cast<std::time_t>(time), static_cast<std::time_t>(time)};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// Lists the folder's direct entries only, without descending into subfolders.
std::vector<std::filesystem::path> FolderFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

TEST(HistoryWindow, ExportWritesOneReportIntoTheDownloadFolderWithoutTheUidOrTheMac) {
  FrameFixture f;
  FillHistory(f.HistoryDir(), f.wall_time, 8);
  auto adapters = f.services.list_adapters;
  // Replaces the first adapter's hardware address with a known MAC in dashed form, while the log
  // writes it with colons in lower case.
  f.services.list_adapters = [adapters] {
    std::vector<util::AdapterInfo> list = adapters();
    list.front().hardware_address = "52-54-00-9A-BC-DE";
    return list;
  };
  WriteLog(f, "zel.log", std::string("account ") + session::testing::kUid + " on 52:54:00:9a:bc:de\n", f.wall_time - 60);
  WriteLog(f, "zel.4.log", "four days ago\n", f.wall_time - 4 * 24 * kHour);
  const std::filesystem::path downloads = f.dir.path() / "Downloads";
  std::filesystem::create_directories(downloads);
  f.Start();
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  f.frame->session().history()->WaitIdle();
  HistoryWindow& window = OpenFromTray(f);
  EXPECT_FALSE(window.FindControl("export_result")->visible());

  ASSERT_TRUE(f.ui.backend.Click(window, "bt_export"));
  const std::vector<std::filesystem::path> written = FolderFiles(downloads);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(std::regex_match(written.front().filename().string(), std::regex(R"(zel-report-\d{8}-\d{4}\.zip)")))
      << written.front();
  EXPECT_TRUE(window.FindControl("export_result")->visible());
  EXPECT_EQ(window.FindControl("export_result")->text(), "诊断报告已保存到 " + written.front().string());
  const auto files = uikit::testing::ReadZipFile(written.front());
  std::vector<std::string> names;
  for (const auto& [name, data] : files) names.push_back(name);
  // The four-day-old zel.4.log is left out of the archive; only the recent zel.log goes in, and
  // its uid and MAC are replaced by <uid> and <mac>.
  EXPECT_THAT(names, ::testing::ElementsAre("report.html", "history.csv", "logs/zel.log"));
  // '.' matches any separator and icase ignores letter case, so both forms of the MAC are caught
  // in every file.
  const std::regex mac("52.54.00.9a.bc.de", std::regex::icase);
  for (const auto& [name, data] : files) {
    EXPECT_THAT(data, ::testing::Not(HasSubstr(session::testing::kUid))) << name;
    EXPECT_FALSE(std::regex_search(data, mac)) << name;
  }
  EXPECT_EQ(files[2].second, "account <uid> on <mac>\n");
  const std::string& csv = files[1].second;
  // Seven days of hourly tests, the start's own one, and the header; the eighth day is left out.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7 * 24 + 1 + 1) << csv;
  EXPECT_THAT(files[0].second, HasSubstr("<h2>最近一次分段诊断</h2><p>时间："));

  // A second export gets a -2 suffix instead of overwriting the first report.
  ASSERT_TRUE(f.ui.backend.Click(window, "bt_export"));
  EXPECT_EQ(FolderFiles(downloads).size(), 2u) << "a second report beside the first, never over it";
  EXPECT_THAT(window.FindControl("export_result")->text(), HasSubstr("-2.zip"));
}

TEST(HistoryWindow, ExportIntoAFolderThatCannotBeWrittenSaysWhyAndLeavesNothing) {
  FrameFixture f;
  // A plain file named Downloads stands where the folder should be, so the report cannot be
  // written there.
  const std::string blocker = f.dir.Write("Downloads", "a file where the folder should be");
  f.Start();
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  HistoryWindow& window = OpenFromTray(f);
  ASSERT_TRUE(f.ui.backend.Click(window, "bt_export"));
  // The message starts with the path of that file; the file keeps its text, and no zel-report file
  // is left behind in the scratch root.
  EXPECT_THAT(window.FindControl("export_result")->text(), ::testing::StartsWith("无法保存诊断报告：" + blocker));
  EXPECT_EQ(testing_support::ReadFile(blocker), "a file where the folder should be");
  for (const auto& path : FolderFiles(f.dir.path())) {
    EXPECT_EQ(path.filename().string().find("zel-report"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace ui::testing

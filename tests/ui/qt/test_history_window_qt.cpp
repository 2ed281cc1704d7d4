// The history window on a real (offscreen) Qt screen over three days of kept tests, grabbed to
// build/screenshots: what a student sees of an evening congestion at the carrier.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>
#include <map>

#include "../../support/scratch_dir.h"
#include "../../uikit/qt/qt_fixture.h"
#include "../../uikit/zip_fixture.h"
#include "../history_fixture.h"
#include "screen_fixture.h"
#include "ui/history_window.h"
#include "uikit/chart.h"

namespace ui::testing {
namespace {

// Every window here is given a clock that returns this fixed value, so the days of history that
// FillHistory writes and the spans the window shows are both measured from it rather than from the
// real time.
constexpr std::int64_t kNow = 1'765'656'000;  // a Saturday night, 20:00 UTC

// Lays out the root and drains pending Qt events, so the surface is painted with the current span
// before Grab lays out again, grabs the surface and saves it as name.png under ZEL_SCREENSHOTS.
QImage Shot(HistoryWindow& window, const char* name) {
  window.LaidOutRoot();
  QCoreApplication::processEvents();
  return Grab(window, name);
}

// Counts the pixels of the shot that lie inside the named chart's rectangle and are within a
// tolerance of 40 of the given colour, as PixelsNear measures it.
int PixelsOf(const QImage& shot, const HistoryWindow& window, const char* chart, QColor colour) {
  return uikit::qt::testing::PixelsNear(shot, window.FindControl(chart)->rect(), colour, 40);
}

// FillHistory writes three days of kept tests ending at kNow into the scratch folder, and the
// window reads the store file in that same folder.
TEST(HistoryWindowOnScreen, ThreeDaysOfTestsShowTheEveningsAtTheCarrier) {
  testing_support::ScratchDir dir;
  FillHistory(dir.path(), kNow, 3);
  Screen screen;
  HistoryWindow window(screen.toolkit, (dir.path() / history::kStoreFileName).string(), [] { return kNow; });
  ASSERT_TRUE(window.Create(nullptr, "历史记录", HistoryWindow::kStyle, HistoryWindow::kExStyle));
  window.ShowWindow();
  const QColor carrier(0xE0, 0x7B, 0x10);
  const QColor campus(0x2D, 0x6D, 0xB5);
  // Each pass switches the span of the same window and grabs it under its own name; SCOPED_TRACE
  // tags any failure with that name.
  for (const auto& [span, shot_name] :
       {std::pair{HistorySpan::kDay, "history_24h"}, std::pair{HistorySpan::kWeek, "history_7d"}}) {
    SCOPED_TRACE(shot_name);
    window.Show(span);
    const QImage shot = Shot(window, shot_name);
    // The counts are lower bounds only: they check that a line in that colour is drawn, not its
    // shape.
    EXPECT_GT(PixelsOf(shot, window, "delay_chart", carrier), 50);
    EXPECT_GT(PixelsOf(shot, window, "delay_chart", campus), 50);
    EXPECT_GT(PixelsOf(shot, window, "loss_chart", carrier), 20);
    EXPECT_FALSE(window.FindControl("empty_tip")->visible());
  }
}

// Nothing is written to the scratch folder, so the store file is absent and the window must show
// its empty tip instead of charts.
TEST(HistoryWindowOnScreen, AnEmptyHistorySaysWhenFiguresWillCome) {
  testing_support::ScratchDir dir;
  Screen screen;
  HistoryWindow window(screen.toolkit, (dir.path() / history::kStoreFileName).string(), [] { return kNow; });
  ASSERT_TRUE(window.Create(nullptr, "历史记录", HistoryWindow::kStyle, HistoryWindow::kExStyle));
  window.ShowWindow();
  Shot(window, "history_empty");
  EXPECT_TRUE(window.FindControl("empty_tip")->visible());
}

// Returns a null QImage when the bytes are not a PNG, so the size assertion that follows fails on
// it.
QImage Decoded(const std::string& png) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
  return image;
}

// Eight days are kept, and the report folder is the scratch folder. ExportReport returns the path
// of the written ZIP, or an empty string, in which case the export_result text is printed as the
// reason.
TEST(HistoryWindowOnScreen, TheReportCarriesTheWeeksChartsAsDrawn) {
  testing_support::ScratchDir dir;
  FillHistory(dir.path(), kNow, 8);
  Screen screen;
  ReportSources report;
  report.folder = [&] { return dir.path().string(); };
  HistoryWindow window(screen.toolkit, (dir.path() / history::kStoreFileName).string(), [] { return kNow; },
                       std::move(report));
  ASSERT_TRUE(window.Create(nullptr, "历史记录", HistoryWindow::kStyle, HistoryWindow::kExStyle));
  window.ShowWindow();
  Shot(window, "history_before_export");
  const std::string path = window.ExportReport();
  ASSERT_FALSE(path.empty()) << window.FindControl("export_result")->text();
  // Show is never called here, so kDay is the window's span before the export, and it must still
  // be after it.
  EXPECT_EQ(window.span(), HistorySpan::kDay) << "the user's span stays on screen";
  Shot(window, "history_exported");
  std::map<std::string, std::string> files;
  // The entries are copied into a map so each can be looked up by name; a name that came twice
  // would keep its last data.
  for (auto& [name, data] : uikit::testing::ReadZipFile(path)) files[name] = std::move(data);
  ASSERT_EQ(files.count("charts/delay.png"), 1u);
  ASSERT_EQ(files.count("charts/loss.png"), 1u);
  EXPECT_NE(files.at("report.html").find("<img src=\"charts/delay.png\""), std::string::npos);
  const uikit::Rect area = window.FindControl("delay_chart")->rect();
  const QImage delay = Decoded(files.at("charts/delay.png"));
  // The chart picture in the report must have exactly the on-screen size of the delay chart
  // control.
  ASSERT_EQ(delay.size(), QSize(area.width(), area.height()));
  const QColor carrier(0xE0, 0x7B, 0x10);
  EXPECT_GT(uikit::qt::testing::PixelsNear(delay, uikit::Rect{0, 0, area.width(), area.height()}, carrier, 40), 50);
  EXPECT_EQ(Decoded(files.at("charts/loss.png")).height(), window.FindControl("loss_chart")->rect().height());
  // For a person to look at: the report as unpacked from the ZIP.
  const std::filesystem::path unpacked = std::filesystem::path(ZEL_SCREENSHOTS) / "report";
  // Each entry is written under ZEL_SCREENSHOTS/report, with its sub-folders such as charts/
  // created first.
  for (const auto& [name, data] : files) {
    std::filesystem::create_directories((unpacked / name).parent_path());
    std::ofstream(unpacked / name, std::ios::binary) << data;
  }
}

}  // namespace
}  // namespace ui::testing

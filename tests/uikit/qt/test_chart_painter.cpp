// A chart in a real window on Qt's offscreen platform, grabbed to screenshots/chart_24h.png for
// a person to look at; the assertions check what a reader must find on it.
#include "uikit/qt/chart_painter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "../headless_fixture.h"
#include "../local_zone.h"
#include "../zip_fixture.h"
#include "qt_fixture.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"

namespace uikit::qt {
namespace {

using uikit::testing::LocalZone;
using uikit::testing::Utc;

constexpr int kSkin = 302;
constexpr std::uint32_t kDialogStyle = 0x96CC0000;

constexpr const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="680,380">
  <Font id="0" name="Noto Sans CJK SC" size="12" default="true"/>
  <Font id="1" name="Noto Sans CJK SC" size="15" bold="true"/>
  <VerticalLayout name="root" bkcolor="FFF4F7FB" inset="16,10,16,16">
    <Label name="title" height="34" font="1" textcolor="FF16548D" text="最近 24 小时的延迟"/>
    <Chart name="delay" unit="毫秒" fontsize="12" bkcolor="FFFFFFFF" bordersize="1" bordercolor="FFDDE6F0"
           borderround="8,8" plotcolor="FFFFFFFF" axiscolor="FFB8C8DA" gridcolor="FFE6EDF5" textcolor="FF666666"/>
  </VerticalLayout>
</Window>)";

const QColor kCampus(0x2D, 0x6D, 0xB5);
const QColor kCarrier(0xE0, 0x60, 0x00);
const QColor kFar(0x00, 0x99, 0xA8);
const QColor kCarrierBlame(0xE0, 0x20, 0x20);
const QColor kHostBlame(0x8E, 0x44, 0xAD);

// Keeps the low 24 bits of the QColor's RGB and sets the alpha byte; for example, kCarrier
// (E0,60,00) becomes 0xFFE06000.
Color ToColor(const QColor& color) { return Color{0xFF000000u | static_cast<std::uint32_t>(color.rgb() & 0xFFFFFF)}; }

constexpr std::int64_t kStep = 600;  // a test every ten minutes

// 24 hours up to 21:30 on 13 December (China time): the carrier's delay climbs every evening;
// the client measured nothing from 03:00 to 05:30 (the 03:00 test ran and got no figures).
struct Day {
  // Utc builds the time from UTC fields; 13:30 UTC is 21:30 at China's +8 hours.
  std::int64_t to = Utc(2023, 12, 13, 13, 30);
  std::int64_t from = to - 24 * 3600;
  std::int64_t gap_from = Utc(2023, 12, 12, 19, 0);  // 03:00
  std::int64_t gap_to = Utc(2023, 12, 12, 21, 30);   // 05:30
  std::int64_t carrier_mark = Utc(2023, 12, 13, 12, 10);  // 20:10
  std::int64_t host_mark = Utc(2023, 12, 13, 0, 40);      // 08:40

  std::vector<ChartSeries> Series() const {
    std::vector<ChartPoint> campus, carrier, far;
    for (std::int64_t time = from; time <= to; time += kStep) {
      // Times strictly inside the gap get no point at all.
      if (time > gap_from && time < gap_to) continue;
      // At gap_from, each series gets a point with no value: the test that ran but measured
      // nothing.
      if (time == gap_from) {
        for (auto* points : {&campus, &carrier, &far}) points->push_back({time, std::nullopt});
        continue;
      }
      // Index of the ten-minute step since `from`; the integer division is done before the cast.
      const double i = static_cast<double>((time - from) / kStep);
      // noise stays between 0 and 1: 0.5 plus at most 0.35 plus at most 0.15, or minus the same.
      const double noise = 0.5 + 0.35 * std::sin(i * 0.45) + 0.15 * std::sin(i * 1.9);
      // The hour of the day in China, and the evening's congestion rising from 18:30 and
      // easing off by 23:30.
      const double hour = static_cast<double>((time + 8 * 3600) % 86400) / 3600;
      // evening rises from 0 at 18:30 to 50 at 19:30, holds until 22:30 and is back to 0 at 23:30.
      // At 20:00 both clamps give 1, which adds 50 ms to the carrier and the far series.
      const double evening = 50 * std::clamp(hour - 18.5, 0.0, 1.0) * std::clamp(23.5 - hour, 0.0, 1.0);
      campus.push_back({time, 3 + 3 * noise});
      carrier.push_back({time, 14 + 8 * noise + evening});
      far.push_back({time, 26 + 10 * noise + evening});
    }
    // The hover test reads the carrier's series as the second hover line, after the time line,
    // which matches its place here.
    return {{"校园网", ToColor(kCampus), campus}, {"运营商", ToColor(kCarrier), carrier}, {"目的地", ToColor(kFar), far}};
  }
};

struct ChartScreen {
  ChartScreen() {
    toolkit.AddZipResource(kSkin, *SkinArchive::Open(uikit::testing::MakeZip({{"skin/chart.xml", kLayout}})));
  }

  // Shows the window first, since the Chart control exists only once the layout is built; then
  // gives it the day's time window, series and two marks.
  void Show() {
    ASSERT_TRUE(testing::ShowAndSettle(loop, window, "历史记录", kDialogStyle));
    chart = window.FindControl<Chart>("delay");
    ASSERT_NE(chart, nullptr);
    chart->SetTimeWindow(day.from, day.to);
    // Allows up to two steps (20 minutes) between neighbouring points; the 2.5-hour gap is far
    // wider.
    chart->SetMaxStep(2 * kStep);
    chart->SetSeries(day.Series());
    chart->SetMarks({{day.carrier_mark, ToColor(kCarrierBlame), "问题在运营商网络"},
                     {day.host_mark, ToColor(kHostBlame), "本机繁忙，结果可能不准"}});
  }

  QImage Shot() {
    // Lays out before each grab so that the chart's rectangle and Scale() are current.
    window.LaidOutRoot();
    return testing::SurfaceOf(window)->grab().toImage();
  }

  QImage Grab(const std::string& name) {
    QImage shot = Shot();
    std::filesystem::create_directories(ZEL_SCREENSHOTS);
    // ZEL_SCREENSHOTS is a string macro naming the output directory; the saved file is for a
    // person to look at and is not compared.
    shot.save(QString::fromStdString(std::string(ZEL_SCREENSHOTS) + "/" + name + ".png"));
    return shot;
  }

  // Sends a synthetic move with no button straight to the window's surface, with the same point as
  // both positions. sendEvent delivers it before returning, so HoverLines can be read right after.
  void MovePointer(Point point) {
    QMouseEvent move(QEvent::MouseMove, QPointF(point.x, point.y), QPointF(point.x, point.y), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(testing::SurfaceOf(window), &move);
  }

  // The first member, so it is built before, and destroyed after, everything that formats times.
  LocalZone zone{"CST-8"};
  Day day;
  QtLoop loop;
  QtBackend backend{loop, [](std::string_view) { return std::nullopt; }};
  Toolkit toolkit{backend};
  uikit::testing::TestWindow window{toolkit, "chart.xml", kSkin};
  Chart* chart = nullptr;
};

// Pixel column of a time on the chart, rounded to the nearest integer.
int X(const ChartScale& scale, std::int64_t time) { return static_cast<int>(std::lround(scale.X(time))); }

TEST(ChartPainter, ThreeSeriesOverADayWithAGapTwoMarksAndALegend) {
  ChartScreen screen;
  screen.Show();
  const QImage shot = screen.Grab("chart_24h");
  const ChartScale scale = screen.chart->Scale();
  const Rect& plot = scale.plot;
  // The legend is the strip across the chart's width, above the plot.
  const Rect legend{screen.chart->rect().left, screen.chart->rect().top, screen.chart->rect().right, plot.top};
  // Between the last figures before the gap and the first after it, less the lines' round ends.
  const Rect gap{X(scale, screen.day.gap_from - kStep) + 3, plot.top - 2, X(scale, screen.day.gap_to) - 3, plot.bottom};
  // Guards that the gap rectangle is wide enough for its emptiness check to mean something.
  ASSERT_GT(gap.width(), 10);
  for (const QColor& color : {kCampus, kCarrier, kFar}) {
    // More matching pixels than the plot is wide means the line spans it.
    EXPECT_GT(testing::PixelsNear(shot, plot, color), plot.width()) << "a line across the plot in " << color.name().toStdString();
    EXPECT_EQ(testing::PixelsNear(shot, gap, color), 0) << "nothing drawn where nothing was measured";
    EXPECT_GT(testing::PixelsNear(shot, legend, color), 30) << "the legend's swatch in " << color.name().toStdString();
  }
  for (auto [time, color] : {std::pair{screen.day.carrier_mark, kCarrierBlame}, std::pair{screen.day.host_mark, kHostBlame}}) {
    const int x = X(scale, time);
    // A 7×14 box straddling the plot's bottom edge at the mark's time.
    EXPECT_GT(testing::PixelsNear(shot, Rect{x - 3, plot.bottom - 8, x + 4, plot.bottom + 6}, color), 20)
        << "a mark on the time axis in " << color.name().toStdString();
    EXPECT_GT(testing::PixelsNear(shot, legend, color), 20) << "the mark's kind in the legend";
  }
  // Labels sit under the plot and may reach 20 pixels past either side; their grey is matched with
  // tolerance 60 because the antialiased text varies more.
  const Rect labels{plot.left - 20, plot.bottom + 4, plot.right + 20, screen.chart->rect().bottom};
  EXPECT_GT(testing::PixelsNear(shot, labels, QColor(0x66, 0x66, 0x66), 60), 100) << "the time axis' labels";
}

TEST(ChartPainter, ThePointerOnALineShowsItsTimeAndEverySeriesValue) {
  ChartScreen screen;
  screen.Show();
  const QImage before = screen.Shot();
  const ChartScale scale = screen.chart->Scale();
  const std::int64_t evening = Utc(2023, 12, 13, 12, 0);  // 20:00
  // Points at 20:00, inside the evening's congestion, halfway down the plot.
  screen.MovePointer(Point{X(scale, evening), scale.plot.Center().y});
  const std::vector<std::string> lines = screen.chart->HoverLines();
  // The time, the three series, and the mark ten minutes (a few pixels) later.
  ASSERT_EQ(lines.size(), 5u);
  // Formatted in the zone set by the fixture's LocalZone.
  EXPECT_EQ(lines[0], "12月13日 20:00");
  EXPECT_TRUE(lines[2].starts_with("运营商 ") && lines[2].ends_with(" 毫秒")) << lines[2];
  EXPECT_EQ(lines[4], "问题在运营商网络");
  const QImage hovered = screen.Grab("chart_24h_hover");
  // The box beside the guide line.
  const Rect box{X(scale, evening) - 200, scale.plot.top, X(scale, evening) - 12, scale.plot.top + 90};
  int changed = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) changed += before.pixel(x, y) != hovered.pixel(x, y);
  }
  EXPECT_GT(changed, 500) << "the hover box is painted";

  // Near the chart's top-left corner, in the legend strip above the plot.
  screen.MovePointer(Point{scale.plot.left + 1, screen.chart->rect().top + 2});  // over the legend
  EXPECT_TRUE(screen.chart->HoverLines().empty());
  // The whole image must equal the grab taken before hovering, pixel for pixel.
  EXPECT_EQ(screen.Shot(), before) << "the box goes with the pointer";

  screen.MovePointer(Point{X(scale, evening), scale.plot.Center().y});
  ASSERT_FALSE(screen.chart->HoverLines().empty());
  // A Leave event on the surface must clear the hover, as moving off the plot does.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(testing::SurfaceOf(screen.window), &leave);
  EXPECT_TRUE(screen.chart->HoverLines().empty()) << "the pointer left the window";
}

}  // namespace
}  // namespace uikit::qt

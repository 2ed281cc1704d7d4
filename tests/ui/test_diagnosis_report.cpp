// The diagnosis report's files: nothing that names the student or the PC's hardware, text from
// outside escaped, every reference inside report.html pointing at a file of the report, and the
// recent logs chosen by when they were written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utime.h>

#include <regex>
#include <set>

#include "support/scratch_dir.h"
#include "ui/diagnosis_report.h"

namespace ui::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The segment, trace and run in Inputs are dated a few minutes before this, and the ages of the
// log files are set from it.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr const char* kUid = "u-7f3a9c41";

// The adapter and friendly names are the same, and only the name and the hardware address change
// between adapters.
util::AdapterInfo Adapter(std::string name, std::string mac) {
  util::AdapterInfo adapter;
  adapter.adapter_name = std::move(name);
  adapter.friendly_name = adapter.adapter_name;
  adapter.hardware_address = std::move(mac);
  adapter.up = true;
  adapter.interface_type = 71;
  adapter.ipv4_address = "10.3.0.7";
  adapter.ipv4_mask = "255.255.0.0";
  adapter.gateway = "10.3.0.1";
  adapter.dns_servers = {"10.0.0.53"};
  return adapter;
}

// One segment that blames the carrier (12% loss, 180 ms delay) with an untested destination, one
// trace with a timed-out "*" hop, one run scored 85, two adapters, and two logs that hold the uid
// and both MACs.
ReportInputs Inputs() {
  ReportInputs in;
  in.now = kNow;
  history::SegmentRecord segment;
  segment.time = kNow - 600;
  segment.campus = {0, 4, true};
  segment.carrier = {12, 180, true};
  segment.destination = {0, 0, false};
  segment.blame = "carrier";
  segment.host_score = 91;
  segment.wifi_signal = 38;
  segment.cpu_load = 17;
  in.segments = {segment};
  in.traces = {{kNow - 300, "www.example.edu", {{1, "10.3.0.1", 2}, {2, "*", -1}}}};
  in.runs = {{kNow - 900, "t1", "advance", {}, 85}};
  // The MACs are given with dashes and mixed case, while the logs write them with colons, dashes
  // and other cases, so redaction must match regardless of separator and case.
  in.adapters = {Adapter("wlp2s0", "52-54-00-AB-cd-0F"), Adapter("enp3s0", "08-00-27-11-22-33")};
  in.uid = kUid;
  in.logs = {{"zel.log", std::string("start uid=") + kUid + " mac 52:54:00:ab:CD:0f and 08-00-27-11-22-33\n"},
             {"zel.1.log", "reported 52-54-00-ab-cd-0f to u-7f3a9c41 \n"}};
  return in;
}

// Returns nullptr when no file of that name was built.
const ReportFile* Find(const std::vector<ReportFile>& files, const std::string& name) {
  for (const ReportFile& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

std::vector<std::string> Names(const std::vector<ReportFile>& files) {
  std::vector<std::string> names;
  for (const ReportFile& file : files) names.push_back(file.name);
  return names;
}

// The exact list and order of files is expected; no charts appear because Inputs sets no pictures.
TEST(DiagnosisReport, NoFileHoldsTheUidOrAnAdaptersHardwareAddressInAnyForm) {
  ReportInputs in = Inputs();
  // The uid and a MAC may come back in text from outside too.
  in.traces.back().target = std::string("host-") + kUid;
  in.segments.back().blame = "52:54:00:AB:CD:0F";
  const std::vector<ReportFile> files = BuildDiagnosisReport(in);
  EXPECT_THAT(Names(files), ::testing::ElementsAre("report.html", "history.csv", "logs/zel.log", "logs/zel.1.log"));
  // Each '.' stands for any separator, and icase covers any letter case, so every written form of
  // either MAC is caught.
  const std::regex mac("52.54.00.ab.cd.0f|08.00.27.11.22.33", std::regex::icase);
  for (const ReportFile& file : files) {
    EXPECT_THAT(file.data, Not(HasSubstr(kUid))) << file.name;
    EXPECT_FALSE(std::regex_search(file.data, mac)) << file.name << ":\n" << file.data;
  }
  EXPECT_EQ(Find(files, "logs/zel.log")->data, "start uid=<uid> mac <mac> and <mac>\n");
  EXPECT_EQ(Find(files, "logs/zel.1.log")->data, "reported <mac> to <uid> \n");
  // The blame field, set to a MAC, appears redacted inside its CSV row, followed by the certainty
  // and the three host figures.
  EXPECT_THAT(Find(files, "history.csv")->data, HasSubstr(",<mac>,certain,91,38,17\n"));
  // Redaction comes before escaping: the target becomes host-<uid>, and the HTML then escapes the
  // angle brackets.
  EXPECT_THAT(Find(files, "report.html")->data, HasSubstr("host-&lt;uid&gt;"));
}

TEST(DiagnosisReport, TextFromOutsideIsEscaped) {
  ReportInputs in = Inputs();
  in.traces.back().target = "<script>alert(1)</script>";
  in.adapters.front().friendly_name = "wl\"><img src=x onerror=alert(1)>";
  in.traces.back().hops.front().address = "<b>";
  const std::string html = Find(BuildDiagnosisReport(in), "report.html")->data;
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  EXPECT_THAT(html, Not(HasSubstr("<img src=x")));
  EXPECT_THAT(html, Not(HasSubstr("<b>")));
  EXPECT_THAT(html, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_THAT(html, HasSubstr("wl&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"));
}

// Collects the value (group 2) of every double-quoted src or href attribute; single-quoted or
// unquoted ones are not seen.
std::set<std::string> References(const std::string& html) {
  std::set<std::string> found;
  const std::regex reference("(src|href)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[2]);
  }
  return found;
}

TEST(DiagnosisReport, ReportHtmlReferencesOnlyItsOwnFilesAndShowsChartsOnlyWithTheirPictures) {
  struct Case {
    const char* delay_png;
    const char* loss_png;
    std::set<std::string> charts;
  };
  // An empty string means no picture; each non-empty string starts with the PNG signature byte.
  const Case cases[] = {
      {"", "", {}},
      {"\x89PNG delay", "", {"charts/delay.png"}},
      {"\x89PNG delay", "\x89PNG loss", {"charts/delay.png", "charts/loss.png"}},
  };
  for (const Case& c : cases) {
    ReportInputs in = Inputs();
    in.delay_png = c.delay_png;
    in.loss_png = c.loss_png;
    const std::vector<ReportFile> files = BuildDiagnosisReport(in);
    const std::vector<std::string> names = Names(files);
    const std::set<std::string> references = References(Find(files, "report.html")->data);
    // Every referenced name must be one of the built files, so report.html never points outside
    // the report.
    for (const std::string& reference : references) {
      EXPECT_THAT(names, ::testing::Contains(reference)) << reference;
    }
    std::set<std::string> images;
    for (const std::string& reference : references) {
      if (reference.starts_with("charts/")) images.insert(reference);
    }
    EXPECT_EQ(images, c.charts);
    EXPECT_TRUE(references.contains("history.csv"));
    EXPECT_TRUE(references.contains("logs/zel.log"));
    if (!c.charts.empty()) {
      // The picture bytes must come out exactly as given, since redaction leaves pictures
      // untouched.
      EXPECT_EQ(Find(files, "charts/delay.png")->data, c.delay_png) << "pictures are not redacted";
    }
  }
}

// Checks the words for the carrier's blame, the carrier row's figures, the untested destination
// row, the trace target, the Wi-Fi figure and the run's score.
TEST(DiagnosisReport, TheHtmlNamesTheLatestSegmentTestInWords) {
  const std::string html = Find(BuildDiagnosisReport(Inputs()), "report.html")->data;
  EXPECT_THAT(html, HasSubstr("问题始于运营商网络"));
  EXPECT_THAT(html, HasSubstr("<td>12%</td><td>180 毫秒</td>"));
  EXPECT_THAT(html, HasSubstr("<td>目的地</td><td>-</td><td>-</td><td>未测</td>"));
  EXPECT_THAT(html, HasSubstr("www.example.edu"));
  EXPECT_THAT(html, HasSubstr("<td>Wi-Fi信号</td><td>38</td>"));
  EXPECT_THAT(html, HasSubstr("全面测试  良好 85"));
}

// Writes the file, then sets both its access time and its modification time to `time`. ASSERT_EQ
// in this void helper ends only the helper, not the test.
void WriteAged(const testing_support::ScratchDir& dir, const std::string& name, const std::string& text,
               std::int64_t time) {
  const std::string path = dir.Write(name, text);
  const utimbuf times{static_cast<std::time_t>(time), static_cast<std::time_t>(time)};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// A file three days and one minute old is left out, while one exactly two days old is kept. The
// order follows the modification time, not the file name.
TEST(RecentLogs, TakesTheFilesOfTheLastThreeDaysOldestFirstAndKeepsTheEndOfALargeOne) {
  testing_support::ScratchDir dir;
  constexpr std::int64_t kDay = 24 * 3600;
  WriteAged(dir, "zel.3.log", "old\n", kNow - 3 * kDay - 60);
  WriteAged(dir, "zel.2.log", "two days\n", kNow - 2 * kDay);
  WriteAged(dir, "zel.log", "today\n", kNow - 60);
  // The "first" and "final" markers show that only the tail of the large file, kReportLogCap
  // bytes, is kept.
  std::string big(kReportLogCap + 4096, 'a');
  big.replace(0, 5, "first");
  big.replace(big.size() - 5, 5, "final");
  WriteAged(dir, "zel.1.log", big, kNow - kDay);
  const std::vector<LogText> logs = RecentLogs(dir.path(), kNow);
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0].name, "zel.2.log");
  EXPECT_EQ(logs[0].text, "two days\n");
  EXPECT_EQ(logs[1].name, "zel.1.log");
  EXPECT_EQ(logs[1].text.size(), kReportLogCap);
  EXPECT_TRUE(logs[1].text.ends_with("final"));
  EXPECT_THAT(logs[1].text, Not(HasSubstr("first")));
  EXPECT_EQ(logs[2].name, "zel.log");
  // A folder that does not exist yields no logs.
  EXPECT_TRUE(RecentLogs((dir.path() / "missing").string(), kNow).empty());
}

}  // namespace
}  // namespace ui::testing

/*
 * Builds the files of a diagnosis report: an HTML page on the latest segment diagnosis, route
 * trace, network adapters and recent app-test runs, a CSV of segment history, recent log files and
 * optional chart images. ReportHtml assembles the page section by section from ReportInputs and
 * escapes each outside text with HtmlEscape. BuildDiagnosisReport then removes the user id and
 * each adapter's hardware address from every text file, using escaped marks in the page and plain
 * ones elsewhere. RecentLogs gathers logs modified within kReportLogSeconds, each cut to its last
 * cap bytes.
 */
#include "ui/diagnosis_report.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>

#include "diag/segment_rating.h"
#include "history/history_csv.h"
#include "ui/history_view.h"
#include "ui/segment_words.h"

namespace ui {
namespace {

constexpr std::size_t kReportRuns = 10;
constexpr std::size_t kMacBytes = 6;

// Falls back to the raw number when the time cannot be converted or the formatted text does not
// fit the 32-byte buffer, so a time is never left empty.
std::string LocalMinute(std::int64_t unix_seconds, const char* format = "%Y-%m-%d %H:%M") {
  const auto time = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  char text[32];
  if (localtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, format, &parts) == 0) {
    return std::to_string(unix_seconds);
  }
  return text;
}

// Every table cell goes through here, so the "<mac>" placeholder in Adapters lands in the page as
// "&lt;mac&gt;", the same mark that redaction writes there.
std::string Cell(const std::string& text) { return "<td>" + HtmlEscape(text) + "</td>"; }

// "52-54-00-12-34-56" as twelve lower-case digits; empty when it is no hardware address.
std::string MacDigits(const std::string& address) {
  std::string digits;
  for (const char c : address) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c != '-' && c != ':') {
      return "";
    }
  }
  return digits.size() == 2 * kMacBytes ? digits : "";
}

bool MacAt(const std::string& text, std::size_t at, const std::string& digits) {
  // A written address is 17 characters: six digit pairs with a separator after each of the first
  // five.
  constexpr std::size_t kLength = 3 * kMacBytes - 1;
  // Subtracting first avoids overflowing at + kLength; Redact only passes an at below text.size().
  if (text.size() - at < kLength) return false;
  for (std::size_t i = 0; i < kLength; ++i) {
    const char c = text[at + i];
    if (i % 3 == 2) {
      if (c != '-' && c != ':') return false;
    } else if (std::tolower(static_cast<unsigned char>(c)) != digits[i / 3 * 2 + i % 3]) {
      return false;
    }
  }
  return true;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  // Searching resumes after the inserted mark, so a mark that contains the searched text is not
  // matched again.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

std::string Redact(std::string text, const std::string& uid, const std::vector<util::AdapterInfo>& adapters,
                   const std::string& uid_mark, const std::string& mac_mark) {
  ReplaceAll(text, uid, uid_mark);
  for (const util::AdapterInfo& adapter : adapters) {
    const std::string digits = MacDigits(adapter.hardware_address);
    if (digits.empty()) continue;
    for (std::size_t at = 0; at < text.size(); ++at) {
      // Case and separators may differ from the adapter's own form, and they may be mixed:
      // "52:54:00:12:34:56" and "52-54-00-12-34-56" both match.
      if (MacAt(text, at, digits)) text.replace(at, 3 * kMacBytes - 1, mac_mark);
    }
  }
  return text;
}

const char* kStyle =
    "body{font-family:'Noto Sans CJK SC',sans-serif;color:#333;background:#f4f7fb;margin:24px;}"
    "h1{color:#16548d;font-size:22px;}h2{color:#16548d;font-size:17px;margin-top:28px;}"
    "table{border-collapse:collapse;background:#fff;}td,th{border:1px solid #d5e1ee;padding:4px 10px;text-align:left;}"
    "th{background:#e8f0f8;}.note{color:#666;}img{background:#fff;border:1px solid #d5e1ee;max-width:100%;}";

// An unmeasured point gets its own word; otherwise the point's loss and delay go through the
// shared segment rating.
std::string PointWords(diag::Segment segment, const history::PointFigures& point) {
  if (!point.measured) return "未测";
  return LabelWord(RatingLabel(diag::RateSegment(segment, point.loss, point.delay)));
}

void LatestSegment(std::string& html, const ReportInputs& in) {
  html += "<h2>最近一次分段诊断</h2>";
  if (in.segments.empty()) {
    html += "<p class=\"note\">最近7天没有分段诊断。</p>";
    return;
  }
  // Uses the last record, so the order of in.segments decides which diagnosis is shown.
  const history::SegmentRecord& r = in.segments.back();
  html += "<p>时间：" + HtmlEscape(LocalMinute(r.time)) + "</p>";
  html += "<table><tr><th>测试点</th><th>丢包率</th><th>时延</th><th>评价</th></tr>";
  // Each row pairs a label with the segment used for its rating and that point's figures; the
  // pointers refer into r.
  const struct {
    const char* name;
    diag::Segment segment;
    const history::PointFigures* figures;
  } points[] = {{"校园网出口", diag::Segment::kCampus, &r.campus},
                {"运营商", diag::Segment::kCarrier, &r.carrier},
                {"目的地", diag::Segment::kDestination, &r.destination}};
  for (const auto& p : points) {
    const bool measured = p.figures->measured;
    html += "<tr>" + Cell(p.name) + Cell(measured ? std::to_string(p.figures->loss) + "%" : "-") +
            Cell(measured ? std::to_string(p.figures->delay) + " 毫秒" : "-") + Cell(PointWords(p.segment, *p.figures)) +
            "</tr>";
  }
  html += "</table>";
  const std::string blame = ProblemStartText(BlameOf(r));
  html += "<p>" + HtmlEscape(blame.empty() ? "没有发现问题所在的网段" : blame) + "</p>";
  html += "<h2>本机状况</h2><table>";
  html += "<tr>" + Cell("本机评分") + Cell(std::to_string(r.host_score)) + "</tr>";
  // A negative Wi-Fi signal is shown as no Wi-Fi or unknown.
  html += "<tr>" + Cell("Wi-Fi信号") + Cell(r.wifi_signal >= 0 ? std::to_string(r.wifi_signal) : "未使用Wi-Fi或未知") + "</tr>";
  html += "<tr>" + Cell("CPU占用") + Cell(std::to_string(r.cpu_load) + "%") + "</tr></table>";
  html += "<p class=\"note\">以上为该次诊断时的本机情况。</p>";
}

void LatestTrace(std::string& html, const ReportInputs& in) {
  html += "<h2>最近一次路由跟踪</h2>";
  if (in.traces.empty()) {
    html += "<p class=\"note\">最近7天没有路由跟踪。</p>";
    return;
  }
  const history::TraceRecord& t = in.traces.back();
  html += "<p>时间：" + HtmlEscape(LocalMinute(t.time)) + "　目标：" + HtmlEscape(t.target) + "</p>";
  html += "<table><tr><th>跳</th><th>地址</th><th>时延</th></tr>";
  // A hop whose delay_ms is negative is shown as a timeout instead of a figure.
  for (const history::TraceHop& hop : t.hops) {
    html += "<tr>" + Cell(std::to_string(hop.ttl)) + Cell(hop.address) +
            Cell(hop.delay_ms < 0 ? "超时" : std::to_string(hop.delay_ms) + " 毫秒") + "</tr>";
  }
  html += "</table>";
}

std::string AdapterKind(std::uint32_t type) {
  switch (type) {
    case 6: return "以太网";
    case 23: return "PPP";
    case 71: return "无线网";
    default: return "其他";
  }
}

void Adapters(std::string& html, const ReportInputs& in) {
  html += "<h2>网络适配器</h2>";
  if (in.adapters.empty()) {
    html += "<p class=\"note\">没有找到网络适配器。</p>";
    return;
  }
  html += "<table><tr><th>名称</th><th>类型</th><th>状态</th><th>地址</th><th>网关</th><th>DNS</th><th>硬件地址</th></tr>";
  for (const util::AdapterInfo& a : in.adapters) {
    std::string dns;
    // DNS servers are joined with single spaces, with no leading space.
    for (const std::string& server : a.dns_servers) dns += (dns.empty() ? "" : " ") + server;
    const std::string address = a.ipv4_address.empty() ? "" : a.ipv4_address + "/" + a.ipv4_mask;
    // The hardware address itself is never printed here, only a placeholder; an empty friendly
    // name falls back to the adapter name.
    html += "<tr>" + Cell(a.friendly_name.empty() ? a.adapter_name : a.friendly_name) + Cell(AdapterKind(a.interface_type)) +
            Cell(a.up ? "已连接" : "未连接") + Cell(address) + Cell(a.gateway) + Cell(dns) +
            Cell(a.hardware_address.empty() ? "" : "<mac>") + "</tr>";
  }
  html += "</table>";
}

void Runs(std::string& html, const ReportInputs& in) {
  html += "<h2>最近的应用测试</h2>";
  if (in.runs.empty()) {
    html += "<p class=\"note\">最近7天没有评分的应用测试。</p>";
    return;
  }
  html += "<ul>";
  const std::size_t shown = std::min(in.runs.size(), kReportRuns);
  // Newest first: index size-1-i walks back from the end, so with 25 runs the page lists runs 24
  // down to 15.
  for (std::size_t i = 0; i < shown; ++i) html += "<li>" + HtmlEscape(RunLine(in.runs[in.runs.size() - 1 - i])) + "</li>";
  html += "</ul>";
}

std::string ReportHtml(const ReportInputs& in) {
  std::string html = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>网络诊断报告</title><style>";
  html += kStyle;
  html += "</style></head><body><h1>网络诊断报告</h1><p class=\"note\">生成时间：" + HtmlEscape(LocalMinute(in.now)) +
          "。用户标识与硬件地址已隐去。</p>";
  LatestSegment(html, in);
  LatestTrace(html, in);
  Adapters(html, in);
  Runs(html, in);
  // The chart section and each image appear only when the PNG bytes are present, matching the
  // files BuildDiagnosisReport adds.
  if (!in.delay_png.empty() || !in.loss_png.empty()) {
    html += "<h2>最近的图表</h2>";
    if (!in.delay_png.empty()) html += "<p>时延</p><p><img src=\"charts/delay.png\" alt=\"时延\"></p>";
    if (!in.loss_png.empty()) html += "<p>丢包率</p><p><img src=\"charts/loss.png\" alt=\"丢包率\"></p>";
  }
  html += "<h2>附带的文件</h2><ul><li><a href=\"history.csv\">history.csv</a>：最近7天的分段诊断</li>";
  for (const LogText& log : in.logs) {
    // The escaped link points at the same logs/ path that BuildDiagnosisReport stores the log
    // under.
    const std::string name = HtmlEscape("logs/" + log.name);
    html += "<li><a href=\"" + name + "\">" + name + "</a></li>";
  }
  html += "</ul></body></html>\n";
  return html;
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string RedactReportText(std::string text, const std::string& uid, const std::vector<util::AdapterInfo>& adapters) {
  return Redact(std::move(text), uid, adapters, "<uid>", "<mac>");
}

std::vector<ReportFile> BuildDiagnosisReport(const ReportInputs& in) {
  std::vector<ReportFile> files;
  files.push_back({"report.html", ReportHtml(in)});
  files.push_back({"history.csv", history::SegmentsCsv(in.segments)});
  for (const LogText& log : in.logs) files.push_back({"logs/" + log.name, log.text});
  // Redaction runs after all text files exist, so it reaches every page section, the CSV and each
  // log; the PNGs are appended afterwards and are never searched.
  for (ReportFile& file : files) {
    // In the page every outside text is escaped, the uid too, and the marks are text, not tags.
    file.data = file.name == "report.html"
                    ? Redact(std::move(file.data), HtmlEscape(in.uid), in.adapters, "&lt;uid&gt;", "&lt;mac&gt;")
                    : RedactReportText(std::move(file.data), in.uid, in.adapters);
  }
  if (!in.delay_png.empty()) files.push_back({"charts/delay.png", in.delay_png});
  if (!in.loss_png.empty()) files.push_back({"charts/loss.png", in.loss_png});
  return files;
}

std::vector<LogText> RecentLogs(const std::string& folder, std::int64_t now, std::size_t cap) {
  struct Found {
    std::int64_t time;
    LogText log;
  };
  std::vector<Found> found;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened yields no logs rather than an error.
  if (!dir) return {};
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat facts {};
    // lstat keeps symbolic links out, so only regular files are read.
    if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) continue;
    if (facts.st_mtime < now - kReportLogSeconds) continue;
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    const auto size = static_cast<std::size_t>(facts.st_size);
    // Only the tail is kept: a 5000-byte file with cap 1000 is read from offset 4000.
    if (size > cap) file.seekg(static_cast<std::streamoff>(size - cap));
    std::string text(std::min(size, cap), '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Trimmed to what was actually read, in case the file shrank after lstat.
    text.resize(static_cast<std::size_t>(file.gcount()));
    found.push_back({facts.st_mtime, {name, std::move(text)}});
  }
  ::closedir(dir);
  // Oldest first by modification time, with the name breaking ties so the order does not depend on
  // readdir.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.time != b.time ? a.time < b.time : a.log.name < b.log.name;
  });
  std::vector<LogText> logs;
  for (Found& f : found) logs.push_back(std::move(f.log));
  return logs;
}

// The stem carries the local date and minute in compact form; if the time cannot be formatted,
// LocalMinute gives the raw seconds instead.
std::string ReportFileStem(std::int64_t now) { return "zel-report-" + LocalMinute(now, "%Y%m%d-%H%M"); }

}  // namespace ui

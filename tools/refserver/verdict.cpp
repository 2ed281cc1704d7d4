/*
 * Scores uploaded results per engine type and folds a group's results into a GroupVerdict. Each
 * result scores from 0 to 100, and a result that is not ok() scores 0. qoe is the integer mean of
 * the scores. kpi holds mean key figures over the results that are ok, or the first error when
 * none are. comment is the rating word for qoe. Figures come from ResultFields' Number and Text.
 */
#include "refserver/verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace refserver {
namespace {

// 65536 bytes: smaller http results are treated as pages and scored only on time to first byte.
constexpr double kSmallDownload = 64 * 1024;

// The penalty base: 0 at or below the threshold, the excess above it otherwise.
double Above(double value, double threshold) { return std::max(0.0, value - threshold); }

// Floors before clamping, e.g. 87.9 gives 87 and -12 gives 0.
int Clamp(double score) { return static_cast<int>(std::clamp(std::floor(score), 0.0, 100.0)); }

// A figure that Number gives no value for counts as 0.
double Figure(const ResultFields& result, const char* key) { return result.Number(key).value_or(0); }

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The mean of `key` over the results that measured, shown with `format`.
std::string Mean(const std::vector<const ResultFields*>& measured, const char* key, const char* format) {
  double sum = 0;
  for (const ResultFields* result : measured) sum += Figure(*result, key);
  // With no measured results the mean is printed as 0 rather than dividing by zero.
  return Format(format, measured.empty() ? 0 : sum / static_cast<double>(measured.size()));
}

std::string KeyFigures(std::string_view type, const std::vector<const ResultFields*>& measured) {
  if (type == "ping") {
    return "丢包" + Mean(measured, "loss", "%.0f") + "% 时延" + Mean(measured, "delay_ms", "%.1f") + "毫秒 抖动" +
           Mean(measured, "jitter_ms", "%.1f") + "毫秒";
  }
  if (type == "http") {
    std::vector<const ResultFields*> downloads;
    for (const ResultFields* result : measured) {
      // Throughput is averaged only over downloads of at least 64 KiB, while first-byte time is
      // averaged over all measured results.
      if (Figure(*result, "bytes") >= kSmallDownload) downloads.push_back(result);
    }
    std::string text = "首字节" + Mean(measured, "ttfb_ms", "%.1f") + "毫秒";
    if (!downloads.empty()) {
      double kbps = 0;
      for (const ResultFields* result : downloads) kbps += Figure(*result, "throughput_kbps");
      // kbps/1000 gives Mbit/s, e.g. downloads of 8000 and 12000 kbps show "下载10.0Mbps".
      text = "下载" + Format("%.1f", kbps / 1000 / static_cast<double>(downloads.size())) + "Mbps " + text;
    }
    return text;
  }
  if (type == "dns") return "解析" + Mean(measured, "resolve_ms", "%.1f") + "毫秒";
  // For an unknown engine the line only counts the results that were ok.
  return "完成" + std::to_string(measured.size()) + "项";
}

}  // namespace

int TaskScore(std::string_view type, const ResultFields& result) {
  if (!result.ok()) return 0;
  if (type == "ping") {
    // A result that is ok but received no echo replies still scores 0.
    if (Figure(result, "received") <= 0) return 0;
    // E.g. loss 10, delay 40 ms, jitter 9 ms: 100 - 20 - 5 - 2 = 73.
    return Clamp(100 - 2 * Figure(result, "loss") - Above(Figure(result, "delay_ms"), 20) / 4 -
                 Above(Figure(result, "jitter_ms"), 5) / 2);
  }
  if (type == "http") {
    // E.g. a first byte at 600 ms costs (600 - 200) / 20 = 20 points.
    const double wait = Above(Figure(result, "ttfb_ms"), 200) / 20;
    if (Figure(result, "bytes") < kSmallDownload) return Clamp(100 - wait);
    const double mbps = Figure(result, "throughput_kbps") / 1000;
    // E.g. 10 Mbit/s gives 30 + 35 = 65 before the wait. The formula reaches 100 exactly at 20
    // Mbit/s, so the cap joins it without a jump.
    return Clamp((mbps >= 20 ? 100 : 30 + 3.5 * mbps) - wait);
  }
  // E.g. 50 ms gives 100 - 30 / 3 = 90.
  if (type == "dns") return Clamp(100 - Above(Figure(result, "resolve_ms"), 20) / 3);
  return 100;  // an engine this server does not know: it ran, that is all that can be said
}

GroupVerdict JudgeGroup(std::string_view type, const std::vector<ResultFields>& results) {
  GroupVerdict verdict;
  // No uploads at all: qoe stays 0 and success stays false.
  if (results.empty()) {
    verdict.kpi = "没有收到测试结果";
    verdict.comment = RatingWord(0);
    return verdict;
  }
  int sum = 0;
  std::vector<const ResultFields*> measured;
  std::string first_error;
  for (const ResultFields& result : results) {
    sum += TaskScore(type, result);
    if (result.ok()) {
      measured.push_back(&result);
    } else if (first_error.empty()) {
      // Only the first failing result's error is kept; a failed result without error text reports
      // that it could not be recognised.
      first_error = result.Text("error").empty() ? std::string("结果无法识别") : result.Text("error");
    }
  }
  // Integer division truncates, e.g. scores 90 and 85 give 87.
  verdict.qoe = sum / static_cast<int>(results.size());
  verdict.success = !measured.empty();
  if (measured.empty()) {
    verdict.kpi = "测试失败:" + first_error;
  } else {
    verdict.kpi = KeyFigures(type, measured);
    const std::size_t failed = results.size() - measured.size();
    // Failures are noted after the figures, so the line still shows that some tasks did not
    // measure.
    if (failed > 0) verdict.kpi += " (" + std::to_string(failed) + "项失败)";
  }
  verdict.comment = RatingWord(verdict.qoe);
  return verdict;
}

std::string RatingWord(int qoe) {
  // Score bands: 91 and up, 81 to 90, 71 to 80, 61 to 70, and the rest.
  if (qoe >= 91) return "优秀";
  if (qoe >= 81) return "良好";
  if (qoe >= 71) return "中等";
  if (qoe >= 61) return "一般";
  return "较差";
}

}  // namespace refserver

/*
 * Checks how uploaded results become scores. Result text is parsed from key=value lines by
 * ResultFields::Parse, then scored per task by its type. A group verdict averages the task scores
 * and turns the figures into a kpi text, and the score is then given a rating word.
 */
#include "refserver/verdict.h"

#include <gtest/gtest.h>

namespace refserver {
namespace {

ResultFields Fields(const std::string& text) { return ResultFields::Parse(text); }

TEST(TaskScore, FromTheMeasuredFigures) {
  struct Case {
    const char* type;
    const char* result;
    int score;
  };
  // Worked numbers: loss 10 costs 20 points, giving 80. Delay 60 is 40 ms over 20 and costs 10,
  // giving 90. Jitter 25 is 20 over 5, also 90. Loss 50 with delay 420 falls below zero and is
  // held at 0. Dns at 50 ms is 30 ms over 20, ten points off. The two http pages with equal speed
  // and wait score 27 and 90, because below 65536 bytes only the wait counts.
  const Case cases[] = {
      // ping: 2 points per percent of loss, a quarter point per ms above 20, half a point per ms of jitter above 5
      {"ping", "status=ok\nreceived=10\nloss=0\ndelay_ms=0.2\njitter_ms=0.1", 100},
      {"ping", "status=ok\nreceived=10\nloss=0\ndelay_ms=20\njitter_ms=5", 100},
      {"ping", "status=ok\nreceived=9\nloss=10\ndelay_ms=20\njitter_ms=5", 80},
      {"ping", "status=ok\nreceived=10\nloss=0\ndelay_ms=60\njitter_ms=5", 90},
      {"ping", "status=ok\nreceived=10\nloss=0\ndelay_ms=20\njitter_ms=25", 90},
      {"ping", "status=ok\nreceived=5\nloss=50\ndelay_ms=420\njitter_ms=5", 0},
      {"ping", "status=ok\nreceived=0\nloss=100", 0},
      {"ping", "status=error\nerror=no ICMP socket", 0},
      // http: a download of 64 KiB or more by its speed, less for a slow first byte
      {"http", "status=ok\nbytes=4194304\nthroughput_kbps=20000\nttfb_ms=1", 100},
      {"http", "status=ok\nbytes=4194304\nthroughput_kbps=900000\nttfb_ms=1", 100},
      {"http", "status=ok\nbytes=4194304\nthroughput_kbps=10000\nttfb_ms=200", 65},
      {"http", "status=ok\nbytes=65536\nthroughput_kbps=2000\nttfb_ms=400", 27},
      {"http", "status=ok\nbytes=65535\nthroughput_kbps=2000\nttfb_ms=400", 90},  // a page: only its wait counts
      {"http", "status=ok\nbytes=1200\nthroughput_kbps=10\nttfb_ms=3", 100},
      {"http", "status=error\nerror=refused\nbytes=4194304\nthroughput_kbps=90000", 0},
      // dns: full marks to 20 ms, a point less per 3 ms after
      {"dns", "status=ok\nresolve_ms=0.4", 100},
      {"dns", "status=ok\nresolve_ms=20", 100},
      {"dns", "status=ok\nresolve_ms=50", 90},
      {"dns", "status=ok\nresolve_ms=400", 0},
      {"dns", "status=error\nresolve_ms=1", 0},
      {"video", "status=ok", 100},
      {"video", "status=error", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TaskScore(c.type, Fields(c.result)), c.score) << c.type << ": " << c.result;
}

TEST(JudgeGroup, TheMeanOfTheTasksWithTheirFigures) {
  const GroupVerdict verdict = JudgeGroup(
      "ping", {Fields("status=ok\nreceived=10\nloss=0\ndelay_ms=2\njitter_ms=1"),
               Fields("status=ok\nreceived=9\nloss=10\ndelay_ms=60\njitter_ms=3")});
  EXPECT_TRUE(verdict.success);
  // The kpi shows each field's mean over the tasks: loss (0+10)/2=5, delay (2+60)/2=31.0 and
  // jitter (1+3)/2=2.0. The second task loses 20 for loss and 10 for delay, giving 70.
  EXPECT_EQ(verdict.qoe, 85);  // (100 + 70) / 2
  EXPECT_EQ(verdict.kpi, "丢包5% 时延31.0毫秒 抖动2.0毫秒");
  EXPECT_EQ(verdict.comment, "良好");
}

TEST(JudgeGroup, FailedTasksScoreZeroAndAreCounted) {
  const GroupVerdict some = JudgeGroup(
      "dns", {Fields("status=ok\nresolve_ms=1.5"), Fields("status=error\nerror=cannot resolve x")});
  EXPECT_TRUE(some.success);
  // The failed upload scores 0 and still counts in the mean, (100+0)/2=50, but the kpi figures
  // come from the successful one alone, followed by the failure count.
  EXPECT_EQ(some.qoe, 50);
  EXPECT_EQ(some.kpi, "解析1.5毫秒 (1项失败)");

  const GroupVerdict none = JudgeGroup("dns", {Fields("status=error\nerror=cannot resolve x"), Fields("junk")});
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.qoe, 0);
  // With no success, the kpi quotes the error text an upload gave. A lone upload with no fields
  // gets a fixed text instead, as below.
  EXPECT_EQ(none.kpi, "测试失败:cannot resolve x");
  EXPECT_EQ(none.comment, "较差");

  EXPECT_EQ(JudgeGroup("dns", {Fields("junk")}).kpi, "测试失败:结果无法识别");
}

TEST(JudgeGroup, DownloadSpeedComesFromTheLargeDownloadsOnly) {
  const GroupVerdict verdict = JudgeGroup(
      "http", {Fields("status=ok\nbytes=4194304\nthroughput_kbps=30000\nttfb_ms=2"),
               Fields("status=ok\nbytes=900\nthroughput_kbps=50\nttfb_ms=4")});
  EXPECT_EQ(verdict.qoe, 100);
  // 30000 kbps shows as 30.0 Mbps from the 4 MiB download alone. The 900-byte page still adds its
  // wait, so the first byte is (2+4)/2=3.0.
  EXPECT_EQ(verdict.kpi, "下载30.0Mbps 首字节3.0毫秒");
  EXPECT_EQ(JudgeGroup("http", {Fields("status=ok\nbytes=900\nttfb_ms=4")}).kpi, "首字节4.0毫秒");
}

TEST(JudgeGroup, NothingUploadedIsAFailedVerdictNotASilence) {
  const GroupVerdict verdict = JudgeGroup("ping", {});
  EXPECT_FALSE(verdict.success);
  EXPECT_EQ(verdict.qoe, 0);
  EXPECT_EQ(verdict.kpi, "没有收到测试结果");
}

TEST(RatingWord, MatchesTheClientsWords) {
  // Each word covers ten points including its upper bound, such as 91 to 100 and 81 to 90. A score
  // of 60 or less gets the lowest word.
  const std::pair<int, const char*> cases[] = {{100, "优秀"}, {91, "优秀"}, {90, "良好"}, {81, "良好"}, {80, "中等"},
                                               {71, "中等"},  {70, "一般"}, {61, "一般"}, {60, "较差"}, {0, "较差"}};
  for (const auto& [qoe, word] : cases) EXPECT_EQ(RatingWord(qoe), word) << qoe;
}

}  // namespace
}  // namespace refserver

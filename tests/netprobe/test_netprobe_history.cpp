// netprobe history against a store the test fills with three days of records, read as the
// client's own history would be.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "history/history_store.h"
#include "netprobe/netprobe.h"
#include "support/scratch_dir.h"

namespace netprobe {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr std::int64_t kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
constexpr std::int64_t kHour = 3600;

// What a history run leaves: the exit code and the text of both streams.
struct Outcome {
  int code = 0;
  std::string out, err;
};

// Local times in the table read the same on every machine.
class NetprobeHistory : public ::testing::Test {
 protected:
  // Keeps any TZ so TearDown can put it back, then forces UTC so local times in tables match on
  // every machine; tzset makes the C time functions see the change.
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    if (zone != nullptr) saved_zone_ = zone;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Restores the saved zone, or removes TZ if it was unset, then calls tzset again so later tests
  // see the old zone.
  void TearDown() override {
    if (saved_zone_) {
      ::setenv("TZ", saved_zone_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // Every six hours for three days a segment test (the newest a minute ago), once a day a trace
  // and a rated run. The carrier's loss grows with age; every fourth test could not reach the
  // destination.
  std::string FillThreeDays() {
    // Opening at kNow creates the store file in the scratch folder, which History later reads
    // through --db.
    auto opened = history::HistoryStore::Open(folder().string(), kNow);
    EXPECT_TRUE(opened.store) << opened.error;
    for (int i = 0; i < 12; ++i) {
      history::SegmentRecord r;
      // Segment i is 6 i hours and a minute old: i = 0 is kNow - 60, and i = 3 is 18 hours and a
      // minute before kNow.
      r.time = kNow - 60 - i * 6 * kHour;
      r.campus = {0, 3, true};
      r.carrier = {i * 5, 12 + i, true};
      // i = 3, 7 and 11 leave the destination unmeasured; such a row gets empty destination
      // columns in the CSV.
      r.destination = i % 4 == 3 ? history::PointFigures{0, 0, false} : history::PointFigures{i * 5, 30 + i, true};
      r.blame = i == 0 ? "none" : "carrier";
      r.confidence = i == 1 ? "uncertain" : "certain";
      r.host_score = 90 - i;
      // Odd i have no signal (-1), which becomes null in JSON and an empty CSV field.
      r.wifi_signal = i % 2 == 0 ? 80 : -1;
      r.cpu_load = 10 + i;
      EXPECT_TRUE(opened.store->Append(r).ok());
    }
    // One trace and one rated run per day, two and three minutes old on the first day, so each
    // lands in the same window as that day's newest segment.
    for (int day = 0; day < 3; ++day) {
      EXPECT_TRUE(opened.store
                      ->Append(history::TraceRecord{kNow - 120 - day * 24 * kHour,
                                                    "portal.campus",
                                                    {{1, "10.1.0.1", 1}, {2, "*", -1}}})
                      .ok());
      EXPECT_TRUE(opened.store
                      ->Append(history::RunRecord{kNow - 180 - day * 24 * kHour,
                                                  "T-" + std::to_string(day),
                                                  "auto",
                                                  {{"7", "网络连通", 90}, {"8", "网页下载", 69}},
                                                  79})
                      .ok());
    }
    return file();
  }

  // Prepends the command and runs non-interactively with empty input and a clock fixed at kNow, so
  // every window counts back from kNow.
  Outcome History(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "history");
    std::istringstream in;
    std::ostringstream out, err;
    Outcome outcome;
    outcome.code = netprobe::Run(arguments, Console{in, out, err, false, [] { return kNow; }});
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  }

  fs::path folder() const { return scratch_.path() / "history"; }
  std::string file() const { return (folder() / history::kStoreFileName).string(); }

 private:
  ScratchDir scratch_;
  // Empty when TZ was unset, so TearDown can tell unset apart from set to an empty value.
  std::optional<std::string> saved_zone_;
};

TEST_F(NetprobeHistory, JsonHoldsTheWindowsRecordsOfEachKindOldestFirst) {
  const std::string db = FillThreeDays();
  struct Case {
    std::vector<std::string> window;
    std::size_t segments, traces, runs;
  };
  // 24h holds i = 0 to 3, since i = 4 is 24 h and 60 s old; 12h holds i = 0 and 1; 49h holds i = 0
  // to 8, as i = 8 is 48 h and 60 s old; 7d and 30d hold all 12. The third day's trace, 48 h and
  // 120 s old, still falls inside 49h.
  const Case cases[] = {
      {{}, 4, 1, 1},  // 24 hours unless told
      {{"--since", "24h"}, 4, 1, 1},
      {{"--since", "12h"}, 2, 1, 1},
      {{"--since", "7d"}, 12, 3, 3},
      {{"--since", "30d"}, 12, 3, 3},
      {{"--since", "49h"}, 9, 3, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.window;
    arguments.insert(arguments.end(), {"--json", "--db", db});
    const Outcome outcome = History(arguments);
    SCOPED_TRACE(outcome.out);
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const nlohmann::json answer = nlohmann::json::parse(outcome.out);
    ASSERT_EQ(answer["segments"].size(), c.segments);
    EXPECT_EQ(answer["traces"].size(), c.traces);
    EXPECT_EQ(answer["runs"].size(), c.runs);
    // Records lie 6 hours apart from kNow - 60, so the oldest one kept is kNow - 60 - (n - 1) * 6
    // h; for n = 4 that is 18 hours more.
    const std::int64_t oldest = kNow - 60 - static_cast<std::int64_t>(c.segments - 1) * 6 * kHour;
    EXPECT_EQ(answer["segments"].front()["time"], oldest);
    EXPECT_EQ(answer["segments"].back()["time"], kNow - 60);
  }

  // A point that was not measured has no figures, nor has a missing signal or a silent hop.
  const nlohmann::json day = nlohmann::json::parse(History({"--json", "--db", db}).out);
  // In the default window the oldest segment is i = 3, whose destination was not measured and
  // whose signal is missing.
  EXPECT_EQ(day["segments"][0]["destination"], nlohmann::json::parse(R"({"loss":null,"delay":null,"measured":false})"));
  EXPECT_TRUE(day["segments"][0]["wifi_signal"].is_null());

  // A one-hour window keeps only i = 0 with the first day's trace and run; times stay epoch
  // seconds in JSON.
  EXPECT_EQ(History({"--json", "--since", "1h", "--db", db}).out,
            R"({"segments":[{"time":1699999940,"campus":{"loss":0,"delay":3,"measured":true},)"
            R"("carrier":{"loss":0,"delay":12,"measured":true},"destination":{"loss":0,"delay":30,"measured":true},)"
            R"("blame":"none","confidence":"certain","host_score":90,"wifi_signal":80,"cpu_load":10}],)"
            R"("traces":[{"time":1699999880,"target":"portal.campus","hops":[{"ttl":1,"address":"10.1.0.1","delay_ms":1},)"
            R"({"ttl":2,"address":"*","delay_ms":null}]}],)"
            R"("runs":[{"time":1699999820,"test_id":"T-0","type":"auto","overall":79,)"
            R"("groups":[{"gid":"7","name":"网络连通","score":90},{"gid":"8","name":"网页下载","score":69}]}]})"
            "\n");
}

TEST_F(NetprobeHistory, CsvHasAHeaderAndASegmentTestPerRowInUtc) {
  const std::string db = FillThreeDays();
  // Rows run oldest first. The top row is i = 3: carrier 15 and 15 (3 * 5 and 12 + 3), no
  // destination or signal, host score 87 and cpu 13.
  const Outcome outcome = History({"--csv", "--db", db});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "time,campus_loss,campus_delay,carrier_loss,carrier_delay,destination_loss,destination_delay,"
            "blame,confidence,host_score,wifi_signal,cpu_load\n"
            "2023-11-14T04:12:20Z,0,3,15,15,,,carrier,certain,87,,13\n"
            "2023-11-14T10:12:20Z,0,3,10,14,10,32,carrier,certain,88,80,12\n"
            "2023-11-14T16:12:20Z,0,3,5,13,5,31,carrier,uncertain,89,,11\n"
            "2023-11-14T22:12:20Z,0,3,0,12,0,30,none,certain,90,80,10\n");
  EXPECT_EQ(outcome.err, "");
}

TEST_F(NetprobeHistory, TheTableShowsEachTestsPointsAndBlame) {
  const std::string db = FillThreeDays();
  // Twelve hours give a head, rows for i = 1 and i = 0, and a closing line counting the traces and
  // runs in the window.
  const Outcome outcome = History({"--since", "12h", "--db", db});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  std::istringstream lines(outcome.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u) << outcome.out;
  EXPECT_THAT(rows[0], MatchesRegex("time +campus +carrier +destination +blame +confidence"));
  EXPECT_THAT(rows[1], MatchesRegex("2023-11-14 16:12 +0% 3 ms +5% 13 ms +5% 31 ms +carrier +uncertain"));
  EXPECT_THAT(rows[2], MatchesRegex("2023-11-14 22:12 +0% 3 ms +0% 12 ms +0% 30 ms +none +certain"));
  EXPECT_EQ(rows[3], "also since then: 1 trace, 1 rated run (--json lists them)");

  const std::string day = History({"--db", db}).out;
  // The unmeasured destination of i = 3 shows as - in the table.
  EXPECT_THAT(day, HasSubstr("\n2023-11-14 04:12  0% 3 ms       15% 15 ms     -             carrier      certain\n"));
}

TEST_F(NetprobeHistory, AnEmptyStoreIsAnEmptyWindow) {
  // A store that opens but holds no records must read as an empty window in every format, not as
  // an error.
  ASSERT_TRUE(history::HistoryStore::Open(folder().string(), kNow).store);
  const Outcome json = History({"--json", "--db", file()});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "{\"segments\":[],\"traces\":[],\"runs\":[]}\n");
  const Outcome csv = History({"--csv", "--since", "30d", "--db", file()});
  EXPECT_EQ(csv.code, 0);
  EXPECT_EQ(csv.out,
            "time,campus_loss,campus_delay,carrier_loss,carrier_delay,destination_loss,destination_delay,"
            "blame,confidence,host_score,wifi_signal,cpu_load\n");
  const Outcome table = History({"--db", file()});
  EXPECT_EQ(table.code, 0);
  // With no segment test the table names where the window starts, 24 hours before kNow.
  EXPECT_EQ(table.out, "no segment test since 2023-11-13 22:13\n");
}

TEST_F(NetprobeHistory, AMissingOrDamagedFileExitsWithOneAndIsLeftAlone) {
  // A path whose folder does not exist.
  const fs::path missing = folder() / "none" / history::kStoreFileName;
  for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--json"}, {"--csv"}}) {
    std::vector<std::string> arguments = format;
    arguments.insert(arguments.end(), {"--db", missing.string()});
    const Outcome outcome = History(arguments);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "netprobe: no history at " + missing.string() + " (the client writes it once it has measured)\n");
  }
  // Reading must not create the folder or the store.
  EXPECT_FALSE(fs::exists(folder()));

  fs::create_directories(folder());
  // 3000 bytes that are no database.
  const std::string garbage(3000, 'x');
  std::ofstream(file(), std::ios::binary) << garbage;
  const Outcome damaged = History({"--json", "--db", file()});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_EQ(damaged.out, "");
  EXPECT_THAT(damaged.err, HasSubstr("not a database"));
  // The damaged file must stay byte for byte, and no other file may appear beside it.
  EXPECT_EQ(ReadFile(file()), garbage);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

// WindowSeconds takes a positive whole number without a leading zero followed by h or d, up to 90
// days, where 2160h equals 90d. A zero, a sign, a fraction, a missing number or unit, another
// unit, an empty text or an oversized number give nullopt.
TEST(NetprobeHistoryWindow, HoursOrDaysUpToNinetyDays) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"24h", 24 * kHour}, {"7d", 7 * 24 * kHour}, {"30d", 30 * 24 * kHour}, {"1h", kHour},
      {"90d", 90 * 24 * kHour}, {"2160h", 2160 * kHour}, {"91d", std::nullopt}, {"2161h", std::nullopt},
      {"0h", std::nullopt}, {"07d", std::nullopt}, {"d", std::nullopt}, {"24", std::nullopt},
      {"3w", std::nullopt}, {"-1d", std::nullopt}, {"1.5d", std::nullopt}, {"99999d", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowSeconds(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace netprobe

#pragma once
// What the history keeps of each test, as plain figures and words: a segment test's three points
// and where its trouble starts, a trace's hops, a rated run's verdicts. Times are unix seconds of
// when the test ended.
#include <cstdint>
#include <string>
#include <vector>

namespace history {

// A point's figures end to end from the PC.
struct PointFigures {
  std::int32_t loss = 0;   // percent
  std::int32_t delay = 0;  // milliseconds
  bool measured = true;    // false: the point had no address, so its figures say nothing
  bool operator==(const PointFigures&) const = default;
};

struct SegmentRecord {
  std::int64_t time = 0;
  PointFigures campus;       // the campus exit
  PointFigures carrier;      // the carrier's resolver
  PointFigures destination;  // the diagnosis destination
  std::string blame = "none";          // "campus", "carrier", "destination" or "none"
  std::string confidence = "certain";  // "certain" or "uncertain"
  std::int32_t host_score = 0;         // the host check's, 0 to 100
  std::int32_t wifi_signal = -1;       // 0 to 100; -1: no Wi-Fi, or not known
  std::int32_t cpu_load = 0;           // percent
  bool operator==(const SegmentRecord&) const = default;
};

struct TraceHop {
  std::int32_t ttl = 0;
  std::string address;         // "*": no answer
  std::int32_t delay_ms = -1;  // -1: no answer
  bool operator==(const TraceHop&) const = default;
};

struct TraceRecord {
  std::int64_t time = 0;
  std::string target;  // the host the user typed
  std::vector<TraceHop> hops;
  bool operator==(const TraceRecord&) const = default;
};

// The server's verdict on one task group; the words for a score are the window's to choose.
struct GroupScore {
  std::string gid;
  std::string name;  // the group's alias in the task list
  std::int32_t score = 0;
  bool operator==(const GroupScore&) const = default;
};

struct RunRecord {
  std::int64_t time = 0;
  std::string test_id;
  std::string type;  // "auto", "simple", "advance" or "diy"
  std::vector<GroupScore> groups;
  std::int32_t overall = 0;
  bool operator==(const RunRecord&) const = default;
};

}  // namespace history

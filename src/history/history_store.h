#pragma once
// The client's history: one SQLite file, history.sqlite, in a folder of the user's own, in WAL
// mode so that a reader (netprobe, the history window) never waits for the writer nor the
// writer for it. One thread uses a store at a time.
//
// A file that is no database or fails its integrity check on a writer's open is renamed aside
// (history.sqlite.damaged-<unix time>; the newest kDamagedKept stay) and a new one started, with
// a warning for the caller's log. Nothing here throws: every failure is a returned status.
//
//   history::HistoryStore::Opened opened = history::HistoryStore::Open(folder, now);
//   if (!opened.warning.empty()) LOG_W("%s", opened.warning.c_str());
//   if (opened.store) opened.store->Append(record);

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/history_records.h"

struct sqlite3;

namespace history {

inline constexpr char kStoreFileName[] = "history.sqlite";
inline constexpr std::int64_t kKeptSeconds = 90 * 24 * 3600;  // Prune removes anything older
inline constexpr int kDamagedKept = 3;

struct Status {
  std::string error;  // empty: done
  bool ok() const { return error.empty(); }
};

template <class Record>
struct Records {
  std::vector<Record> records;  // oldest first
  std::string error;
  bool ok() const { return error.empty(); }
};

class HistoryStore {
 public:
  struct Opened {
    std::unique_ptr<HistoryStore> store;  // null when it could not be opened
    std::string error;                    // why not
    std::string warning;                  // a damaged file was moved aside
  };

  // For writing: makes the folder (0700) and the file (0600) when missing; `now` names a damaged
  // file's copy.
  static Opened Open(const std::string& folder, std::int64_t now);
  // For reading only: creates and changes nothing; a missing or damaged file is an error.
  static Opened OpenReadOnly(const std::string& file);

  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  Status Append(const SegmentRecord& record);
  Status Append(const TraceRecord& record);
  Status Append(const RunRecord& record);

  // Records of `since` (unix seconds) and later.
  Records<SegmentRecord> ReadSegments(std::int64_t since) const;
  Records<TraceRecord> ReadTraces(std::int64_t since) const;
  Records<RunRecord> ReadRuns(std::int64_t since) const;

  // Removes every record older than kKeptSeconds before `now`.
  Status Prune(std::int64_t now);

  const std::string& path() const { return path_; }

 private:
  HistoryStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  Status Transaction(const std::function<Status()>& body);

  sqlite3* db_;
  std::string path_;
};

}  // namespace history

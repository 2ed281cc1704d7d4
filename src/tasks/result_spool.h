#pragma once
// Results the server has not confirmed yet, kept on disk so that an outage, an error answer or a
// killed client loses none. Every upload first becomes an entry: one file, written aside,
// flushed and renamed, so a file under its final name is whole. Only the server's 200 removes
// it; a failed attempt leaves it to be sent again, oldest first.
//
// Bounded: at most `max_entries` files and `max_bytes` in all, nothing older than `max_age`; the
// oldest go first, each with a W line naming its test. A file that does not read back (cut,
// unreadable) is moved aside into damaged/ with a W line and never retried. The folder is the
// user's own (0700) and every file 0600: an entry names the URL it goes to.
//
// Run threads add entries while the window thread takes, confirms and fails them; one lock
// guards the index, which holds everything but the bodies (they stay on disk), and it is never
// held while a body is written or read.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tasks {

// One upload as it went the first time.
struct SpoolEntry {
  std::string test_id;
  std::string gid;
  std::string tid;
  std::string url;   // the whole upload URL
  std::string body;  // the whole request body
};

struct SpoolLimits {
  std::size_t max_entries = 1000;
  std::uint64_t max_bytes = std::uint64_t{64} << 20;  // of entry files in all
  std::chrono::seconds max_age{7 * 24 * 3600};
};

// An entry as the index holds it: everything but its body.
struct SpooledResult {
  std::string name;  // the file's; names sort by age
  std::string test_id;
  std::string gid;
  std::string tid;
  std::string url;
  std::int64_t written = 0;  // seconds since the epoch
  int attempts = 0;          // failed ones
  std::uint64_t size = 0;    // of the file
  bool on_its_way = false;   // an attempt is in flight
  bool fresh = false;        // added by this process and not yet answered
};

class ResultSpool {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit ResultSpool(std::filesystem::path folder, SpoolLimits limits = {},
                       Clock now = &std::chrono::system_clock::now);

  // Takes in what an earlier process left: the rest of an interrupted write is removed, a
  // damaged entry moved aside, and the bounds applied.
  void Load();

  // Keeps an upload about to go; its entry's name, marked on its way. Nothing when it could not
  // be kept (logged): larger than the whole spool, or the disk refused it.
  std::optional<std::string> Add(const SpoolEntry& entry);
  // The server answered 200: the entry goes.
  void Delivered(const std::string& name);
  // The attempt failed: the entry waits again, with one failed attempt more.
  void Failed(const std::string& name);

  // The oldest entry not on its way, now marked on its way; nothing when none waits.
  std::optional<SpooledResult> TakeOldest();
  // The body of a taken entry, read from disk (a thread other than the window's may do it);
  // nothing when the entry is gone or damaged (then it is moved aside and dropped).
  std::optional<std::string> ReadBody(const std::string& name);

  // Entries the user is told of: all but fresh uploads still on their first way.
  std::size_t Waiting() const;
  // Entries of one test, on their way or not; and those on their way.
  std::size_t KeptOf(const std::string& test_id) const;
  std::size_t OnItsWayOf(const std::string& test_id) const;
  // The groups of a test that have entries, in the order of their oldest.
  std::vector<std::string> GroupsOf(const std::string& test_id) const;
  std::vector<SpooledResult> Entries() const;

  const std::filesystem::path& folder() const { return folder_; }
  static constexpr const char* kDamagedFolder = "damaged";

 private:
  std::int64_t Now() const;
  std::string NewName();
  std::filesystem::path PathOf(const std::string& name) const { return folder_ / name; }
  // Index entries that must go to let `entries` more and `bytes` more in; taken out of the index.
  std::vector<SpooledResult> PruneLocked(std::size_t entries, std::uint64_t bytes);
  std::vector<SpooledResult>::iterator EraseLocked(std::vector<SpooledResult>::iterator entry);
  void MoveAside(const std::string& name, const std::string& why) const;

  const std::filesystem::path folder_;
  const SpoolLimits limits_;
  const Clock now_;
  std::atomic<std::uint32_t> sequence_{0};
  mutable std::mutex lock_;
  std::vector<SpooledResult> index_;  // oldest first
  std::uint64_t bytes_ = 0;
};

}  // namespace tasks

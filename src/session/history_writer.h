#pragma once
// The history's writer: a thread of its own opens the store (moving a damaged file aside),
// prunes it, and appends what the session hands over, so the window thread never waits for the
// disk. What waits is bounded: with `capacity` jobs waiting, the oldest goes, with a W line.
// Failures become W lines and the client carries on without the record.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "history/history_store.h"

namespace session {

inline constexpr std::size_t kHistoryQueueCapacity = 256;

class HistoryWriter {
 public:
  // Opens the store in `folder` and prunes it, on the writer's thread. `clock` gives unix
  // seconds (what is old, a damaged copy's name); `before_job` runs on the writer's thread
  // before each job, for tests to hold it there.
  HistoryWriter(std::string folder, std::function<std::int64_t()> clock,
                std::size_t capacity = kHistoryQueueCapacity, std::function<void()> before_job = {});
  // Writes what waits, then ends the thread.
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  void Append(history::SegmentRecord record) { Push(std::move(record)); }
  void Append(history::TraceRecord record) { Push(std::move(record)); }
  void Append(history::RunRecord record) { Push(std::move(record)); }
  // Removes what is older than the store keeps; a store that would not open is tried again.
  void Prune() { Push(PruneOrder{}); }

  // Returns once the store was tried and every job handed over so far is done.
  void WaitIdle();

 private:
  struct PruneOrder {};
  using Job = std::variant<history::SegmentRecord, history::TraceRecord, history::RunRecord, PruneOrder>;

  void Push(Job job);
  void Work();
  void OpenStore();
  void Do(const Job& job);

  const std::string folder_;
  const std::function<std::int64_t()> clock_;
  const std::size_t capacity_;
  const std::function<void()> before_job_;
  std::unique_ptr<history::HistoryStore> store_;  // the writer's thread alone touches it
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  bool opened_ = false;  // the first open was tried
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace session

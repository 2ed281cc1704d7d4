/*
 * Runs one background thread that opens and prunes the history store and then carries out queued
 * jobs one at a time. Push adds a job under lock_ and wakes the thread through wake_. Work signals
 * idle_ each time the queue empties, and WaitIdle waits for that signal together with opened_ and
 * busy_. The store is touched only on that thread, after the lock is released. If the thread
 * cannot start, every public call returns at once and the destructor has nothing to join.
 */
#include "session/history_writer.h"

#include <optional>
#include <system_error>

#include "util/simple_log.h"

namespace session {
namespace {

// Merges several lambdas into one visitor so std::visit picks the handler for each alternative;
// the deduction guide below lets it be built from lambdas whose types have no names.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

HistoryWriter::HistoryWriter(std::string folder, std::function<std::int64_t()> clock, std::size_t capacity,
                             std::function<void()> before_job)
    : folder_(std::move(folder)), clock_(std::move(clock)), capacity_(capacity), before_job_(std::move(before_job)) {
  try {
    // The thread starts in the body, after every member is initialized, so Work never sees an
    // unconstructed field; the destructor joins it before any member is destroyed.
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error& error) {
    LOG_W("history: no thread to write it (%s); nothing is kept", error.what());
  }
}

HistoryWriter::~HistoryWriter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The flag is set under the lock so Work's wait predicate cannot miss it; Work still drains
    // the waiting jobs before it returns.
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void HistoryWriter::Push(Job job) {
  if (!thread_.joinable()) return;
  std::optional<Job> dropped;
  std::size_t waiting = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Drops the oldest job: with a capacity of 256 and 256 jobs waiting, the front leaves and the
    // new job joins, so the warning reports 256.
    if (jobs_.size() >= capacity_) {
      dropped = std::move(jobs_.front());
      jobs_.pop_front();
    }
    jobs_.push_back(std::move(job));
    waiting = jobs_.size();
  }
  wake_.notify_one();
  // The dropped job is described only after the lock is released, so building the warning never
  // holds up the writer thread.
  if (!dropped) return;
  const std::string what =
      std::visit(Overloaded{[](const history::SegmentRecord& r) { return "a segment test of " + std::to_string(r.time); },
                            [](const history::TraceRecord& r) { return "a trace of " + std::to_string(r.time); },
                            [](const history::RunRecord& r) { return "run " + r.test_id; },
                            [](const PruneOrder&) { return std::string("a prune"); }},
                 *dropped);
  LOG_W("history: %zu jobs wait for the disk; the oldest, %s, is dropped", waiting, what.c_str());
}

void HistoryWriter::WaitIdle() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> guard(lock_);
  // opened_ makes an early caller wait for the first open; busy_ covers a job already taken off
  // the queue but not yet written.
  idle_.wait(guard, [this] { return opened_ && jobs_.empty() && !busy_; });
}

void HistoryWriter::Work() {
  OpenStore();
  std::unique_lock<std::mutex> guard(lock_);
  opened_ = true;
  for (;;) {
    if (jobs_.empty()) idle_.notify_all();
    wake_.wait(guard, [this] { return !jobs_.empty() || stopping_; });
    // The queue is empty here only when stopping_ woke the thread.
    if (jobs_.empty()) return;  // stopping, and everything is written
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // The lock is released during the job so Push never waits on disk work.
    guard.unlock();
    if (before_job_) before_job_();
    Do(job);
    guard.lock();
    busy_ = false;
  }
}

void HistoryWriter::OpenStore() {
  history::HistoryStore::Opened opened = history::HistoryStore::Open(folder_, clock_());
  if (!opened.warning.empty()) LOG_W("history: %s", opened.warning.c_str());
  if (!opened.store) {
    // store_ stays null, so Do drops records, and the next PruneOrder tries the open again instead
    // of pruning.
    LOG_W("history: %s; nothing is kept until the next day's try", opened.error.c_str());
    return;
  }
  store_ = std::move(opened.store);
  if (const history::Status pruned = store_->Prune(clock_()); !pruned.ok()) {
    LOG_W("history: %s", pruned.error.c_str());
  }
}

void HistoryWriter::Do(const Job& job) {
  if (std::holds_alternative<PruneOrder>(job)) {
    if (!store_) return OpenStore();
    if (const history::Status pruned = store_->Prune(clock_()); !pruned.ok()) {
      LOG_W("history: %s", pruned.error.c_str());
    }
    return;
  }
  if (!store_) return;
  const history::Status written = std::visit(
      Overloaded{[](const PruneOrder&) { return history::Status{}; },
                 [this](const auto& record) { return store_->Append(record); }},
      job);
  if (!written.ok()) LOG_W("history: %s", written.error.c_str());
}

}  // namespace session

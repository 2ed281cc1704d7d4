/*
 * A message loop run on one thread and reached from others through WindowHandles, which post a
 * message or closure, or send a message and block for the handler's answer, through a shared
 * Mailbox guarded by one mutex. Each turn of the loop checks its done condition and quit,
 * dispatches one queued entry, otherwise fires the earliest due timer, otherwise calls
 * WaitForWork, which a backend overrides. Handles hold the Mailbox weakly, so once the loop and
 * its Mailbox are gone a post returns false. Timers belong to the loop itself and are not guarded
 * by the mutex.
 */
#include "loop/message_loop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace loop {

// The part of a loop that other threads reach through their handles. It may outlive the loop
// for as long as a handle holds it locked; once closed it takes nothing more.
struct Mailbox {
  // A queued entry: when `task` is set it runs in place of OnMessage.
  struct Entry {
    TargetId target = 0;
    Message message;
    std::function<void()> task;                          // a posted closure
    std::optional<std::promise<std::intptr_t>> answer;   // a sent message; dropping it releases the sender
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<TargetId, MessageHandler*> targets;
  std::deque<Entry> queue;
  TargetId next_target = 1;
  std::optional<int> quit;
  bool closed = false;
  // The thread that built the loop; a Send from it calls the handler directly, since queuing and
  // then waiting would block the loop on itself.
  const std::thread::id window_thread = std::this_thread::get_id();

  // Shared so Wake can call it after unlocking while ReplaceWake may swap it out.
  std::shared_ptr<const std::function<void()>> wake;
  int wakes_running = 0;
  std::condition_variable wakes_done;

  // Refuses entries for a closed mailbox or a detached target. `changed` wakes WaitForPost; Wake
  // reaches a backend that waits elsewhere.
  bool Enqueue(Entry entry) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (closed || !targets.contains(entry.target)) return false;
      queue.push_back(std::move(entry));
      changed.notify_one();
    }
    Wake();
    return true;
  }

  // Calls the backend's hook outside the lock; the count lets a replacement wait for us.
  void Wake() {
    std::shared_ptr<const std::function<void()>> hook;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (!wake) return;
      hook = wake;
      ++wakes_running;
    }
    (*hook)();
    std::lock_guard<std::mutex> guard(mutex);
    if (--wakes_running == 0) wakes_done.notify_all();
  }

  // Caller holds `lock`.
  void ReplaceWake(std::unique_lock<std::mutex>& lock, std::function<void()> hook) {
    // The wait releases the lock until no hook call is in flight, so a hook is never replaced or
    // dropped while it runs.
    wakes_done.wait(lock, [&] { return wakes_running == 0; });
    wake = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  }

  MessageHandler* Find(TargetId target) {
    std::lock_guard<std::mutex> guard(mutex);
    auto found = targets.find(target);
    return found == targets.end() ? nullptr : found->second;
  }
};

// False when the loop is gone, closed, or the target detached.
bool WindowHandle::Post(std::uint32_t id, std::uintptr_t w, std::intptr_t l) const {
  auto mailbox = mailbox_.lock();
  return mailbox && mailbox->Enqueue({target_, Message{id, w, l}, {}, {}});
}

bool WindowHandle::PostTask(std::function<void()> task) const {
  auto mailbox = mailbox_.lock();
  return mailbox && mailbox->Enqueue({target_, Message{}, std::move(task), {}});
}

std::intptr_t WindowHandle::Send(std::uint32_t id, std::uintptr_t w, std::intptr_t l) const {
  std::future<std::intptr_t> answer;
  {
    // Not held while waiting: the loop's end must be able to drop the queue and release us.
    auto mailbox = mailbox_.lock();
    if (!mailbox) return 0;
    if (std::this_thread::get_id() == mailbox->window_thread) {
      MessageHandler* handler = mailbox->Find(target_);
      return handler ? handler->OnMessage(Message{id, w, l}) : 0;
    }
    std::promise<std::intptr_t> promise;
    answer = promise.get_future();
    if (!mailbox->Enqueue({target_, Message{id, w, l}, {}, std::move(promise)})) return 0;
  }
  try {
    // An entry dropped by Detach or the destructor destroys its promise, which surfaces here as
    // future_error, so the sender gets 0 instead of blocking forever.
    return answer.get();
  } catch (const std::future_error&) {
    return 0;
  }
}

bool WindowHandle::Alive() const {
  auto mailbox = mailbox_.lock();
  if (!mailbox) return false;
  std::lock_guard<std::mutex> guard(mailbox->mutex);
  return !mailbox->closed && mailbox->targets.contains(target_);
}

MessageLoop::MessageLoop(std::function<TimePoint()> now)
    : now_(std::move(now)), mailbox_(std::make_shared<Mailbox>()) {}

MessageLoop::~MessageLoop() {
  // Declared before the lock, so it is destroyed after the lock is released.
  std::deque<Mailbox::Entry> dropped;  // releases waiting senders once the lock is gone
  std::unique_lock<std::mutex> lock(mailbox_->mutex);
  // Closing first makes every later Enqueue fail; the final ReplaceWake waits for running hooks so
  // none runs after the loop is gone.
  mailbox_->closed = true;
  mailbox_->targets.clear();
  dropped.swap(mailbox_->queue);
  mailbox_->ReplaceWake(lock, nullptr);
}

WindowHandle MessageLoop::Attach(MessageHandler& handler) {
  std::lock_guard<std::mutex> guard(mailbox_->mutex);
  // Ids count up from 1 and are never reused, so a stale handle cannot reach a later handler.
  TargetId target = mailbox_->next_target++;
  mailbox_->targets.emplace(target, &handler);
  return WindowHandle(mailbox_, target);
}

void MessageLoop::Detach(const WindowHandle& window) {
  std::deque<Mailbox::Entry> dropped;  // destroyed after the lock is released
  {
    std::lock_guard<std::mutex> guard(mailbox_->mutex);
    mailbox_->targets.erase(window.target());
    auto& queue = mailbox_->queue;
    // The kept entries keep their order, so the remaining posts are delivered as they came.
    auto kept = std::stable_partition(queue.begin(), queue.end(),
                                      [&](const Mailbox::Entry& entry) { return entry.target != window.target(); });
    std::move(kept, queue.end(), std::back_inserter(dropped));
    queue.erase(kept, queue.end());
  }
  // The target's timers go too, so none fires for a handler that has left.
  std::erase_if(timers_, [&](const Timer& timer) { return timer.target == window.target(); });
}

void MessageLoop::SetTimer(const WindowHandle& window, std::uint32_t timer_id, Duration period) {
  // At least one Duration unit, so `due` always lies after now; setting an existing timer restarts
  // it from now.
  period = std::max(period, Duration(1));
  TimePoint due = now_() + period;
  auto timer = FindTimer(window.target(), timer_id);
  if (timer == timers_.end()) {
    timers_.push_back(Timer{window.target(), timer_id, period, due, ++timer_order_});
  } else {
    *timer = Timer{window.target(), timer_id, period, due, ++timer_order_};
  }
}

void MessageLoop::KillTimer(const WindowHandle& window, std::uint32_t timer_id) {
  auto timer = FindTimer(window.target(), timer_id);
  if (timer != timers_.end()) timers_.erase(timer);
}

int MessageLoop::Run() {
  RunNested([] { return false; });
  std::lock_guard<std::mutex> guard(mailbox_->mutex);
  // Clears the quit code so Run can be called again; without a code it answers 0.
  return std::exchange(mailbox_->quit, std::nullopt).value_or(0);
}

// One entry or one timer per turn, posts before timers. A quit returns false and leaves `quit`
// set, so outer nested loops stop as well.
bool MessageLoop::RunNested(const std::function<bool()>& done) {
  for (;;) {
    if (done()) return true;
    if (Quitting()) return false;
    if (DispatchPosted()) continue;
    if (FireDueTimer(now_())) continue;
    WaitForWork();
  }
}

void MessageLoop::Quit(int code) {
  {
    std::lock_guard<std::mutex> guard(mailbox_->mutex);
    mailbox_->quit = code;
    mailbox_->changed.notify_all();
  }
  mailbox_->Wake();
}

bool MessageLoop::Quitting() const {
  std::lock_guard<std::mutex> guard(mailbox_->mutex);
  return mailbox_->quit.has_value();
}

void MessageLoop::SetWakeHook(std::function<void()> wake) {
  std::unique_lock<std::mutex> lock(mailbox_->mutex);
  mailbox_->ReplaceWake(lock, std::move(wake));
}

bool MessageLoop::DispatchPosted() {
  Mailbox::Entry entry;
  {
    std::lock_guard<std::mutex> guard(mailbox_->mutex);
    // The entry leaves the queue under the lock and is handled outside it, so the handler may post
    // or send again.
    if (mailbox_->queue.empty()) return false;
    entry = std::move(mailbox_->queue.front());
    mailbox_->queue.pop_front();
  }
  // Only the window thread detaches, so the handler found here stays valid while it runs.
  MessageHandler* handler = mailbox_->Find(entry.target);
  // The target detached after posting: the entry is dropped, and with it any promise, which
  // releases its sender with 0.
  if (handler == nullptr) return true;
  if (entry.task) {
    entry.task();
    return true;
  }
  std::intptr_t result = handler->OnMessage(entry.message);
  if (entry.answer) entry.answer->set_value(result);
  return true;
}

bool MessageLoop::FireDueTimer(TimePoint now) {
  auto earliest = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
    // Equal due times fall back to `order`, so the timer set or fired longest ago goes first.
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  if (earliest == timers_.end() || earliest->due > now) return false;
  Timer fired = *earliest;
  MessageHandler* handler = mailbox_->Find(fired.target);
  if (handler == nullptr) {
    timers_.erase(earliest);
    return true;
  }
  // A loop that fell behind fires once, not once for every period it missed.
  earliest->due = std::max(fired.due + fired.period, now);
  earliest->order = ++timer_order_;
  handler->OnTimer(fired.id);  // may set or kill timers, so nothing refers to timers_ after it
  return true;
}

std::optional<TimePoint> MessageLoop::NextTimerDue() const {
  // No timer gives nullopt, and WaitForPost then waits without a deadline.
  if (timers_.empty()) return std::nullopt;
  return std::min_element(timers_.begin(), timers_.end(),
                          [](const Timer& a, const Timer& b) { return a.due < b.due; })
      ->due;
}

// Returns on a post, a quit or the deadline, whichever comes first.
void MessageLoop::WaitForPost(std::optional<TimePoint> until) {
  std::unique_lock<std::mutex> lock(mailbox_->mutex);
  auto ready = [&] { return !mailbox_->queue.empty() || mailbox_->quit.has_value(); };
  if (until) {
    mailbox_->changed.wait_until(lock, *until, ready);
  } else {
    mailbox_->changed.wait(lock, ready);
  }
}

std::size_t MessageLoop::QueuedPosts() const {
  std::lock_guard<std::mutex> guard(mailbox_->mutex);
  return mailbox_->queue.size();
}

std::vector<MessageLoop::Timer>::iterator MessageLoop::FindTimer(TargetId target, std::uint32_t id) {
  return std::find_if(timers_.begin(), timers_.end(),
                      [&](const Timer& timer) { return timer.target == target && timer.id == id; });
}

}  // namespace loop

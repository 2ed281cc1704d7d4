#include "uikit/qt/qt_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/recording_window.h"

namespace uikit::qt {
namespace {

using namespace std::chrono_literals;
using testing_support::RecordingWindow;

// Counts how often the loop had to wait, so a busy loop shows as a large count.
class CountingQtLoop : public QtLoop {
 public:
  int waits = 0;

 protected:
  void WaitForWork() override {
    ++waits;
    QtLoop::WaitForWork();
  }
};

// A run that would hang on a missing wake-up ends at this timer instead; the assertions then
// see how long the loop slept, which is microseconds when the wake-up works.
constexpr auto kGiveUp = 20s;
void GiveUpAfter(loop::MessageLoop& loop, RecordingWindow& window) {
  window.on_timer = [&loop](std::uint32_t id) {
    if (id == 999) loop.Quit(-1);
  };
  loop.SetTimer(window.handle(), 999, kGiveUp);
}

TEST(QtLoop, PostsSendsAndQuitFromAnotherThreadWakeAnIdleLoop) {
  CountingQtLoop loop;
  RecordingWindow window(loop);
  GiveUpAfter(loop, window);
  std::atomic<std::intptr_t> answer = 0;
  const auto start = loop::Clock::now();
  std::thread other([&, handle = window.handle()] {
    handle.Post(1, 1);
    answer = handle.Send(2, 21);
    loop.Quit(3);
  });
  EXPECT_EQ(loop.Run(), 3);
  other.join();
  EXPECT_LT(loop::Clock::now() - start, kGiveUp / 2) << "the loop slept through a wake-up";
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(window.CountOf(1), 1u);
}

TEST(QtLoop, TimersFireInOrderAndTheLoopSleepsBetweenThem) {
  CountingQtLoop loop;
  RecordingWindow window(loop);
  std::vector<std::uint32_t> fired;
  window.on_timer = [&](std::uint32_t id) {
    loop.KillTimer(window.handle(), id);
    fired.push_back(id);
    if (fired.size() == 3) loop.Quit(0);
  };
  loop.SetTimer(window.handle(), 3, 240ms);
  loop.SetTimer(window.handle(), 1, 80ms);
  loop.SetTimer(window.handle(), 2, 160ms);
  const auto start = loop::Clock::now();
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_THAT(fired, ::testing::ElementsAre(1, 2, 3));
  EXPECT_GE(loop::Clock::now() - start, 240ms);
  // A loop that polled would have waited thousands of times; one that sleeps until the next
  // timer waits about once per timer (Qt may hand over an event of its own now and then).
  EXPECT_LT(loop.waits, 30) << loop.waits;
}

TEST(QtLoop, PostsAndTimersFlowWhileANestedLoopRunsOverAQtDialog) {
  CountingQtLoop loop;
  RecordingWindow window(loop);
  QDialog dialog;
  dialog.show();
  bool timer_fired = false;
  window.on_timer = [&](std::uint32_t id) {
    loop.KillTimer(window.handle(), id);
    timer_fired = true;
  };
  loop.SetTimer(window.handle(), 5, 50ms);
  std::thread poster([handle = window.handle()] { handle.Post(7); });
  // The dialog closes through Qt's own event once both have arrived.
  window.on_message = [&](const loop::Message&) -> std::intptr_t {
    QTimer::singleShot(0, &dialog, [&] { dialog.hide(); });
    return 0;
  };
  const bool done = loop.RunNested([&] { return timer_fired && window.CountOf(7) == 1 && !dialog.isVisible(); });
  poster.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace uikit::qt

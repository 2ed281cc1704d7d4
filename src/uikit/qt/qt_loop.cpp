#include "uikit/qt/qt_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace uikit::qt {

namespace {

// An event whose only work is to end Qt's wait; the loop finds the post itself.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

QtLoop::QtLoop()
    : MessageLoop([] { return loop::Clock::now(); }), waker_(std::make_unique<QObject>()), timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject* waker = waker_.get();
  // Qt's posted events are thread-safe and are dropped with their receiver.
  SetWakeHook([waker] { QCoreApplication::postEvent(waker, new QEvent(kWakeEvent)); });
}

QtLoop::~QtLoop() { SetWakeHook(nullptr); }

void QtLoop::WaitForWork() {
  if (auto due = NextTimerDue()) {
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - loop::Clock::now());
    if (wait.count() <= 0) return;
    timer_->start(static_cast<int>(std::min<long long>(wait.count(), 24LL * 3600 * 1000)));
  } else {
    timer_->stop();
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace uikit::qt

/*
 * Owns the process's QApplication behind an Impl so callers never include Qt, and wraps a
 * QSocketNotifier so that a descriptor turning readable runs a given function from the event loop.
 * The watch lasts as long as the returned object, whose notifier member goes with it.
 */
#include "uikit/qt/qt_application.h"

#include <QApplication>
#include <QSocketNotifier>

namespace uikit::qt {

struct QtApplication::Impl {
  Impl(int& argc, char** argv) : application(argc, argv) {}
  QApplication application;
};

QtApplication::QtApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {
  QApplication::setQuitOnLastWindowClosed(false);  // windows come and go; the loop decides the end
}

QtApplication::~QtApplication() = default;

namespace {

class SocketWatch : public ReadableWatch {
 public:
  SocketWatch(int fd, std::function<void()> on_readable) : notifier_(fd, QSocketNotifier::Read) {
    // The function is moved into the lambda, so it lives as long as the connection to the
    // notifier.
    QObject::connect(&notifier_, &QSocketNotifier::activated, [on_readable = std::move(on_readable)] { on_readable(); });
  }

 private:
  QSocketNotifier notifier_;
};

}  // namespace

std::unique_ptr<ReadableWatch> WatchReadable(int fd, std::function<void()> on_readable) {
  return std::make_unique<SocketWatch>(fd, std::move(on_readable));
}

}  // namespace uikit::qt

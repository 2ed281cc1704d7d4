#pragma once
// The process's Qt application, so that the program's entry never includes Qt itself, and a
// watch on a descriptor that runs a function on the window thread whenever it turns readable.
#include <functional>
#include <memory>

namespace uikit::qt {

class QtApplication {
 public:
  // `argc` must outlive the application, as Qt keeps a reference to it.
  QtApplication(int& argc, char** argv);
  ~QtApplication();
  QtApplication(const QtApplication&) = delete;
  QtApplication& operator=(const QtApplication&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ReadableWatch {
 public:
  virtual ~ReadableWatch() = default;
};

// Watches `fd` until the returned object goes.
std::unique_ptr<ReadableWatch> WatchReadable(int fd, std::function<void()> on_readable);

}  // namespace uikit::qt

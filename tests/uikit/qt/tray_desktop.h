#pragma once
// A desktop of the test's own with a system tray: an Xvfb server on a free display number and
// trayer as the tray host. Both are children of the test process that end with it, even when
// it dies without unwinding; the destructor stops them and waits for them.

#include <sys/types.h>

#include <memory>
#include <string>

namespace uikit::qt::testing {

class TrayDesktop {
 public:
  // Null with `why` set when Xvfb or trayer is not installed or the server does not start.
  static std::unique_ptr<TrayDesktop> Start(std::string& why);
  ~TrayDesktop();
  TrayDesktop(const TrayDesktop&) = delete;
  TrayDesktop& operator=(const TrayDesktop&) = delete;

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  TrayDesktop() = default;

  std::string display_;
  pid_t server_ = -1;
  pid_t tray_host_ = -1;
};

// Why the tray tests cannot run here; empty when their desktop is up. Set by their main.
const std::string& TrayDesktopMissing();

}  // namespace uikit::qt::testing

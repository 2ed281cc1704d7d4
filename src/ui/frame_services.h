#pragma once
// What the main window needs of the machine and the deployment: the session's services, and
// what only the window uses (registration, the desktop's terminal, the login entry). Tests
// stand in for the parts a test cannot set up; the product takes ProductFrameServices as it is.
#include <functional>
#include <string>

#include "session/session_services.h"
#include "ui/registration.h"

namespace ui {

struct FrameServices : session::SessionServices {
  RegistrationParams registration;
  std::string terminal = "x-terminal-emulator";
  std::string search_path;  // PATH, where the terminal is looked for
  std::function<void()> register_autorun;
  std::string log_dir;                            // the client's logs, for the diagnosis report
  std::function<std::string()> download_folder;  // where the diagnosis report goes
};

FrameServices ProductFrameServices(const util::Deployment& deployment);

}  // namespace ui

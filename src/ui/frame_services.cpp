/*
 * Builds the product's FrameServices: the session's services come first, then the window's own
 * registration parameters, paths and callbacks. The config path is copied from the registration so
 * both use the same file.
 */
#include "ui/frame_services.h"

#include <cstdlib>

#include "util/paths.h"
#include "util/report_folder.h"
#include "util/system_facts.h"

namespace ui {

FrameServices ProductFrameServices(const util::Deployment& deployment) {
  FrameServices services;
  // Assigning through a base-class reference fills only the SessionServices part; every member
  // declared in FrameServices keeps its default until it is set below.
  static_cast<session::SessionServices&>(services) = session::ProductSessionServices(deployment);
  services.registration = ProductRegistrationParams(deployment);
  services.config_path = services.registration.config_path;
  const char* path = std::getenv("PATH");
  // When PATH is unset, a fixed list of system folders is used for finding the terminal.
  services.search_path = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  services.register_autorun = [] { util::RegisterAutorun(); };
  services.log_dir = util::CurrentLayout().log_dir;
  services.download_folder = [] { return util::DownloadFolder(); };
  return services;
}

}  // namespace ui

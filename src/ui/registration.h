#pragma once
// The client's identity comes from the web server: without a usable configuration file the
// client registers (a modal dialog sends the request and waits for the answer), and keeps
// trying until a configuration loads or the user gives up.
//
//   EnsureConfiguration   four loads per series, each preceded by a registration when the file
//                         is missing; then a Yes/No question whether to try again. No posts a
//                         quit request with code 0 and returns kQuit. A quit requested by
//                         anyone while the dialog or the question is up also returns kQuit,
//                         and that request (with its code) stands.
//   RunRegistration       the dialog, then the uninstall script with the uid of the new file,
//                         replaced as a whole and executable. A script that cannot be written
//                         (no bin folder) costs a W line in the log, nothing more.
//
// A configuration that carries the reserved uid counts as not registered and is removed first.
// The uid goes into the script escaped for the shell: the server's text never runs as code.
#include <functional>
#include <string>
#include <string_view>

#include "config/client_config.h"
#include "loop/message_loop.h"
#include "network/http_client.h"
#include "uikit/window_impl_base.h"
#include "util/deployment.h"

namespace ui {

inline constexpr std::string_view kReservedUid = "JBXM2R";

struct RegistrationParams {
  util::Deployment deployment;            // the registration endpoint's host and port
  std::string config_path;                // the layout's config.xml
  std::string uninstall_path;             // the layout's uninstall.sh
  std::function<std::string()> hardware_address;  // names this PC to the server
  network::HttpOptions http;              // the product leaves it as it is
  loop::Duration tick = std::chrono::milliseconds(2000);  // the dialog's dot timer
};

// The product's values: paths under the install root, the machine's hardware address.
RegistrationParams ProductRegistrationParams(const util::Deployment& deployment);

enum class ConfigurationOutcome { kReady, kQuit };

// `owner` is the main window: it owns the dialog and the question.
ConfigurationOutcome EnsureConfiguration(uikit::WindowImplBase& owner, config::ClientConfig& config,
                                         const RegistrationParams& params);

void RunRegistration(uikit::WindowImplBase& owner, const RegistrationParams& params);

// The one line of bin/uninstall.sh, without a line end.
std::string UninstallScriptLine(const util::Deployment& deployment, std::string_view uid);

}  // namespace ui

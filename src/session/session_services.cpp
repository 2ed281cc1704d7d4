#include "session/session_services.h"

#include "config/client_config.h"
#include "diag/host_check.h"
#include "tasks/push_command.h"
#include "util/paths.h"
#include "util/signed_package.h"
#include "util/system_facts.h"

namespace session {

SessionServices ProductSessionServices(const util::Deployment& deployment) {
  SessionServices services;
  services.deployment = deployment;
  services.executable_dir = util::ExecutableDir();
  services.update_package = util::UpdatePackageFile();
  services.config_path = config::ConfigFilePath();
  services.network_alive = [] { return util::IsNetworkAlive(); };
  services.network_connected = [] { return util::NetworkConnected(); };
  services.resolvable = [](const std::string& name) { return util::IsResolvable(name); };
  services.list_adapters = [] { return util::ListAdapters(); };
  services.host_check = [](std::string& advice) { return diag::HostCheck(advice); };
  services.uptime_ms = [] { return tasks::UptimeMilliseconds(); };
  services.runs.executable_dir = services.executable_dir;
  services.runs.upload_dir = util::InstallRoot() + "/upload";
  services.runs.turns = std::make_shared<tasks::EngineTurns>();
  services.segment.carrier_resolver = deployment.carrier_resolver;
  services.segment.default_destination = deployment.default_destination;
  return services;
}

}  // namespace session

/*
 * Builds the product's SessionServices from the deployment and the current install layout. Paths
 * come from the layout, and the network and host queries become lambdas that ask util and diag
 * afresh on each call. The run settings get one shared engine-turn table and a result spool under
 * the upload folder. The echo socket is opened here, once; if that fails the record keeps no probe
 * and the reason is logged.
 */
#include "session/session_services.h"

#include "config/client_config.h"
#include "diag/host_check.h"
#include "diag/icmp_echo.h"
#include "tasks/push_command.h"
#include "util/paths.h"
#include "util/signed_package.h"
#include "util/simple_log.h"
#include "util/system_facts.h"

namespace session {

SessionServices ProductSessionServices(const util::Deployment& deployment) {
  SessionServices services;
  services.deployment = deployment;
  const util::InstallLayout layout = util::CurrentLayout();
  services.executable_dir = layout.programs;
  services.package_managed = layout.system;
  // Only an install outside the system layout gets an update package path; a package-managed one
  // keeps it empty, which means no download.
  if (!layout.system) services.update_package = util::UpdatePackageFile();
  services.config_path = config::ConfigFilePath();
  services.history_dir = layout.history_dir;
  services.network_alive = [] { return util::IsNetworkAlive(); };
  services.network_connected = [] { return util::NetworkConnected(); };
  services.resolvable = [](const std::string& name) { return util::IsResolvable(name); };
  services.list_adapters = [] { return util::ListAdapters(); };
  services.host_check = [] { return diag::FindHostFacts(util::ListAdapters()); };
  services.uptime_ms = [] { return tasks::UptimeMilliseconds(); };
  services.runs.executable_dir = services.executable_dir;
  services.runs.upload_dir = layout.upload_dir;
  services.runs.turns = std::make_shared<tasks::EngineTurns>();
  services.runs.spool = std::make_shared<tasks::ResultSpool>(layout.upload_dir + "/spool");
  services.segment.carrier_resolver = deployment.carrier_resolver;
  services.segment.default_destination = deployment.default_destination;
  // One socket for the client's life: a capability from the program's file goes once it is open.
  std::string why;
  services.segment.probe = diag::EchoContext::Open(diag::EchoContext::Mode::kAny, &why);
  if (!services.segment.probe) LOG_W("%s; each test tries again", why.c_str());
  return services;
}

}  // namespace session

/*
 * Entry point of the updater: refuses to run when the current layout is a system one. Otherwise it
 * builds settings from the install root, the package file and the deployment's package keys, then
 * exits with RunUpdate's status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "update/updater.h"
#include "util/deployment.h"
#include "util/paths.h"
#include "util/process_end.h"
#include "util/signed_package.h"

int main(int argc, char** argv) {
  if (util::CurrentLayout().system) {
    std::cerr << "update: the package manager updates this installation\n";
    util::EndProcess(1);
  }
  update::UpdaterSettings settings{util::InstallRoot(), util::UpdatePackageFile()};
  settings.keys = util::TrustedPackageKeys(util::LoadDeployment());
  util::EndProcess(update::RunUpdate(std::vector<std::string>(argv + 1, argv + argc), settings, std::cout, std::cerr));
}

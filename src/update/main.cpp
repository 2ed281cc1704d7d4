#include <iostream>
#include <string>
#include <vector>

#include "update/updater.h"
#include "util/paths.h"
#include "util/process_end.h"

int main(int argc, char** argv) {
  const update::UpdaterSettings settings{util::InstallRoot(), util::TempDir() + "/zel.zip"};
  util::EndProcess(update::RunUpdate(std::vector<std::string>(argv + 1, argv + argc), settings, std::cout, std::cerr));
}

// The configuration file the web server writes at registration, read at every start.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "config/client_config.h"
#include "fuzz_check.h"
#include "scratch_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchTree tree;
  const std::string path = tree.root() + "/config.xml";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  config::ClientConfig loaded;
  const int status = config::LoadConfig(loaded, path);
  FUZZ_CHECK(status == 0 || status == -1);
  const std::string uid = config::ReadConfiguredUid(path);
  // Both read the same attribute of the same file.
  if (status == 0) FUZZ_CHECK(uid == loaded.account_uid);
  return 0;
}

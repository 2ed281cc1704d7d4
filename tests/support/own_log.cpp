#include "support/own_log.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/scratch_dir.h"
#include "util/paths.h"

namespace testing_support {

std::string ReadOwnLog() {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(util::ExecutableDir()) / "logs";
  const std::string suffix = "_" + std::to_string(getpid()) + ".log";
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().ends_with(suffix)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const fs::path& file : files) text += ReadFile(file);
  return text;
}

}  // namespace testing_support

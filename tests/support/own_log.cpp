/*
 * Collects log text for tests in two ways. ReadOwnLog reads the process-wide writer's files beside
 * the executable. OwnLog swaps in a writer aimed at its own scratch folder and reads from there.
 * Its destructor puts back the writer it replaced, so nested instances restore the right writer
 * only when they are destroyed in reverse order of creation.
 */
#include "support/own_log.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "util/paths.h"
#include "util/simple_log.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// The files in `folder` whose names end with `suffix`, read in name order.
std::string ReadLogFiles(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> files;
  std::error_code error;
  // A missing folder sets `error` and yields no entries, so the result is an empty string instead
  // of an exception.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().ends_with(suffix)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const fs::path& file : files) text += ReadFile(file);
  return text;
}

}  // namespace

std::string ReadOwnLog() {
  // The process id in the suffix leaves out log files that other processes wrote to the same
  // folder.
  return ReadLogFiles(fs::path(util::ExecutableDir()) / "logs", "_" + std::to_string(getpid()) + ".log");
}

OwnLog::OwnLog() {
  using util::log::SimpleLog;
  auto writer = std::make_shared<SimpleLog>(
      SimpleLog::Options{(dir_.path() / "logs").string() + "/", util::log::CurrentLocalTime, nullptr});
  // Exchange hands back the writer that was installed before, which the destructor reinstates.
  previous_ = SimpleLog::Exchange(std::move(writer));
}

OwnLog::~OwnLog() { util::log::SimpleLog::Exchange(std::move(previous_)); }

std::string OwnLog::Text() const { return ReadLogFiles(dir_.path() / "logs", ".log"); }

std::size_t OwnLog::Count(std::string_view part) const {
  const std::string text = Text();
  std::size_t count = 0;
  // With an empty `part`, find would match at the same spot forever, so the condition yields 0 for
  // it. Matches do not overlap: "aa" in "aaaa" counts 2.
  for (std::size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace testing_support

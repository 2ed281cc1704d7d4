#pragma once
// What this test process has written to its log.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "support/scratch_dir.h"

namespace util::log {
class SimpleLog;
}

namespace testing_support {

// Everything the process-wide writer has put in its files (logs/ beside the executable).
std::string ReadOwnLog();

// A writer of the test's own behind the LOG_ macros for as long as this lives, in a scratch
// folder: lines of earlier cases are never in it. Lines other threads write meanwhile are.
class OwnLog {
 public:
  OwnLog();
  ~OwnLog();
  OwnLog(const OwnLog&) = delete;
  OwnLog& operator=(const OwnLog&) = delete;

  // Every line written so far.
  std::string Text() const;
  // How often `part` occurs in them.
  std::size_t Count(std::string_view part) const;

 private:
  ScratchDir dir_;
  std::shared_ptr<util::log::SimpleLog> previous_;
};

}  // namespace testing_support

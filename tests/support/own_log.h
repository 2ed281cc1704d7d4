#pragma once
// What this test process has written to its log files so far (logs/ beside the executable).

#include <string>

namespace testing_support {

std::string ReadOwnLog();

}  // namespace testing_support

#include "util/process_end.h"

#include <cstdio>
#include <cstdlib>

#include "util/simple_log.h"

namespace util {

void EndProcess(int code) {
  log::SimpleLog::Current()->Flush();
  log::SimpleLog::instance().Flush();
  // Buffered output, such as a tool's report on a pipe, is lost to _Exit otherwise.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace util

#pragma once
// A FILE* that writes into memory, for code that takes a debug stream; Read gives what was
// written so far.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

struct DebugStream {
  DebugStream() = default;
  DebugStream(const DebugStream&) = delete;
  DebugStream& operator=(const DebugStream&) = delete;
  ~DebugStream() {
    if (file) std::fclose(file);
    std::free(text);
  }
  std::string Read() {
    std::fflush(file);
    return std::string(text, size);
  }

  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
};

}  // namespace testing_support

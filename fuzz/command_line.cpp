// Route commands from the task list, split into a program and its arguments without a shell.
// Arguments quoted by the same rules the splitter reads split back into themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "util/command_line.h"

namespace {

// One argument written so that the splitter reads it back unchanged.
std::string Quoted(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote double, and the quote itself takes one more.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');  // before the closing quote
  return quoted + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = fuzz::AsText(data, size);
  const std::vector<std::string> arguments = util::SplitCommandLine(line);
  std::size_t total = 0;
  for (const std::string& argument : arguments) total += argument.size();
  FUZZ_CHECK(total <= line.size());
  if (arguments.empty()) {
    FUZZ_CHECK(line.find_first_not_of(" \t") == std::string_view::npos);
    return 0;
  }

  std::string written = "program";
  for (std::size_t i = 1; i < arguments.size(); ++i) written += " " + Quoted(arguments[i]);
  std::vector<std::string> again = util::SplitCommandLine(written);
  FUZZ_CHECK(again.size() == arguments.size() && again.front() == "program");
  for (std::size_t i = 1; i < arguments.size(); ++i) FUZZ_CHECK(again[i] == arguments[i]);
  return 0;
}

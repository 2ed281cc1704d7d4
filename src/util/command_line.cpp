/*
 * Starts route commands without a shell. StartRouteCommand passes the text to SpawnRouteCommand.
 * That function splits the text with SplitCommandLine, accepts only a plain program name that is
 * an executable file in the routes folder, and hands the remaining entries to ChildProcess::Spawn.
 * The started child then goes to ReapInBackground. FindProgram is not called here; it resolves a
 * bare name against a program folder and then a PATH-style list.
 */
#include "util/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "util/simple_log.h"
#include "util/text.h"

namespace util {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: up to the closing quote, or to the first blank.
void TakeProgram(std::string_view& text, std::string& program) {
  std::size_t i = 0;
  bool quoted = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Quotes only switch grouping and are dropped, so "/opt/a b/run" x gives the program /opt/a
    // b/run; backslashes are kept as typed.
    if (c == '"') {
      quoted = !quoted;
    } else if (IsBlank(c) && !quoted) {
      break;
    } else {
      program += c;
    }
  }
  text.remove_prefix(i);
}

std::string TakeArgument(std::string_view& text) {
  std::string argument;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t slashes = 0;
    while (i < text.size() && text[i] == '\\') ++slashes, ++i;
    bool copy = true;
    if (i < text.size() && text[i] == '"') {
      // With an odd run, copy stays true and the halving below drops the escaping backslash: three
      // backslashes and a quote give one backslash and a literal quote.
      if (slashes % 2 == 0) {
        if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          ++i;  // "" inside quotes: one literal quote
        } else {
          copy = false;
          quoted = !quoted;
        }
      }
      slashes /= 2;
    }
    argument.append(slashes, '\\');
    // A run with no quote after it was never halved, so it stays whole even at the argument's end.
    if (i >= text.size() || (!quoted && IsBlank(text[i]))) break;
    if (copy) argument += text[i];
    ++i;
  }
  text.remove_prefix(i);
  return argument;
}

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  // S_ISREG keeps out folders, which pass X_OK when they are searchable.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program named without any folder, and not one of the folder names.
bool IsPlainName(std::string_view name) {
  // Backslash is refused too, so neither separator can take the name out of the routes folder.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> arguments;
  SkipBlanks(text);
  if (text.empty()) return arguments;
  arguments.emplace_back();
  TakeProgram(text, arguments.back());
  for (SkipBlanks(text); !text.empty(); SkipBlanks(text)) arguments.push_back(TakeArgument(text));
  return arguments;
}

std::string FindProgram(std::string_view name, std::string_view program_folder, std::string_view search_path) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) return std::string(name);
  if (!program_folder.empty()) {
    std::string candidate = std::string(program_folder) + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
  }
  for (;;) {
    std::size_t colon = search_path.find(':');
    std::string_view folder = search_path.substr(0, colon);
    // For search_path "/usr/bin::/bin" this tries /usr/bin/name, then ./name, then /bin/name; an
    // empty search_path tries ./name alone.
    std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    search_path.remove_prefix(colon + 1);
  }
}

ChildProcess SpawnRouteCommand(const std::string& command_line, const std::string& routes_folder,
                               std::error_code& error) {
  std::vector<std::string> arguments = SplitCommandLine(command_line);
  // A quoted empty program such as "" x splits into an empty first entry and is refused here.
  if (arguments.empty() || arguments.front().empty() || command_line.find('\0') != std::string::npos) {
    error = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  if (!IsPlainName(arguments.front()) || routes_folder.empty()) {
    error = std::make_error_code(std::errc::operation_not_permitted);
    return {};
  }
  const std::string program = routes_folder + "/" + arguments.front();
  if (!IsExecutableFile(program)) {
    error = std::make_error_code(std::errc::operation_not_permitted);
    return {};
  }
  arguments.erase(arguments.begin());
  return ChildProcess::Spawn(program, arguments, error);
}

void ReapInBackground(ChildProcess child) {
  // Shared, so that a thread that fails to start does not take the child down with it.
  auto waited = std::make_shared<ChildProcess>(std::move(child));
  try {
    // The thread holds the last reference, so once Wait sees the end, the ChildProcess destructor
    // reaps the child on that thread.
    std::thread([waited] { waited->Wait(ChildProcess::Clock::time_point::max()); }).detach();
  } catch (const std::system_error&) {
    // No thread to reap it: it stays a zombie until the client exits, which is harmless.
    waited->Release();
  }
}

bool StartRouteCommand(const std::string& command_line, const std::string& routes_folder) {
  std::error_code error;
  ChildProcess child = SpawnRouteCommand(command_line, routes_folder, error);
  // An empty or NUL-holding text returns invalid_argument and is logged by the second message, not
  // as a refusal.
  if (error == std::errc::operation_not_permitted) {
    LOG_W("route command refused, only a program of %s runs: \"%s\"", routes_folder.c_str(),
          EscapeControls(command_line).c_str());
    return false;
  }
  if (error) {
    LOG_W("cannot start route command \"%s\": %s", EscapeControls(command_line).c_str(), error.message().c_str());
    return false;
  }
  ReapInBackground(std::move(child));
  return true;
}

}  // namespace util

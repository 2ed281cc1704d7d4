#include "util/command_line.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace util {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: up to the closing quote, or to the first blank.
void TakeProgram(std::string_view& text, std::string& program) {
  std::size_t i = 0;
  bool quoted = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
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

std::optional<pid_t> SpawnCommandLine(const std::string& command_line) {
  std::vector<std::string> arguments = SplitCommandLine(command_line);
  if (arguments.empty() || arguments.front().empty()) return std::nullopt;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::nullopt;
  return pid;
}

bool StartCommandLine(const std::string& command_line) {
  std::optional<pid_t> pid = SpawnCommandLine(command_line);
  if (!pid) return false;
  try {
    std::thread([pid = *pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to reap it: it stays a zombie until the client exits, which is harmless.
  }
  return true;
}

}  // namespace util

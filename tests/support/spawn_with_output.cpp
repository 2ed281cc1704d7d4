/*
 * Starts a child process with posix_spawn. It first builds argv, then an environment in which the
 * spec's variables replace inherited ones of the same name. File actions rewire the three standard
 * descriptors and close every higher inherited descriptor. An optional working directory is also
 * applied.
 */
#include "support/spawn_with_output.h"

#include <fcntl.h>
#include <spawn.h>

#include <string_view>

extern char** environ;

namespace testing_support {

namespace {

// The pointers alias the strings in `words`, so that vector must stay alive and unchanged while
// they are used; the trailing null ends the list as exec-style calls expect.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

bool Overridden(std::string_view variable, const std::vector<std::string>& overrides) {
  // The name is compared together with its '=', so "PATH=" does not match "PATHX=…". A variable
  // with no '=' gets an empty name, because npos + 1 wraps to 0; an empty name matches any
  // override.
  const std::string_view name = variable.substr(0, variable.find('=') + 1);
  for (const auto& override : overrides) {
    if (std::string_view(override).starts_with(name)) return true;
  }
  return false;
}

}  // namespace

pid_t SpawnWithOutput(const SpawnSpec& spec) {
  std::vector<std::string> words = {spec.program};
  words.insert(words.end(), spec.arguments.begin(), spec.arguments.end());
  // Overrides come first, followed by the inherited variables they do not replace, so each name
  // appears once.
  std::vector<std::string> variables = spec.environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!Overridden(*variable, spec.environment)) variables.emplace_back(*variable);
  }
  std::vector<char*> argv = Pointers(words);
  std::vector<char*> envp = Pointers(variables);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, spec.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, spec.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The closefrom and addchdir actions are glibc extensions, marked by their _np suffix.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!spec.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.directory.c_str());
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, and any nonzero result becomes
  // -1; the program path is used as given, with no PATH search.
  if (::posix_spawn(&pid, spec.program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace testing_support

#pragma once
// Starts a program under test the way the tests watch it: standard input on /dev/null, its
// output and errors into files the test reads afterwards, none of the test's descriptors.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct SpawnSpec {
  std::string program;
  std::vector<std::string> arguments;
  std::string out;  // receives standard output
  std::string err;  // receives standard error
  std::vector<std::string> environment;  // "NAME=value" in place of the test's own of that name
  std::string directory;                 // empty: the test's own
};

// The child's process id, or -1 when it could not start.
pid_t SpawnWithOutput(const SpawnSpec& spec);

}  // namespace testing_support

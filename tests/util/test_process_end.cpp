#include "util/process_end.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/own_log.h"
#include "support/scratch_dir.h"
#include "util/simple_log.h"

namespace util {
namespace {

using ::testing::HasSubstr;
using testing_support::OwnLog;
using testing_support::ReadFile;
using testing_support::ScratchDir;

std::string g_marker;  // where an exit handler would leave its trace

void LeaveMarker() { std::ofstream(g_marker) << "a static destructor or exit handler ran"; }

TEST(EndProcess, LeavesWithTheCodeAfterTheLogAndBufferedOutputAndRunsNoExitHandler) {
  OwnLog log;
  ScratchDir dir;
  const std::string out = (dir.path() / "stdout.txt").string();
  g_marker = (dir.path() / "marker").string();
  std::fflush(nullptr);  // the child must not repeat what we buffered

  pid_t pid = fork();
  if (pid == 0) {
    int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    std::atexit(LeaveMarker);
    // A detached thread still logging, as the request and probe threads may be.
    std::thread([] {
      for (;;) LOG_D("still running");
    }).detach();
    LOG_I("last words before the end");
    std::printf("{\"report\": 1}");  // no line end: still in stdout's buffer
    EndProcess(7);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(log.Count("] last words before the end [test_process_end.cpp,"), 1u);
  EXPECT_EQ(ReadFile(out), "{\"report\": 1}");
  EXPECT_FALSE(std::filesystem::exists(g_marker));
}

}  // namespace
}  // namespace util

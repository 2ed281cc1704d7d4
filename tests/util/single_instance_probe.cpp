// A start of the client reduced to its single-instance guard, for tests with real processes.
//
//   single_instance_probe [--go] [--lock-limit-ms N]
//
// With --go it first reads descriptor 3 until end of file, so a test can release many probes
// at once; --lock-limit-ms shortens the wait for the claim lock. Then it claims the socket of
// its environment and prints one line:
//   "claimed <socket> cloexec=<0|1> nonblock=<0|1>"  then "heard <line>" for each later start,
//                                                     until its standard input ends (exit 0);
//   "asked"                                           another instance was asked to show (exit 0);
//   "failed <reason>"                                 (exit 2).

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/single_instance.h"

int main(int argc, char** argv) {
  bool go = false;
  std::chrono::milliseconds lock_limit = util::kClaimLockLimit;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--go") == 0) go = true;
    if (std::strcmp(argv[i], "--lock-limit-ms") == 0 && i + 1 < argc) {
      lock_limit = std::chrono::milliseconds(std::atoi(argv[++i]));
    }
  }
  if (go) {
    char byte;
    while (read(3, &byte, 1) > 0) {
    }
  }
  std::error_code error;
  std::string path = util::SingleInstanceSocketPath(error);
  if (path.empty()) {
    std::printf("failed %s\n", error.message().c_str());
    return 2;
  }
  util::SingleInstance instance;
  switch (util::SingleInstance::Claim(path, instance, error, lock_limit)) {
    case util::ClaimOutcome::kAskedToShow:
      std::printf("asked\n");
      return 0;
    case util::ClaimOutcome::kFailed:
      std::printf("failed %s\n", error.message().c_str());
      return 2;
    case util::ClaimOutcome::kClaimed:
      break;
  }
  int flags = fcntl(instance.fd(), F_GETFD);
  int status = fcntl(instance.fd(), F_GETFL);
  std::printf("claimed %s cloexec=%d nonblock=%d\n", path.c_str(), (flags & FD_CLOEXEC) != 0 ? 1 : 0,
              (status & O_NONBLOCK) != 0 ? 1 : 0);
  std::fflush(stdout);
  pollfd watched[2] = {{0, POLLIN, 0}, {instance.fd(), POLLIN, 0}};
  for (;;) {
    if (poll(watched, 2, -1) < 0) return 2;
    if (watched[0].revents != 0) {
      char byte;
      if (read(0, &byte, 1) <= 0) return 0;
    }
    if (watched[1].revents != 0) {
      while (auto line = instance.AcceptLine()) {
        std::printf("heard %s\n", line->c_str());
        std::fflush(stdout);
      }
    }
  }
}

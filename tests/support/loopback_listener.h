#pragma once
// A listening TCP socket on 127.0.0.1 at a port the kernel picks, for the stub servers.

namespace testing_support {

struct LoopbackListener {
  int fd = -1;
  int port = 0;
};

// Throws when the socket cannot be made.
LoopbackListener ListenOnLoopback();

}  // namespace testing_support

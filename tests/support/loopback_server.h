#pragma once
// The part every stub server shares: a TCP socket listening on 127.0.0.1 at a port the kernel
// picks, a thread that accepts every connection, and a thread per connection. Destroying it
// shuts every connection down, joins every thread and closes every socket, so the owner's
// records, declared before it, outlive everything that uses them. A server given a port takes
// that one (a restarted server listens where its predecessor did).

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

class LoopbackServer {
 public:
  // `accepted(index, fd)` runs on the accepting thread, `serve(index, fd)` then on the
  // connection's own; indexes count from 0 in the order connections were accepted.
  using Handler = std::function<void(std::size_t index, int fd)>;

  LoopbackServer(Handler accepted, Handler serve, int port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  bool stopping() const { return stopping_; }
  // Aborts connection `index` (the peer sees a reset) and closes its socket; its serve
  // handler must not use the descriptor afterwards.
  void Reset(std::size_t index);

 private:
  void Accept();

  Handler accepted_;
  Handler serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards fds_ and threads_
  std::vector<int> fds_;  // -1 once reset
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace testing_support

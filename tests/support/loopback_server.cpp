/*
 * Runs the shared loopback listener. The constructor binds and listens, then starts one accepting
 * thread. Each accepted descriptor gets its index in fds_. The accepted handler runs on the
 * accepting thread and serve runs on a new thread per connection. mutex_ orders the accepting loop
 * against Reset and the destructor. The destructor sets stopping_ and shuts every socket down so
 * that blocked calls return, then joins the threads before closing anything.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace testing_support {

LoopbackServer::LoopbackServer(Handler accepted, Handler serve, int port)
    : accepted_(std::move(accepted)), serve_(std::move(serve)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A port of 0 lets the kernel choose one, and getsockname below reads back which.
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // A successor on this port must not be kept out by connections that linger in TIME_WAIT;
  // accepted sockets take the option from their listener.
  const int reuse = 1;
  if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t length = sizeof address;
  // Any failing step closes the socket and throws before a thread exists, so nothing is left to
  // join.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts only after port_ is set.
  acceptor_ = std::thread([this] { Accept(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    for (int fd : fds_) {
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
  }
  ::shutdown(listener_, SHUT_RDWR);
  // Shutting the listener down makes the blocked accept4 fail, and the loop returns on seeing
  // stopping_. Joining it first means threads_ no longer grows while it is walked.
  acceptor_.join();
  for (std::thread& thread : threads_) thread.join();
  // Reset connections hold -1 and are skipped, so no descriptor is closed twice.
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
  ::close(listener_);
}

void LoopbackServer::Reset(std::size_t index) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An index out of range or already reset is ignored, so a second Reset does nothing.
  if (index >= fds_.size() || fds_[index] < 0) return;
  const linger abort{1, 0};  // closing then sends a reset instead of the orderly end
  ::setsockopt(fds_[index], SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fds_[index]);
  fds_[index] = -1;
}

void LoopbackServer::Accept() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // The lock is taken after accept4 returns, so a waiting accept never blocks Reset or the
    // destructor.
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      // EINTR and ECONNABORTED only retry. Any other error, or stopping, ends the loop.
      if (stopping_ || (errno != EINTR && errno != ECONNABORTED)) return;
      continue;
    }
    const std::size_t index = fds_.size();
    fds_.push_back(fd);
    // This runs under mutex_, so `accepted` must not call Reset; the lock is not recursive.
    accepted_(index, fd);
    threads_.emplace_back([this, index, fd] { serve_(index, fd); });
  }
}

}  // namespace testing_support

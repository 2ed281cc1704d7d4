/*
 * Keeps one record per connection that LoopbackServer accepts. The accept callback appends a
 * record, and the per-connection callback runs Serve, which reads until the stream ends, adding
 * bytes and counting line feeds. Test calls read these records, or send on and shut down the
 * stored descriptor, from the test's own thread; the mutex guards every access to connections_.
 * Serve indexes connections_ by the number LoopbackServer passes it, so that number must equal the
 * record's position.
 */
#include "support/stub_line_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace testing_support {

StubLineServer::StubLineServer(int port)
    : server_(
          [this](std::size_t, int fd) {
            std::lock_guard<std::mutex> guard(mutex_);
            // The record starts with its acceptance time and nothing received.
            connections_.push_back(Connection{fd, Clock::now(), {}, 0, false, std::nullopt});
          },
          [this](std::size_t index, int fd) { Serve(index, fd); }, port) {}

StubLineServer::~StubLineServer() = default;

std::string StubLineServer::Url() const { return "zel://127.0.0.1:" + port(); }

std::size_t StubLineServer::Connections() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return connections_.size();
}

std::string StubLineServer::Received(std::size_t index) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // A copy is taken under the lock; an index out of range gives an empty string, so a test can
  // poll before the client has connected.
  return index < connections_.size() ? connections_[index].received : std::string();
}

std::size_t StubLineServer::LineCount(std::size_t index) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return index < connections_.size() ? connections_[index].line_count : 0;
}

std::vector<std::string> StubLineServer::Lines(std::size_t index) const {
  const std::string received = Received(index);
  std::vector<std::string> lines;
  // A tail with no line feed yet is left out: "a\nb\nc" gives {"a", "b"}.
  for (std::size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(received.substr(start, end - start));
  }
  return lines;
}

bool StubLineServer::Send(std::size_t index, std::string_view bytes) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the descriptor is taken under the lock; the send runs without it, so Serve can keep
    // recording meanwhile.
    if (index >= connections_.size() || connections_[index].closed_here) return false;
    fd = connections_[index].fd;  // stays open until the destructor
  }
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a vanished peer into an error instead of SIGPIPE.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A zero or failed send ends with false; bytes already sent stay sent.
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

StubLineServer::Clock::time_point StubLineServer::Close(std::size_t index) {
  // The time is taken before the lock, so it comes before the shutdown.
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> guard(mutex_);
  if (index < connections_.size() && !connections_[index].closed_here) {
    // shutdown, not close, keeps the descriptor number valid for Send and Serve. Serve's recv then
    // returns 0, and closed_here keeps that end from being recorded as the client's.
    connections_[index].closed_here = true;
    ::shutdown(connections_[index].fd, SHUT_RDWR);
  }
  return now;
}

StubLineServer::Clock::time_point StubLineServer::AcceptedAt(std::size_t index) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return index < connections_.size() ? connections_[index].accepted_at : Clock::time_point{};
}

std::optional<StubLineServer::Clock::time_point> StubLineServer::ClosedByClientAt(std::size_t index) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return index < connections_.size() ? connections_[index].closed_by_client_at : std::nullopt;
}

void StubLineServer::Serve(std::size_t index, int fd) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // The time is taken before the lock, so waiting for the mutex does not delay the stamp.
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(mutex_);
    Connection& connection = connections_[index];
    if (got <= 0) {
      // An end this side caused is not the client's doing.
      if (!connection.closed_here && !server_.stopping()) connection.closed_by_client_at = now;
      return;
    }
    connection.received.append(buffer, static_cast<std::size_t>(got));
    // Only this chunk's feeds are counted, so a line split across reads counts once, when its feed
    // arrives.
    connection.line_count += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
  }
}

}  // namespace testing_support

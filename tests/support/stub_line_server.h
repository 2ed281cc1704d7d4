#pragma once
// A TCP server on 127.0.0.1 that a test drives by hand, for clients that keep a connection
// open and talk in lines. It accepts every connection and records what each one sends and
// when it began and ended; it sends or closes only when the test says so. Connections are
// numbered from 0 in the order they were accepted.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"

namespace testing_support {

class StubLineServer {
 public:
  using Clock = std::chrono::steady_clock;

  // Listens on `port` (0: one the kernel picks), so that a test can restart a server in place.
  explicit StubLineServer(int port = 0);
  ~StubLineServer();
  StubLineServer(const StubLineServer&) = delete;
  StubLineServer& operator=(const StubLineServer&) = delete;

  std::string port() const { return std::to_string(server_.port()); }
  // "zel://127.0.0.1:<port>"
  std::string Url() const;

  std::size_t Connections() const;
  // Everything connection `index` has sent so far, and how many line feeds that holds.
  std::string Received(std::size_t index) const;
  std::size_t LineCount(std::size_t index) const;
  // The complete lines it has sent so far, without their line feeds.
  std::vector<std::string> Lines(std::size_t index) const;

  // False when the connection is already closed.
  bool Send(std::size_t index, std::string_view bytes);
  // Closes the connection from this side; returns the moment just before it did.
  Clock::time_point Close(std::size_t index);

  Clock::time_point AcceptedAt(std::size_t index) const;
  // When this side saw the client close the connection; empty while it has not.
  std::optional<Clock::time_point> ClosedByClientAt(std::size_t index) const;

 private:
  struct Connection {
    int fd = -1;
    Clock::time_point accepted_at;
    std::string received;
    std::size_t line_count = 0;
    bool closed_here = false;
    std::optional<Clock::time_point> closed_by_client_at;
  };

  void Serve(std::size_t index, int fd);

  mutable std::mutex mutex_;
  std::vector<Connection> connections_;
  LoopbackServer server_;  // last: its threads end before the records above go
};

}  // namespace testing_support

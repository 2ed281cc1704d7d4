#pragma once
// A scripted TCP server on 127.0.0.1 for tests of the client's HTTP requests. Each connection
// is read up to the end of its head (and a body of Content-Length bytes, at full speed or paced),
// answered with the script's bytes, and then closed for writing or held open; everything the
// client sent on it is recorded.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"

namespace testing_support {

class StubServer {
 public:
  struct Reply {
    std::string bytes;         // sent as they stand
    std::size_t filler = 0;    // then this many 'x' bytes, in pieces
    bool close = true;         // false: hold the connection open until the server stops
    std::chrono::milliseconds filler_gap{0};  // pause before each filler piece but the first
    // Then each of these, once the client has read everything sent before it: a segment of
    // its own that the client meets in a read of its own.
    std::vector<std::string> after_read{};
    std::chrono::milliseconds drip{0};  // not 0: `bytes` go out one at a time, this far apart
    bool reset = false;  // at the end, once the client has read everything, abort the connection
  };
  using Script = std::function<Reply(const std::string& request)>;
  // How a request's body is read: `piece` bytes at a time, each after a pause of `gap`.
  struct Pace {
    std::size_t piece = 0;  // 0: as fast as it comes
    std::chrono::milliseconds gap{0};
  };

  explicit StubServer(Script script);
  StubServer(Script script, Pace pace);
  // Listens on `port` (0: one the kernel picks), so that a test can restart a server in place.
  StubServer(Script script, Pace pace, int port);
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  std::string port() const { return std::to_string(server_.port()); }
  // Connections accepted so far.
  std::size_t Accepted();
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(std::string_view path) const;
  // What the first `count` connections sent, in the order they were accepted, once each of
  // them has been closed by the client; empty if that does not happen within `limit`.
  std::vector<std::string> FinishedRequests(std::size_t count,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct Connection {
    std::string received;
    bool finished = false;
  };

  void Serve(std::size_t index, int fd);
  void Record(std::size_t index, const char* data, std::size_t size);

  Script script_;
  Pace pace_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;
  LoopbackServer server_;  // last: its threads end before the records above go
};

// An HTTP/1.0 answer with status 200 and `body`, without Content-Length.
std::string Ok(std::string_view body);

// Waits until every byte sent on `fd` (a connection to a client in this process) has been
// read by the client; false if that does not happen within `limit` or the client is gone.
bool AwaitReadByPeer(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The descriptors of this process's sockets that are connected to 127.0.0.1:`port`.
std::vector<int> SocketsConnectedTo(int port);

}  // namespace testing_support

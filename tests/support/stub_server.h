#pragma once
// A scripted TCP server on 127.0.0.1 for tests of the client's HTTP requests. Each connection
// is read up to the end of its head (and a body of Content-Length bytes), answered with the
// script's bytes, and then closed for writing or held open; everything the client sent on it
// is recorded.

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
  };
  using Script = std::function<Reply(const std::string& request)>;

  explicit StubServer(Script script);
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  std::string port() const { return std::to_string(server_.port()); }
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
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;
  LoopbackServer server_;  // last: its threads end before the records above go
};

// An HTTP/1.0 answer with status 200 and `body`, without Content-Length.
std::string Ok(std::string_view body);

}  // namespace testing_support

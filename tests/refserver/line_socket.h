#pragma once
// A bare TCP client of the reference server: lines as they come off the wire, from a loopback
// address of the test's choice (127.0.0.2 is another client to the server).

#include <optional>
#include <string>

namespace testing_support {

class LineSocket {
 public:
  explicit LineSocket(int port, const std::string& source = "127.0.0.1");
  ~LineSocket();
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  bool connected() const { return connected_; }
  int local_port() const;
  // All of `text`; with `may_be_cut`, as much as the server takes before it closes.
  void Send(const std::string& text, bool may_be_cut = false);
  // The next line without its line feed; empty when the server closed first, or after 30 s.
  std::optional<std::string> Line();

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

}  // namespace testing_support

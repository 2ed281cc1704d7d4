/*
 * Connects a TCP socket from a chosen loopback source address to a local port and reads
 * newline-delimited lines from it. The constructor binds before it connects and stores whether
 * both steps succeeded in connected_. Line keeps any bytes past the first line feed in buffer_, so
 * later calls return the following lines in order without reading again.
 */
#include "refserver/line_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace testing_support {

LineSocket::LineSocket(int port, const std::string& source) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding first sets the source address the server sees. If the bind or the connect fails,
  // connected_ stays false and the descriptor stays open until the destructor closes it.
  connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
               ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

LineSocket::~LineSocket() { ::close(fd_); }

int LineSocket::local_port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

void LineSocket::Send(const std::string& text, bool may_be_cut) {
  const ssize_t sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
  // With may_be_cut, a short count or -1 after the server has closed is accepted. MSG_NOSIGNAL
  // keeps a closed peer from raising SIGPIPE in the test process.
  if (!may_be_cut) {
    EXPECT_EQ(sent, static_cast<ssize_t>(text.size()));
  }
}

std::optional<std::string> LineSocket::Line() {
  const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    pollfd entry{fd_, POLLIN, 0};
    // Polls in 100 ms steps until the 30 s deadline. A poll error or the deadline ends the call
    // with nullopt, and bytes buffered without a line feed stay in buffer_ without being returned.
    if (std::chrono::steady_clock::now() > give_up_at || ::poll(&entry, 1, 100) < 0) return std::nullopt;
    if (entry.revents == 0) continue;
    char chunk[4096];
    const ssize_t size = ::recv(fd_, chunk, sizeof chunk, 0);
    // Zero means the server closed and a negative value is a receive error; either one ends the
    // wait.
    if (size <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(size));
  }
}

}  // namespace testing_support

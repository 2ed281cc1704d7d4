/*
 * Answers HTTP requests over loopback from a script. Each accepted connection gets a record. Serve
 * reads the head plus a Content-Length body, optionally in paced pieces, and passes the whole
 * request to the script. It then sends the reply bytes, any filler and the after-read segments,
 * and finally shuts down writing, resets the connection, or reads on until the client closes.
 * Every received byte is appended to the shared record under the mutex, and marking a connection
 * finished wakes FinishedRequests through the condition variable. AwaitReadByPeer combines the
 * kernel's unacknowledged send count with /proc/net/tcp to tell when a client in this process has
 * read the data.
 */
#include "support/stub_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace testing_support {
namespace {

// Filler goes out in pieces of this size, e.g. filler 150000 is sent as 65536, 65536 and 18928
// bytes.
constexpr std::size_t kPiece = 64 * 1024;

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    // An interrupted send is retried; zero or any other error ends with false.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Bytes the request still owes after its head: its Content-Length, if it has one.
std::size_t BodyLength(const std::string& head) {
  // The field must follow a CRLF, so it is never matched on the request line; the match is
  // case-sensitive, and a head without it has no body.
  constexpr std::string_view kField = "\r\nContent-Length: ";
  std::size_t at = head.find(kField);
  if (at == std::string::npos) return 0;
  // stoul stops at the first non-digit, here the CRLF after the value.
  return std::stoul(head.substr(at + kField.size()));
}

// /proc/net/tcp's spelling of an IPv4 address and port.
std::string ProcAddress(const sockaddr_in& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", address.sin_addr.s_addr, ntohs(address.sin_port));
  return text;
}

// Unread bytes in the receive queue of the socket from `local` to `remote`; empty if there is
// no such socket.
std::optional<unsigned long> ReceiveQueue(const std::string& local, const std::string& remote) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column titles
  while (std::getline(table, line)) {
    char own[32], peer[32];
    unsigned int state = 0;
    unsigned long send_queue = 0, receive_queue = 0;
    // The format skips the slot number, takes the local and remote addresses and the state, then
    // reads tx_queue:rx_queue in hex; only the row with exactly this local and remote pair
    // matches.
    if (std::sscanf(line.c_str(), " %*u: %31s %31s %x %lx:%lx", own, peer, &state, &send_queue, &receive_queue) == 5 &&
        local == own && remote == peer) {
      return receive_queue;
    }
  }
  return std::nullopt;
}

// Polls `done` until it holds or `limit` passes.
template <typename Done>
bool PollUntil(Done done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // The check repeats about once a millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

bool AwaitReadByPeer(int fd, std::chrono::milliseconds limit) {
  sockaddr_in own{}, peer{};
  socklen_t own_length = sizeof own, peer_length = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_length) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    return false;
  }
  // Acknowledged means in the client's receive queue; gone from there means read.
  auto acknowledged = [&] {
    int unacknowledged = 0;
    // SIOCOUTQ reports bytes sent on `fd` that the peer has not yet acknowledged.
    return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
  };
  bool gone = false;
  auto read = [&] {
    // The client's socket has the same pair with the roles swapped: its local address is our peer.
    std::optional<unsigned long> queue = ReceiveQueue(ProcAddress(peer), ProcAddress(own));
    gone = !queue;
    // A missing row stops the polling, but `gone` then makes the overall result false.
    return gone || *queue == 0;
  };
  // Acknowledgement is awaited first; before it, the bytes may not have reached the client's
  // queue, so an empty queue would prove nothing.
  return PollUntil(acknowledged, limit) && PollUntil(read, limit) && !gone;
}

std::vector<int> SocketsConnectedTo(int port) {
  std::vector<int> sockets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    // Every entry in /proc/self/fd is numeric; descriptors that are not connected sockets, such as
    // the directory's own, fail getpeername and are skipped.
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // The length and family checks admit only IPv4 peers before the address and port are compared.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && length == sizeof peer &&
        peer.sin_family == AF_INET && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(peer.sin_port) == port) {
      sockets.push_back(fd);
    }
  }
  return sockets;
}

// With no Content-Length, the client reads the body until the connection closes.
std::string Ok(std::string_view body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + std::string(body); }

StubServer::StubServer(Script script) : StubServer(std::move(script), Pace{}) {}

StubServer::StubServer(Script script, Pace pace) : StubServer(std::move(script), pace, 0) {}

StubServer::StubServer(Script script, Pace pace, int port)
    : script_(std::move(script)),
      pace_(pace),
      server_(
          [this](std::size_t, int) {
            std::lock_guard<std::mutex> guard(mutex_);
            // The new record has nothing received and is not finished.
            connections_.emplace_back();
          },
          [this](std::size_t index, int fd) { Serve(index, fd); }, port) {}

StubServer::~StubServer() = default;

std::string StubServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + port() + std::string(path);
}

std::size_t StubServer::Accepted() {
  std::lock_guard<std::mutex> guard(mutex_);
  return connections_.size();
}

std::vector<std::string> StubServer::FinishedRequests(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto finished = [&] {
    // Only the first `count` connections must be finished; later ones may still be open.
    if (connections_.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!connections_[i].finished) return false;
    }
    return true;
  };
  // The predicate is checked again after each notify and each spurious wakeup; on timeout the
  // result is an empty vector.
  if (!changed_.wait_for(lock, limit, finished)) return {};
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < count; ++i) requests.push_back(connections_[i].received);
  return requests;
}

void StubServer::Record(std::size_t index, const char* data, std::size_t size) {
  std::lock_guard<std::mutex> guard(mutex_);
  connections_[index].received.append(data, size);
}

void StubServer::Serve(std::size_t index, int fd) {
  std::string request;
  char buffer[16 * 1024];
  // `most` caps one read, so paced reading never takes more than the rest of the current piece.
  auto receive = [&](std::size_t most = sizeof buffer) -> bool {
    ssize_t got = ::recv(fd, buffer, std::min(most, sizeof buffer), 0);
    if (got <= 0) return false;
    request.append(buffer, static_cast<std::size_t>(got));
    Record(index, buffer, static_cast<std::size_t>(got));
    return true;
  };

  if (pace_.piece > 0) {
    // A small receive buffer, so that the pace reaches the client instead of the buffer.
    const int size = static_cast<int>(pace_.piece);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  // Reads until the blank line that ends the head; if the client closes earlier, `open` turns
  // false and the body is skipped.
  bool open = true;
  while (open && request.find("\r\n\r\n") == std::string::npos) open = receive();
  if (open) {
    // Bytes already read past the head count toward the body: a head ending at offset 100 gives
    // 104, and Content-Length 10 makes 114.
    const std::size_t wanted = request.find("\r\n\r\n") + 4 + BodyLength(request);
    for (std::size_t piece_end = request.size(); open && request.size() < wanted;) {
      // Once the current piece is fully read, this pauses and opens the next piece. With piece 4
      // and 104 bytes read, it sleeps first, then reads up to 108, sleeps, and so on.
      if (pace_.piece > 0 && request.size() >= piece_end) {
        std::this_thread::sleep_for(pace_.gap);
        piece_end = request.size() + pace_.piece;
      }
      open = receive(pace_.piece > 0 ? piece_end - request.size() : sizeof buffer);
    }
  }
  // The script sees everything read so far, including any bytes beyond `wanted` that arrived in
  // the same recv.
  Reply reply = script_(request);
  bool sent = true;
  if (reply.drip.count() > 0) {
    // One byte per send with a pause between sends; the loop stops early once the server is
    // stopping, so a long drip does not hold up shutdown.
    for (std::size_t at = 0; sent && at < reply.bytes.size() && !server_.stopping(); ++at) {
      if (at > 0) std::this_thread::sleep_for(reply.drip);
      sent = SendAll(fd, reply.bytes.data() + at, 1);
    }
  } else {
    sent = SendAll(fd, reply.bytes.data(), reply.bytes.size());
  }
  const std::string piece(kPiece, 'x');
  // `left < filler` is true only after the first piece, so the gap comes before every piece but
  // the first; once a send fails, the rest is skipped.
  for (std::size_t left = reply.filler; sent && left > 0; left -= std::min(left, kPiece)) {
    if (left < reply.filler) std::this_thread::sleep_for(reply.filler_gap);
    sent = SendAll(fd, piece.data(), std::min(left, kPiece));
  }
  for (const std::string& later : reply.after_read) {
    // Each segment waits until the client has read everything before it; after any failure the
    // later segments are not sent.
    sent = sent && AwaitReadByPeer(fd) && SendAll(fd, later.data(), later.size());
  }
  if (reply.reset) {
    // Once the client holds every byte sent, so that the reset comes in the middle of its read.
    if (sent) AwaitReadByPeer(fd);
    // LoopbackServer aborts the connection, so nothing more can be read from it.
    server_.Reset(index);
    open = false;
  } else if (reply.close) {
    ::shutdown(fd, SHUT_WR);
  }
  while (open) open = receive();  // until the client closes, or the server stops

  std::lock_guard<std::mutex> guard(mutex_);
  // This is set only after the client closed, the connection was reset, or the server stopped,
  // which is what FinishedRequests waits for.
  connections_[index].finished = true;
  changed_.notify_all();
}

}  // namespace testing_support

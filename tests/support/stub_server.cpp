#include "support/stub_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Bytes the request still owes after its head: its Content-Length, if it has one.
std::size_t BodyLength(const std::string& head) {
  constexpr std::string_view kField = "\r\nContent-Length: ";
  std::size_t at = head.find(kField);
  if (at == std::string::npos) return 0;
  return std::stoul(head.substr(at + kField.size()));
}

}  // namespace

std::string Ok(std::string_view body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + std::string(body); }

StubServer::StubServer(Script script)
    : script_(std::move(script)),
      server_(
          [this](std::size_t, int) {
            std::lock_guard<std::mutex> guard(mutex_);
            connections_.emplace_back();
          },
          [this](std::size_t index, int fd) { Serve(index, fd); }) {}

StubServer::~StubServer() = default;

std::string StubServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + port() + std::string(path);
}

std::vector<std::string> StubServer::FinishedRequests(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto finished = [&] {
    if (connections_.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!connections_[i].finished) return false;
    }
    return true;
  };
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
  auto receive = [&]() -> bool {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    request.append(buffer, static_cast<std::size_t>(got));
    Record(index, buffer, static_cast<std::size_t>(got));
    return true;
  };

  bool open = true;
  while (open && request.find("\r\n\r\n") == std::string::npos) open = receive();
  if (open) {
    std::size_t wanted = request.find("\r\n\r\n") + 4 + BodyLength(request);
    while (open && request.size() < wanted) open = receive();
  }
  Reply reply = script_(request);
  bool sent = SendAll(fd, reply.bytes.data(), reply.bytes.size());
  const std::string piece(kPiece, 'x');
  for (std::size_t left = reply.filler; sent && left > 0; left -= std::min(left, kPiece)) {
    sent = SendAll(fd, piece.data(), std::min(left, kPiece));
  }
  if (reply.close) ::shutdown(fd, SHUT_WR);
  while (open) open = receive();  // until the client closes, or the server stops

  std::lock_guard<std::mutex> guard(mutex_);
  connections_[index].finished = true;
  changed_.notify_all();
}

}  // namespace testing_support

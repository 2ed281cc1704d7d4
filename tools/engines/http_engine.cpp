// http: one download of the target URL over a fresh connection, sent as the client sends its
// own requests; the connect time, the time to the first byte of the answer and the throughput.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/engine.h"
#include "network/http_client.h"
#include "network/http_response.h"
#include "util/paths.h"
#include "util/process_end.h"
#include "util/url.h"

namespace {

using Clock = std::chrono::steady_clock;
using engines::Measurement;

double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits for `events` until the deadline; false when it passed first.
bool Await(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the next call on the socket says why
  }
}

// A connected socket to one of the host's addresses, or the reason there is none.
std::optional<int> Connect(const util::Url& url, Clock::time_point deadline, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int code = ::getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found); code != 0) {
    why = "cannot resolve " + url.host + ": " + ::gai_strerror(code);
    return std::nullopt;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  why = "no address of " + url.host;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) {
      why = "cannot connect to " + url.host + ":" + url.port + ": " + std::strerror(errno);
      ::close(fd);
      continue;
    }
    if (!Await(fd, POLLOUT, deadline)) {
      why = "no connection to " + url.host + ":" + url.port + " in time";
      ::close(fd);
      return std::nullopt;
    }
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error == 0) return fd;
    why = "cannot connect to " + url.host + ":" + url.port + ": " + std::strerror(error);
    ::close(fd);
  }
  return std::nullopt;
}

bool SendAll(int fd, const std::string& request, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!Await(fd, POLLOUT, deadline)) return false;
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

Measurement Measure(const engines::EngineCall& call) {
  const util::Url url = util::ParseUrl(call.target);
  if (url.scheme != "http" || url.host.empty()) return {false, {}, "\"" + call.target + "\" is not an http URL"};
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::seconds(call.numbers.at("-t"));
  const auto most = static_cast<std::uint64_t>(call.numbers.at("-m"));

  std::string why;
  const std::optional<int> connected = Connect(url, deadline, why);
  if (!connected) return {false, {}, why};
  const Descriptor socket(*connected);
  const Clock::time_point connected_at = Clock::now();
  if (!SendAll(socket.get(), network::BuildRequest(url, false, ""), deadline)) {
    return {false, {}, "cannot send the request to " + url.host};
  }
  const Clock::time_point sent_at = Clock::now();

  network::ResponseReader reader;
  std::vector<char> buffer(64 * 1024);
  std::optional<Clock::time_point> first_byte;
  std::uint64_t bytes = 0;
  bool complete = false;
  while (!complete && bytes < most) {
    if (!Await(socket.get(), POLLIN, deadline)) {
      return {false, {}, "the answer did not end within " + std::to_string(call.numbers.at("-t")) + " s"};
    }
    const ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return {false, {}, std::string("the connection failed: ") + std::strerror(errno)};
    if (!first_byte) first_byte = Clock::now();
    if (n == 0) {
      if (std::optional<std::string> failure = reader.Closed()) return {false, {}, *failure};
      break;
    }
    const network::ResponseReader::Step step = reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (step.failure) return {false, {}, *step.failure};
    bytes += step.body.size();
    complete = step.complete;
  }
  const Clock::time_point done = Clock::now();
  const double duration = Ms(done - sent_at);
  // Kilobits per second are bits per millisecond; a body that came at once still had to arrive.
  const double kbps = static_cast<double>(bytes) * 8 / std::max(duration, 0.001);
  return {true,
          {{"connect_ms", engines::Milliseconds(Ms(connected_at - start))},
           {"ttfb_ms", engines::Milliseconds(Ms(first_byte.value_or(done) - sent_at))},
           {"bytes", std::to_string(bytes)},
           {"duration_ms", engines::Milliseconds(duration)},
           {"throughput_kbps", engines::Milliseconds(kbps)}},
          {}};
}

}  // namespace

int main(int argc, char** argv) {
  const engines::EngineSpec spec{"http",
                                 "an http URL to download",
                                 {{"-t", 1, 100, 60, "seconds the whole download may take"},
                                  {"-m", 1, 1L << 30, 64L << 20, "bytes of the body read at most"}},
                                 Measure};
  util::EndProcess(engines::RunEngine(spec, std::vector<std::string>(argv + 1, argv + argc), util::CurrentLayout().upload_dir));
}

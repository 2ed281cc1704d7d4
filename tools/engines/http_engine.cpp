// http: one download of the target URL over a fresh connection, sent as the client sends its
// own requests; the connect time, the time to the first byte of the answer and the throughput.
// An https:// target is fetched in TLS, verified as the client verifies its own server: against
// the CA file the installation's deploy.ini names (tls_ca), else the system's trust store, and
// never in plain text. Its handshake has a figure of its own, so that the others mean what they
// mean for http.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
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
#include "network/tls_stream.h"
#include "util/deployment.h"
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

// One connection's bytes, in plain text or inside TLS once StartTls has succeeded; no call
// waits past the deadline.
class Wire {
 public:
  explicit Wire(int fd) : fd_(fd) {}
  ~Wire() { SSL_free(ssl_); }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  // The handshake, verified against `ca_file` (empty: the system's trust store) and the URL's
  // host; empty, or why it failed.
  std::string StartTls(const util::Url& url, const std::string& ca_file, Clock::time_point deadline) {
    std::string why;
    context_ = network::MakeClientContext(ca_file, why);
    if (!context_) return why;
    ssl_ = SSL_new(context_->native_handle());
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) return "cannot start TLS: " + OpensslError();
    if (why = network::NameServer(ssl_, url.host); !why.empty()) return why;
    for (;;) {
      Clear();
      const int result = SSL_connect(ssl_);
      if (result == 1) return {};
      if (!AwaitTls(result, deadline, why)) {
        return why.empty() ? "no TLS handshake with " + url.host + ":" + url.port + " in time"
                           : network::HandshakeFailure(ssl_, why, url.host, url.port);
      }
    }
  }

  bool Send(const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      if (ssl_ != nullptr) {
        Clear();
        const int n = SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        std::string why;
        if (n > 0) {
          sent += static_cast<std::size_t>(n);
        } else if (!AwaitTls(n, deadline, why)) {
          return false;
        }
        continue;
      }
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        if (!Await(fd_, POLLOUT, deadline)) return false;
      } else if (n < 0 && errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  // The count of bytes read, 0 at the end the server chose (inside TLS only its close_notify),
  // or nothing with `why` set, or left empty when the deadline passed first.
  std::optional<std::size_t> Receive(char* buffer, std::size_t size, Clock::time_point deadline, std::string& why) {
    for (;;) {
      if (ssl_ != nullptr) {
        Clear();
        const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
        if (n > 0) return static_cast<std::size_t>(n);
        if (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN) return 0;
        // Records that carry no answer (session tickets) come and go here without a byte.
        if (!AwaitTls(n, deadline, why)) return std::nullopt;
        continue;
      }
      if (!Await(fd_, POLLIN, deadline)) return std::nullopt;
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EAGAIN || errno == EINTR) continue;
      why = std::string("the connection failed: ") + std::strerror(errno);
      return std::nullopt;
    }
  }

 private:
  // Before each OpenSSL call, so that what follows it reads that call's own errors.
  static void Clear() {
    ERR_clear_error();
    errno = 0;
  }

  static std::string OpensslError() {
    const unsigned long error = ERR_peek_last_error();
    if (error == 0) return "the connection ended";
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
  }

  // After an OpenSSL call on the socket returned `result`: waits for what it needs and says
  // true, or false with `why` set (empty: the deadline passed).
  bool AwaitTls(int result, Clock::time_point deadline, std::string& why) {
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ) return Await(fd_, POLLIN, deadline);
    if (error == SSL_ERROR_WANT_WRITE) return Await(fd_, POLLOUT, deadline);
    if (error == SSL_ERROR_SYSCALL && errno != 0) {
      why = std::string("the connection failed: ") + std::strerror(errno);
    } else if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      // A bare close could be anyone's on the path cutting the answer short.
      why = "TLS connection closed without close_notify";
    } else {
      why = OpensslError();
    }
    return false;
  }

  int fd_;
  std::unique_ptr<boost::asio::ssl::context> context_;
  SSL* ssl_ = nullptr;
};

Measurement Measure(const engines::EngineCall& call) {
  const util::Url url = util::ParseUrl(call.target);
  const bool tls = url.scheme == "https";
  if ((url.scheme != "http" && !tls) || url.host.empty()) {
    return {false, {}, "\"" + call.target + "\" is not an http or https URL"};
  }
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::seconds(call.numbers.at("-t"));
  const auto most = static_cast<std::uint64_t>(call.numbers.at("-m"));
  const std::string late = "the answer did not end within " + std::to_string(call.numbers.at("-t")) + " s";

  std::string why;
  const std::optional<int> connected = Connect(url, deadline, why);
  if (!connected) return {false, {}, why};
  const Descriptor socket(*connected);
  Wire wire(socket.get());
  const Clock::time_point connected_at = Clock::now();
  if (tls) {
    // The installation's own file, read now: nothing that arrives over the network names it.
    if (std::string failed = wire.StartTls(url, util::LoadDeployment().tls_ca, deadline); !failed.empty()) {
      return {false, {}, failed};
    }
  }
  const Clock::time_point secured_at = Clock::now();
  if (!wire.Send(network::BuildRequest(url, false, ""), deadline)) {
    return {false, {}, "cannot send the request to " + url.host};
  }
  const Clock::time_point sent_at = Clock::now();

  network::ResponseReader reader;
  std::vector<char> buffer(64 * 1024);
  std::optional<Clock::time_point> first_byte;
  std::uint64_t bytes = 0;
  bool complete = false;
  while (!complete && bytes < most) {
    std::string failed;
    const std::optional<std::size_t> n = wire.Receive(buffer.data(), buffer.size(), deadline, failed);
    if (!n) return {false, {}, failed.empty() ? late : failed};
    if (!first_byte) first_byte = Clock::now();
    if (*n == 0) {
      if (std::optional<std::string> failure = reader.Closed()) return {false, {}, *failure};
      break;
    }
    const network::ResponseReader::Step step = reader.Feed(std::string_view(buffer.data(), *n));
    if (step.failure) return {false, {}, *step.failure};
    bytes += step.body.size();
    complete = step.complete;
  }
  const Clock::time_point done = Clock::now();
  const double duration = Ms(done - sent_at);
  // Kilobits per second are bits per millisecond; a body that came at once still had to arrive.
  const double kbps = static_cast<double>(bytes) * 8 / std::max(duration, 0.001);
  engines::Fields fields{{"connect_ms", engines::Milliseconds(Ms(connected_at - start))}};
  if (tls) fields.emplace_back("tls_ms", engines::Milliseconds(Ms(secured_at - connected_at)));
  fields.insert(fields.end(), {{"ttfb_ms", engines::Milliseconds(Ms(first_byte.value_or(done) - sent_at))},
                               {"bytes", std::to_string(bytes)},
                               {"duration_ms", engines::Milliseconds(duration)},
                               {"throughput_kbps", engines::Milliseconds(kbps)}});
  return {true, std::move(fields), {}};
}

}  // namespace

int main(int argc, char** argv) {
  // OpenSSL writes with write(): a server gone before its alert or close_notify must fail that
  // write, not end the engine before it has written its result.
  ::signal(SIGPIPE, SIG_IGN);
  const engines::EngineSpec spec{"http",
                                 "an http:// or https:// URL to download",
                                 {{"-t", 1, 100, 60, "seconds the whole download may take"},
                                  {"-m", 1, 1L << 30, 64L << 20, "bytes of the body read at most"}},
                                 Measure};
  util::EndProcess(engines::RunEngine(spec, std::vector<std::string>(argv + 1, argv + argc), util::CurrentLayout().upload_dir));
}

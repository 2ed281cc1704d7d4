#include "network/http_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "network/close_on_exec_socket.h"
#include "network/http_response.h"
#include "network/http_result_list.h"
#include "network/resolve_endpoints.h"
#include "network/tls_stream.h"
#include "network/tls_trust.h"
#include "util/paths.h"
#include "util/simple_log.h"
#include "util/text.h"

namespace network {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::string_view kTemporarySuffix = ".XXXXXX";  // mkostemp's pattern

bool IsTls(const util::Url& url) { return url.scheme == "https"; }

std::string HostLine(const util::Url& url) {
  const bool default_port = url.port == (IsTls(url) ? "443" : "80");
  return "Host: " + url.host + (default_port ? "" : ":" + url.port) + "\r\n";
}

std::string SystemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The body of a download: written to a temporary file beside the target, which takes the
// target's place only when Commit is called. Nothing is created before the first byte.
class FileSink {
 public:
  explicit FileSink(std::string target) : target_(std::move(target)) {}
  ~FileSink() { Discard(); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  std::optional<std::string> Write(const char* data, std::size_t size) {
    if (fd_ < 0) {
      temp_ = target_ + std::string(kTemporarySuffix);
      fd_ = mkostemp(temp_.data(), O_CLOEXEC);
      if (fd_ < 0) return SystemError("cannot write " + target_, errno);
      fchmod(fd_, 0600);  // the configuration holds the uid, the only credential the server asks for
    }
    while (size > 0) {
      ssize_t written = ::write(fd_, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return SystemError("cannot write " + target_, errno);
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return std::nullopt;
  }

  std::optional<std::string> Commit() {
    if (fd_ < 0) return std::nullopt;  // an empty body leaves the target alone
    int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return SystemError("cannot write " + target_, errno);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return SystemError("cannot replace " + target_, errno);
    temp_.clear();
    return std::nullopt;
  }

 private:
  void Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

// One exchange on the requesting thread's own I/O context. Each stage tests its error first;
// the first failure is kept as the request's description and ends the chain.
//
// The inactivity limit is restarted by every byte that moves: each write and read, and each
// byte the peer takes from the socket's send queue while the client waits for the answer, so a
// slow upload is not cut off after its last write. Each address gets a connect attempt with a
// limit of its own; an attempt that runs out moves on to the next address. The TLS handshake
// counts as movement like any other exchange, and it is not retried on the next address: a
// certificate that does not verify fails the request.
class HttpClient {
 public:
  HttpClient(asio::io_context& io, const util::Url& url, const HttpJob& job, const HttpOptions& options)
      : resolver_(io),
        socket_(io),
        timer_(io),
        request_(BuildRequest(url, job.post != 0, job.body)),
        limits_(options.limits),
        host_(url.host),
        port_(url.port) {
    if (!job.save_to.empty()) file_.emplace(job.save_to);
    Touch();
    if (IsTls(url)) {
      std::string why;
      tls_context_ = MakeClientContext(options.ca_file.value_or(DefaultCaFile()), why);
      if (!tls_context_) {
        asio::post(io, [this, why] { Fail(why); });
        return;
      }
    }
    if (!options.addresses.empty()) {
      asio::post(io, [this, addresses = options.addresses, port = url.port] { UseAddresses(addresses, port); });
      return;
    }
    ResolveEndpoints(io, resolver_, url.host, url.port,
                     [this](const error_code& error, const tcp::resolver::results_type& endpoints) {
                       OnResolve(error, endpoints);
                     });
  }

  // After the I/O context has run out of work: the body kept in memory, or the failure.
  std::optional<std::string> Finish(std::string& body) {
    if (!failure_ && file_) failure_ = file_->Commit();
    if (failure_) return failure_;
    body = std::move(memory_);
    return std::nullopt;
  }

 private:
  void UseAddresses(const std::vector<std::string>& addresses, const std::string& port) {
    for (const std::string& address : addresses) {
      error_code error;
      auto resolved = resolver_.resolve(address, port, tcp::resolver::numeric_host | tcp::resolver::numeric_service, error);
      if (error) return Fail(error);
      for (const auto& entry : resolved) endpoints_.push_back(entry.endpoint());
    }
    ConnectNext();
  }

  void OnResolve(const error_code& error, const tcp::resolver::results_type& endpoints) {
    if (error) return Fail(error);
    for (const auto& entry : endpoints) endpoints_.push_back(entry.endpoint());
    ConnectNext();
  }

  void ConnectNext() {
    if (next_endpoint_ == endpoints_.size()) return Fail(connect_failure_.value_or("No address to connect to"));
    const tcp::endpoint endpoint = endpoints_[next_endpoint_++];
    if (error_code error = OpenCloseOnExec(socket_, endpoint)) {
      connect_failure_ = error.message();
      return ConnectNext();
    }
    connecting_ = true;
    attempt_timed_out_ = false;
    Touch();
    socket_.async_connect(endpoint, [this](const error_code& error) { OnConnect(error); });
  }

  void OnConnect(const error_code& error) {
    connecting_ = false;
    if (failure_) return;  // stopped meanwhile
    if (attempt_timed_out_ || error) {
      connect_failure_ = attempt_timed_out_ ? TimedOut() : error.message();
      return ConnectNext();
    }
    Touch();
    if (!tls_context_) return WriteSome();
    StartClientHandshake(tls_, socket_, *tls_context_, host_, port_, [this](const std::string& why) { OnHandshake(why); });
  }

  void OnHandshake(const std::string& why) {
    if (failure_) return;
    if (!why.empty()) return Fail(why);
    Touch();
    WriteSome();
  }

  void WriteSome() {
    auto buffer = asio::buffer(request_.data() + written_, request_.size() - written_);
    auto handler = [this](const error_code& error, std::size_t size) { OnWrite(error, size); };
    if (tls_) return tls_->async_write_some(buffer, handler);
    socket_.async_write_some(buffer, handler);
  }

  void OnWrite(const error_code& error, std::size_t size) {
    if (error) return Fail(error);
    Touch();
    written_ += size;
    if (written_ < request_.size()) return WriteSome();
    ReadSome();
  }

  void ReadSome() {
    auto handler = [this](const error_code& error, std::size_t size) { OnRead(error, size); };
    if (tls_) return tls_->async_read_some(asio::buffer(chunk_), handler);
    socket_.async_read_some(asio::buffer(chunk_), handler);
  }

  void OnRead(const error_code& error, std::size_t size) {
    if (error == asio::ssl::error::stream_truncated) return Fail("TLS connection closed without close_notify");
    if (error == asio::error::eof) {
      if (std::optional<std::string> incomplete = reader_.Closed()) return Fail(std::move(*incomplete));
      return Done();
    }
    if (error) return Fail(error);
    Touch();
    const ResponseReader::Step step = reader_.Feed(std::string_view(chunk_.data(), size));
    if (step.failure) return Fail(*step.failure);
    if (!step.body.empty() && !Sink(step.body.data(), step.body.size())) return;
    if (step.complete) return Done();
    ReadSome();
  }

  // False when the bytes could not be kept; the request has failed then.
  bool Sink(const char* data, std::size_t size) {
    std::optional<std::string> problem;
    if (file_) {
      downloaded_ += size;
      problem = downloaded_ > limits_.max_download
                    ? "Download larger than " + std::to_string(limits_.max_download) + " bytes"
                    : file_->Write(data, size);
    } else if (memory_.size() + size > limits_.max_body_in_memory) {
      problem = "Response body larger than " + std::to_string(limits_.max_body_in_memory) + " bytes";
    } else {
      memory_.append(data, size);
    }
    if (problem) Fail(std::move(*problem));
    return !problem;
  }

  // Bytes written that the peer has not acknowledged yet; 0 without a socket.
  int UnsentBytes() {
    int unsent = 0;
    if (!socket_.is_open() || ::ioctl(socket_.native_handle(), SIOCOUTQ, &unsent) != 0) return 0;
    return unsent;
  }

  // Restarts the inactivity limit: something has just moved.
  void Touch() {
    unsent_at_touch_ = UnsentBytes();
    timer_.expires_after(limits_.inactivity);
    timer_.async_wait([this](const error_code& error) { OnTimer(error); });
  }

  void OnTimer(const error_code& error) {
    if (error || stopped_ || timer_.expiry() > asio::steady_timer::clock_type::now()) return;  // restarted or stopped
    if (connecting_) {
      attempt_timed_out_ = true;
      error_code ignored;
      socket_.close(ignored);  // the connect ends as aborted and the next address is tried
      return;
    }
    if (UnsentBytes() != unsent_at_touch_) return Touch();
    Fail(TimedOut());
  }

  std::string TimedOut() const {
    return "Request timed out: nothing moved for " + std::to_string(limits_.inactivity.count()) + " ms";
  }

  void Fail(const error_code& error) {
    if (error == asio::error::operation_aborted && stopped_) return;  // we stopped it ourselves
    Fail(error.message());
  }

  void Fail(std::string description) {
    if (!failure_) failure_ = std::move(description);
    Stop();
  }

  void Done() { Stop(); }

  void Stop() {
    stopped_ = true;
    error_code ignored;
    timer_.cancel();
    resolver_.cancel();
    socket_.close(ignored);
  }

  tcp::resolver resolver_;
  tcp::socket socket_;
  std::unique_ptr<asio::ssl::context> tls_context_;  // null: plain HTTP
  std::optional<TlsStream> tls_;                     // over socket_, once connected
  asio::steady_timer timer_;
  std::vector<tcp::endpoint> endpoints_;
  std::size_t next_endpoint_ = 0;
  std::optional<std::string> connect_failure_;  // of the latest address tried
  bool connecting_ = false;
  bool attempt_timed_out_ = false;
  std::string request_;
  std::size_t written_ = 0;
  ResponseReader reader_;
  std::vector<char> chunk_ = std::vector<char>(kReadChunk);
  std::string memory_;
  std::optional<FileSink> file_;
  std::size_t downloaded_ = 0;
  HttpLimits limits_;
  std::string host_;
  std::string port_;
  int unsent_at_touch_ = 0;
  bool stopped_ = false;
  std::optional<std::string> failure_;
};

// The answer goes to its asker, or into the list with the message posted after it: either
// way the window hears of the end as the thread's very last act.
void Deliver(HttpJob& job, const HttpOptions& options, bool ok) {
  if (job.on_answer) {
    job.window.PostTask([handler = std::move(job.on_answer),
                         answer = HttpAnswer{std::move(job.url), ok, std::move(job.response)}]() mutable {
      handler(std::move(answer));
    });
    return;
  }
  if (job.message_id == 0) return;  // a typed request whose answer nobody reads
  if (ok) (options.results ? *options.results : HttpResultList::Instance()).Store(job);
  job.window.Post(job.message_id);
}

void RunRequest(HttpJob job, const HttpOptions& options) {
  bool ok = false;
  try {
    if (std::optional<std::string> refused = RefuseUrl(job.url)) throw std::invalid_argument(*refused);
    util::Url url = util::ParseUrl(job.url);
    if (job.post) {
      LOG_D("POST %s:%s%s\n%s", url.host.c_str(), url.port.c_str(), url.path.c_str(),
            util::log::Excerpt(job.body).c_str());
    } else {
      LOG_D("GET %s:%s%s", url.host.c_str(), url.port.c_str(), url.path.c_str());
    }
    std::optional<std::string> failure;
    {
      asio::io_context io;
      HttpClient client(io, url, job, options);
      std::string().swap(job.body);  // the request holds it now; a large upload is not kept twice
      io.run();
      failure = client.Finish(job.response);
    }  // the client, its socket and any file are closed before the window hears of the end
    if (failure) {
      LOG_E(*failure);
    } else {
      LOG_D("http response from URL:%s \n%s", job.url.c_str(),
            util::Utf8ToNarrow(util::log::Excerpt(job.response)).c_str());
      ok = true;
    }
  } catch (const std::exception& error) {
    LOG_E(error.what());
  }
  if (!ok) std::string().swap(job.response);
  ReleaseThreadTlsState();  // before the window hears of the end, after which the process may exit
  Deliver(job, options, ok);
}

void Start(HttpJob job, const HttpOptions& options) {
  // All but the body, which may be a large upload and moves to the thread.
  HttpJob failed{job.url, job.post, {}, {}, job.window, job.message_id, job.save_to, job.on_answer};
  try {
    std::thread(RunRequest, std::move(job), options).detach();
  } catch (const std::system_error& error) {
    // The window still hears of the end, so nobody waits for a request that never ran.
    LOG_E(error.what());
    Deliver(failed, options, false);
  }
}

}  // namespace

void RemoveUnfinishedDownloads(const std::string& target) {
  const std::string folder = util::DirectoryPart(target);
  const std::string prefix = util::FileNamePart(target) + ".";
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTemporarySuffix.size() - 1 || !name.starts_with(prefix)) continue;
    const std::string_view tail = name.substr(prefix.size());
    if (!std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) continue;
    const std::string path = folder + "/" + std::string(name);
    if (::unlink(path.c_str()) == 0) LOG_I("removed %s, left by a download that never ended", path.c_str());
  }
  ::closedir(listing);
}

std::optional<std::string> RefuseUrl(std::string_view url) {
  constexpr char kHex[] = "0123456789abcdef";
  auto unsafe = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  if (std::none_of(url.begin(), url.end(), unsafe)) return std::nullopt;
  // Shown escaped, so that the refused URL cannot break the log line either.
  std::string shown;
  for (char c : url) {
    if (unsafe(c)) {
      shown += "\\x";
      shown += kHex[static_cast<unsigned char>(c) >> 4];
      shown += kHex[c & 0xF];
    } else {
      shown += c;
    }
  }
  return "Refused URL with a blank or control character: " + shown;
}

std::string BuildRequest(const util::Url& url, bool post, std::string_view body) {
  if (!post) {
    return "GET " + url.path + " HTTP/1.0\r\n" + HostLine(url) +
           "Accept: */*\r\n"
           "User-Agent: zel1.0\r\n"
           "Connection: close\r\n\r\n";
  }
  std::string request = "POST " + url.path + " HTTP/1.0\r\n" +
                        "User-Agent: zel1.0\r\n"
                        "Accept: */*\r\n" +
                        HostLine(url) +
                        "Connection: Keep-Alive\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  // An engine's result may be large: the body is copied once, into its place.
  request.reserve(request.size() + body.size());
  request.append(body);
  return request;
}

void AsyncHttpGet(const std::string& url, const loop::WindowHandle& window, HttpAnswerHandler on_answer,
                  const HttpOptions& options) {
  Start(HttpJob{url, 0, {}, {}, window, 0, {}, std::move(on_answer)}, options);
}

void AsyncHttpGetToFile(const std::string& url, const std::string& save_to, const loop::WindowHandle& window,
                        HttpAnswerHandler on_answer, const HttpOptions& options) {
  Start(HttpJob{url, 0, {}, {}, window, 0, save_to, std::move(on_answer)}, options);
}

void AsyncHttpPost(const std::string& url, std::string body, const loop::WindowHandle& window,
                   HttpAnswerHandler on_answer, const HttpOptions& options) {
  Start(HttpJob{url, 1, std::move(body), {}, window, 0, {}, std::move(on_answer)}, options);
}

void AsyncHttpGet(const std::string& url, std::uint32_t message_id, const loop::WindowHandle& window,
                  const HttpOptions& options) {
  Start(HttpJob{url, 0, {}, {}, window, message_id, {}, {}}, options);
}

void AsyncHttpGetToFile(const std::string& url, std::uint32_t message_id, const std::string& save_to,
                        const loop::WindowHandle& window, const HttpOptions& options) {
  Start(HttpJob{url, 0, {}, {}, window, message_id, save_to, {}}, options);
}

void AsyncHttpPost(const std::string& url, std::string body, std::uint32_t message_id,
                   const loop::WindowHandle& window, const HttpOptions& options) {
  Start(HttpJob{url, 1, std::move(body), {}, window, message_id, {}, {}}, options);
}

}  // namespace network

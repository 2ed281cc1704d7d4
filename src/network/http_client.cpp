#include "network/http_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "network/http_result_list.h"
#include "network/resolve_endpoints.h"
#include "util/simple_log.h"
#include "util/text.h"

namespace network {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kMaxHead = 1024 * 1024;  // status line and headers together
constexpr std::size_t kReadChunk = 256 * 1024;

std::string HostLine(const util::Url& url) {
  return "Host: " + url.host + (url.port == "80" ? "" : ":" + url.port) + "\r\n";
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
      temp_ = target_ + ".XXXXXX";
      fd_ = mkostemp(temp_.data(), O_CLOEXEC);
      if (fd_ < 0) return SystemError("cannot write " + target_, errno);
      fchmod(fd_, 0644);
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
class HttpClient {
 public:
  HttpClient(asio::io_context& io, const util::Url& url, const HttpJob& job, const HttpLimits& limits)
      : resolver_(io),
        socket_(io),
        timer_(io),
        request_(BuildRequest(url, job.post != 0, job.body)),
        response_(kMaxHead),
        limits_(limits) {
    if (!job.save_to.empty()) file_.emplace(job.save_to);
    Touch();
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
  void OnResolve(const error_code& error, const tcp::resolver::results_type& endpoints) {
    if (error) return Fail(error);
    Touch();
    asio::async_connect(socket_, endpoints, [this](const error_code& error, const tcp::endpoint&) { OnConnect(error); });
  }

  void OnConnect(const error_code& error) {
    if (error) return Fail(error);
    Touch();
    asio::async_write(socket_, asio::buffer(request_), [this](const error_code& error, std::size_t) { OnWrite(error); });
  }

  void OnWrite(const error_code& error) {
    if (error) return Fail(error);
    Touch();
    asio::async_read_until(socket_, response_, "\r\n",
                           [this](const error_code& error, std::size_t) { OnStatusLine(error); });
  }

  void OnStatusLine(const error_code& error) {
    if (error) return Fail(error);
    Touch();
    std::istream stream(&response_);
    std::string version;
    unsigned int status = 0;
    stream >> version >> status;
    std::string rest;
    std::getline(stream, rest);
    if (!stream || version.rfind("HTTP/", 0) != 0) return Fail("Invalid http response");
    if (status != 200) return Fail("Response returned with status code " + std::to_string(status));
    if (BufferStartsWith("\r\n")) return OnHeaders({});  // no header lines at all
    asio::async_read_until(socket_, response_, "\r\n\r\n",
                           [this](const error_code& error, std::size_t) { OnHeaders(error); });
  }

  void OnHeaders(const error_code& error) {
    if (error) return Fail(error);
    Touch();
    std::istream stream(&response_);
    for (std::string line; std::getline(stream, line) && line != "\r";) {
    }
    if (response_.size() > 0) {
      if (!Sink(static_cast<const char*>(response_.data().data()), response_.size())) return;
      response_.consume(response_.size());
    }
    ReadBody();
  }

  void ReadBody() {
    socket_.async_read_some(asio::buffer(chunk_), [this](const error_code& error, std::size_t size) { OnBody(error, size); });
  }

  void OnBody(const error_code& error, std::size_t size) {
    if (error == asio::error::eof) return Done();
    if (error) return Fail(error);
    Touch();
    if (Sink(chunk_.data(), size)) ReadBody();
  }

  // False when the bytes could not be kept; the request has failed then.
  bool Sink(const char* data, std::size_t size) {
    std::optional<std::string> problem;
    if (file_) {
      problem = file_->Write(data, size);
    } else if (memory_.size() + size > limits_.max_body_in_memory) {
      problem = "Response body larger than " + std::to_string(limits_.max_body_in_memory) + " bytes";
    } else {
      memory_.append(data, size);
    }
    if (problem) Fail(std::move(*problem));
    return !problem;
  }

  bool BufferStartsWith(std::string_view prefix) const {
    auto data = response_.data();
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
  }

  // Restarts the inactivity limit: something has just moved.
  void Touch() {
    timer_.expires_after(limits_.inactivity);
    timer_.async_wait([this](const error_code& error) {
      if (error || timer_.expiry() > asio::steady_timer::clock_type::now()) return;  // restarted or stopped
      Fail("Request timed out: nothing moved for " + std::to_string(limits_.inactivity.count()) + " ms");
    });
  }

  void Fail(const error_code& error) {
    if (error == asio::error::operation_aborted && failure_) return;  // we stopped it ourselves
    if (error == asio::error::not_found) return Fail("Response head larger than " + std::to_string(kMaxHead) + " bytes");
    Fail(error.message());
  }

  void Fail(std::string description) {
    if (!failure_) failure_ = std::move(description);
    Stop();
  }

  void Done() { Stop(); }

  void Stop() {
    error_code ignored;
    timer_.cancel();
    resolver_.cancel();
    socket_.close(ignored);
  }

  tcp::resolver resolver_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::string request_;
  asio::streambuf response_;
  std::vector<char> chunk_ = std::vector<char>(kReadChunk);
  std::string memory_;
  std::optional<FileSink> file_;
  HttpLimits limits_;
  std::optional<std::string> failure_;
};

void RunRequest(HttpJob job, const HttpLimits& limits) {
  try {
    util::Url url = util::ParseUrl(job.url);
    if (job.post) {
      LOG_D("POST %s:%s%s\n%s", url.host.c_str(), url.port.c_str(), url.path.c_str(), job.body.c_str());
    } else {
      LOG_D("GET %s:%s%s", url.host.c_str(), url.port.c_str(), url.path.c_str());
    }
    std::optional<std::string> failure;
    {
      asio::io_context io;
      HttpClient client(io, url, job, limits);
      io.run();
      failure = client.Finish(job.response);
    }  // the client, its socket and any file are closed before the window hears of the end
    if (failure) {
      LOG_E(*failure);
    } else {
      LOG_D("http response from URL:%s \n%s", job.url.c_str(), util::Utf8ToNarrow(job.response).c_str());
      HttpResultList::Instance().Store(job);
    }
  } catch (const std::exception& error) {
    LOG_E(error.what());
  }
  job.window.Post(job.message_id);
}

void Start(HttpJob job, const HttpLimits& limits) {
  try {
    std::thread(RunRequest, job, limits).detach();
  } catch (const std::system_error& error) {
    // The window still hears of the end, so nobody waits for a request that never ran.
    LOG_E(error.what());
    job.window.Post(job.message_id);
  }
}

}  // namespace

std::string BuildRequest(const util::Url& url, bool post, std::string_view body) {
  if (!post) {
    return "GET " + url.path + " HTTP/1.0\r\n" + HostLine(url) +
           "Accept: */*\r\n"
           "User-Agent: zel1.0\r\n"
           "Connection: close\r\n\r\n";
  }
  return "POST " + url.path + " HTTP/1.0\r\n" +
         "User-Agent: zel1.0\r\n"
         "Accept: */*\r\n" +
         HostLine(url) +
         "Connection: Keep-Alive\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

void AsyncHttpGet(const std::string& url, std::uint32_t message_id, const loop::WindowHandle& window,
                  const HttpLimits& limits) {
  Start(HttpJob{url, 0, {}, {}, window, message_id, {}}, limits);
}

void AsyncHttpGetToFile(const std::string& url, std::uint32_t message_id, const std::string& save_to,
                        const loop::WindowHandle& window, const HttpLimits& limits) {
  Start(HttpJob{url, 0, {}, {}, window, message_id, save_to}, limits);
}

void AsyncHttpPost(const std::string& url, const std::string& body, std::uint32_t message_id,
                   const loop::WindowHandle& window, const HttpLimits& limits) {
  Start(HttpJob{url, 1, body, {}, window, message_id, {}}, limits);
}

}  // namespace network

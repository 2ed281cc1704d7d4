#include "refserver/http_server.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>

#include "refserver/server_log.h"

namespace refserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

std::string EndpointText(const tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string host = endpoint.address().is_v6() ? "[" + address + "]" : address;
  return host + ":" + std::to_string(endpoint.port());
}

struct Shared {
  HttpHandler handler;
  std::string name;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {
    error_code error;
    peer_ = EndpointText(stream_.socket().remote_endpoint(error));
    self_ = "http://" + EndpointText(stream_.socket().local_endpoint(error));
  }

  void Start() { Read(); }

 private:
  void Read() {
    parser_.emplace();
    parser_->body_limit(kMaxRequestBody);
    stream_.expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code error, std::size_t) { self->OnRead(error); });
  }

  void OnRead(error_code error) {
    // The client went away or fell silent: there is no one to answer.
    if (error == http::error::end_of_stream || error == http::error::partial_message || error == beast::error::timeout ||
        error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::operation_aborted) {
      return Close();
    }
    if (error == http::error::body_limit) {
      const http::request<http::string_body>& head = parser_->get();
      return Answer(WebResponse{413, "text/plain; charset=utf-8", "the body is larger than the server takes\n", {}},
                    std::string(head.method_string()), std::string(head.target()), head.version(), false);
    }
    if (error) {
      return Answer(WebResponse{400, "text/plain; charset=utf-8", "not an HTTP request: " + error.message() + "\n", {}},
                    "?", "?", 11, false);
    }
    const http::request<http::string_body>& request = parser_->get();
    const WebRequest web{std::string(request.method_string()), std::string(request.target()), request.body(), self_};
    Answer(shared_->handler(web), web.method, web.target, request.version(), request.keep_alive());
  }

  void Answer(WebResponse answer, const std::string& method, const std::string& target, unsigned version,
              bool keep_alive) {
    std::string line = shared_->name + " " + peer_ + " " + method + " " + target + " " +
                       std::to_string(answer.status) + " " + std::to_string(answer.body.size()) + "B";
    if (!answer.note.empty()) line += ": " + answer.note;
    LogLine(line);

    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status), version, std::move(answer.body));
    response->set(http::field::server, "refserver");
    response->set(http::field::content_type, answer.content_type);
    response->keep_alive(keep_alive);
    response->prepare_payload();
    stream_.expires_after(kIdleLimit);
    http::async_write(stream_, *response, [self = shared_from_this(), response](error_code error, std::size_t) {
      self->OnWrite(error, response->keep_alive());
    });
  }

  void OnWrite(error_code error, bool keep_alive) {
    if (error || !keep_alive) return Close();
    Read();
  }

  void Close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<const Shared> shared_;
  std::string peer_;
  std::string self_;
};

void Accept(tcp::acceptor& acceptor, std::shared_ptr<const Shared> shared) {
  acceptor.async_accept([&acceptor, shared](error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      std::make_shared<Session>(std::move(socket), shared)->Start();
      return Accept(acceptor, shared);
    }
    // Out of descriptors, most likely: pause rather than spin until connections end.
    LogLine(shared->name + " cannot accept: " + error.message());
    auto pause = std::make_shared<asio::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(100));
    pause->async_wait([&acceptor, shared, pause](error_code) { Accept(acceptor, shared); });
  });
}

}  // namespace

void ServeHttp(tcp::acceptor& acceptor, HttpHandler handler, std::string name) {
  Accept(acceptor, std::make_shared<const Shared>(Shared{std::move(handler), std::move(name)}));
}

}  // namespace refserver

/*
 * Serves HTTP or HTTPS for one listener with Boost.Beast. ServeHttp packs the listener into an
 * immutable Shared and starts an accept loop that re-arms itself. Each accepted socket must get a
 * slot from the listener's ConnectionLimits before it becomes a Session over a plain or TLS
 * stream. A Session cycles through Read, the listener's handler, Answer and OnWrite, then back to
 * Read while the client keeps the connection alive. Every pending operation holds the session
 * through shared_from_this, generated bodies are streamed in fixed pieces, and each step runs
 * under the idle deadline.
 */
#include "refserver/http_server.h"

#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "refserver/admin_token.h"
#include "refserver/server_log.h"

namespace refserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// A generated body goes out in pieces of this size, so a client that does not read holds one.
constexpr std::size_t kPiece = 64 * 1024;

// IPv6 addresses are bracketed so the port stays unambiguous: address A and port P give "[A]:P",
// while IPv4 gives "A:P".
std::string EndpointText(const tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string host = endpoint.address().is_v6() ? "[" + address + "]" : address;
  return host + ":" + std::to_string(endpoint.port());
}

// One per listener, shared read-only by the accept loop and every session it starts.
struct Shared {
  HttpListener listener;
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(Stream stream, std::shared_ptr<const Shared> shared, ConnectionLimits::Slot slot)
      : stream_(std::move(stream)), shared_(std::move(shared)), slot_(std::move(slot)) {
    error_code error;
    const tcp::socket& socket = beast::get_lowest_layer(stream_).socket();
    const tcp::endpoint peer = socket.remote_endpoint(error);
    peer_ = EndpointText(peer);
    address_ = peer.address().to_string();
    self_ = std::string(kTls ? "https://" : "http://") + EndpointText(socket.local_endpoint(error));
  }

  // For TLS the handshake runs under the idle deadline too, so a client that never completes it
  // cannot keep its slot.
  void Start() {
    if constexpr (kTls) {
      beast::get_lowest_layer(stream_).expires_after(kIdleLimit);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](error_code error) { self->OnHandshake(error); });
    } else {
      Read();
    }
  }

 private:
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  void OnHandshake(error_code error) {
    if (error) {
      LogLine(shared_->listener.name + " " + peer_ + " TLS handshake failed: " + error.message());
      return Close();
    }
    Read();
  }

  // A new parser for every request, with the body limit set before reading starts. buffer_
  // persists, so bytes already read past one request serve the next.
  void Read() {
    parser_.emplace();
    parser_->body_limit(shared_->listener.max_body);
    beast::get_lowest_layer(stream_).expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](error_code error, std::size_t) {
      self->OnRead(error);
    });
  }

  void OnRead(error_code error) {
    // The client went away or fell silent: there is no one to answer.
    if (error == http::error::end_of_stream || error == http::error::partial_message || error == beast::error::timeout ||
        error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::operation_aborted ||
        error == asio::ssl::error::stream_truncated) {
      return Close();
    }
    // The head has been parsed by now, so the 413 can log the real method and target. Keep-alive
    // is false, so the connection closes after the answer.
    if (error == http::error::body_limit) {
      const http::request<http::string_body>& head = parser_->get();
      return Answer(WebResponse{413, "text/plain; charset=utf-8",
                                "the body is larger than the " + std::to_string(shared_->listener.max_body) +
                                    " bytes the server takes\n",
                                {}},
                    std::string(head.method_string()), std::string(head.target()), head.version(), false);
    }
    // Any other parse error answers 400, with placeholders in the log and HTTP/1.1 as the version,
    // then closes.
    if (error) {
      return Answer(WebResponse{400, "text/plain; charset=utf-8", "not an HTTP request: " + error.message() + "\n", {}},
                    "?", "?", 11, false);
    }
    const http::request<http::string_body>& request = parser_->get();
    WebRequest web{std::string(request.method_string()), std::string(request.target()), request.body(), self_,
                   address_, {}};
    // Without the header the token stays empty, which SameToken never accepts.
    if (const auto token = request.find(kAdminTokenHeader); token != request.end()) web.token = std::string(token->value());
    Answer(shared_->listener.handler(web), web.method, web.target, request.version(), request.keep_alive());
  }

  // Every response logs one line, e.g. "web PEER:PORT GET /dad-ozo/task.php 200 512B", with the
  // note after a colon when there is one.
  void Answer(WebResponse answer, const std::string& method, const std::string& target, unsigned version,
              bool keep_alive) {
    const std::uint64_t size = answer.generated ? answer.generated->size : answer.body.size();
    std::string line = shared_->listener.name + " " + peer_ + " " + method + " " + target + " " +
                       std::to_string(answer.status) + " " + std::to_string(size) + "B";
    if (!answer.note.empty()) line += ": " + answer.note;
    LogLine(line);
    beast::get_lowest_layer(stream_).expires_after(kIdleLimit);
    if (answer.generated) return AnswerInPieces(std::move(answer), version, keep_alive);

    // The response is held by a shared pointer captured in the completion handler, so it lives
    // until the write finishes.
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status), version, std::move(answer.body));
    Head(*response, answer.content_type, keep_alive);
    response->prepare_payload();
    http::async_write(stream_, *response, [self = this->shared_from_this(), response](error_code error, std::size_t) {
      self->OnWrite(error, response->keep_alive());
    });
  }

  template <class Body>
  static void Head(http::response<Body>& response, const std::string& content_type, bool keep_alive) {
    response.set(http::field::server, "refserver");
    response.set(http::field::content_type, content_type);
    response.keep_alive(keep_alive);
  }

  // The header carries the full content length, so the body goes out unchunked. Body data starts
  // null with more set, so only the header is written before WritePiece fills the first piece.
  void AnswerInPieces(WebResponse answer, unsigned version, bool keep_alive) {
    generated_ = std::move(*answer.generated);
    sent_ = 0;
    piece_.resize(kPiece);
    pieces_ = std::make_unique<http::response<http::buffer_body>>(static_cast<http::status>(answer.status), version);
    Head(*pieces_, answer.content_type, keep_alive);
    pieces_->content_length(generated_.size);
    pieces_->body().data = nullptr;
    pieces_->body().more = true;
    serializer_ = std::make_unique<http::response_serializer<http::buffer_body>>(*pieces_);
    http::async_write_header(stream_, *serializer_, [self = this->shared_from_this()](error_code error, std::size_t) {
      self->OnPieceWritten(error);
    });
  }

  void WritePiece() {
    // E.g. a body of 150000 bytes goes out as 65536, 65536 and 18864 bytes, and more turns false
    // with the last one.
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, generated_.size - sent_));
    generated_.fill(sent_, piece_.data(), length);
    sent_ += length;
    pieces_->body().data = length == 0 ? nullptr : piece_.data();
    pieces_->body().size = length;
    pieces_->body().more = sent_ < generated_.size;
    beast::get_lowest_layer(stream_).expires_after(kIdleLimit);
    http::async_write(stream_, *serializer_, [self = this->shared_from_this()](error_code error, std::size_t) {
      // need_buffer is the serializer asking for the next piece after consuming this one, so it
      // counts as success.
      self->OnPieceWritten(error == http::error::need_buffer ? error_code() : error);
    });
  }

  void OnPieceWritten(error_code error) {
    if (error || serializer_->is_done()) {
      // keep_alive is read before the response is destroyed, and the piece buffer is freed now
      // instead of living as long as the session.
      const bool keep_alive = pieces_->keep_alive();
      serializer_.reset();
      pieces_.reset();
      piece_ = {};
      return OnWrite(error, keep_alive);
    }
    WritePiece();
  }

  void OnWrite(error_code error, bool keep_alive) {
    if (error || !keep_alive) return Close();
    Read();
  }

  void Close() {
    error_code ignored;
    tcp::socket& socket = beast::get_lowest_layer(stream_).socket();
    // Errors are ignored because the socket may already be gone.
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    // The place goes back now, not when the last pending handler lets go of the session.
    slot_.reset();
  }

  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<const Shared> shared_;
  std::optional<ConnectionLimits::Slot> slot_;
  std::string peer_;     // address and port, for the log
  std::string address_;  // address alone
  std::string self_;
  // A generated answer on its way.
  GeneratedBody generated_;
  std::uint64_t sent_ = 0;
  std::vector<char> piece_;
  std::unique_ptr<http::response<http::buffer_body>> pieces_;
  std::unique_ptr<http::response_serializer<http::buffer_body>> serializer_;
};

void Accept(tcp::acceptor& acceptor, std::shared_ptr<const Shared> shared) {
  // The acceptor is captured by reference and must outlive the loop. operation_aborted means it
  // was closed, which ends the loop.
  acceptor.async_accept([&acceptor, shared](error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      const tcp::endpoint peer = socket.remote_endpoint(error);
      std::optional<ConnectionLimits::Slot> slot;
      // A socket whose peer address cannot be read gets no slot and, like one over a cap, is
      // closed when it goes out of scope at the end of this handler.
      if (!error) slot = shared->listener.limits->Admit(peer.address().to_string());
      // Over a cap: the socket closes here, and the refusal is counted for the periodic line.
      if (slot && shared->listener.tls != nullptr) {
        std::make_shared<Session<TlsStream>>(TlsStream(std::move(socket), *shared->listener.tls), shared,
                                             std::move(*slot))
            ->Start();
      } else if (slot) {
        std::make_shared<Session<PlainStream>>(PlainStream(std::move(socket)), shared, std::move(*slot))->Start();
      }
      return Accept(acceptor, shared);
    }
    // Out of descriptors, most likely: pause rather than spin until connections end.
    LogLine(shared->listener.name + " cannot accept: " + error.message());
    // The timer is kept alive by its own captured shared pointer until the wait completes. The
    // wait's error is ignored, and accepting simply resumes.
    auto pause = std::make_shared<asio::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(100));
    pause->async_wait([&acceptor, shared, pause](error_code) { Accept(acceptor, shared); });
  });
}

}  // namespace

void ServeHttp(tcp::acceptor& acceptor, HttpListener listener) {
  Accept(acceptor, std::make_shared<const Shared>(Shared{std::move(listener)}));
}

}  // namespace refserver

/*
 * Runs the realtime channel. RealtimeServer accepts sockets, asks ConnectionLimits for a slot for
 * each peer address, and starts one Connection per admitted socket, over TLS when a context is
 * given. Each Connection lives as long as some pending handler holds its shared_ptr; it asks for
 * the login, sends heartbeats on a timer, reads lines, and closes when its deadline fires before
 * the login or before a later heartbeat. A login puts a weak reference into the server's uid
 * table, Push reaches every live connection of that uid, and Close takes the entry out through
 * Ended.
 */
#include "refserver/realtime_server.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <istream>
#include <optional>
#include <set>

#include "refserver/realtime_lines.h"
#include "refserver/server_log.h"

namespace refserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A client line longer than this is no line of the protocol.
constexpr std::size_t kMaxLine = 64 * 1024;
// Lines waiting for a client that reads nothing: it is dropped rather than kept growing.
constexpr std::size_t kMaxOutbox = 256;

using TlsStream = asio::ssl::stream<tcp::socket>;

// remote_endpoint fails once the peer is gone, and the address is then shown as "?".
std::string PeerOf(const tcp::socket::lowest_layer_type& socket) {
  error_code error;
  const tcp::endpoint endpoint = socket.remote_endpoint(error);
  return error ? std::string("?") : endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

template <class Stream>
class Connection : public RealtimeSession, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  // The streambuf is capped at kMaxLine, so async_read_until fails with not_found once a line
  // grows past it. The peer text is taken now because it cannot be read after the socket closes.
  Connection(Stream stream, RealtimeServer& server, ConnectionLimits::Slot slot)
      : socket_(std::move(stream)),
        server_(server),
        slot_(std::move(slot)),
        input_(kMaxLine),
        heartbeat_(socket_.get_executor()),
        deadline_(socket_.get_executor()),
        peer_(PeerOf(socket_.lowest_layer())) {}

  // Arming the deadline before the handshake means a client that stalls during it is closed in
  // time.
  void Start() {
    // The deadline covers the handshake too: a client that stalls in it is dropped in time.
    ArmDeadline();
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      socket_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](error_code error) {
        // The deadline may already have closed the connection while the handshake was pending.
        if (self->closed_) return;
        if (error) return self->Close("TLS handshake failed: " + error.message());
        self->Begin();
      });
    } else {
      Begin();
    }
  }

  // Only one async_write may run on a stream at a time, so a write starts only when the outbox was
  // empty; OnWrite chains the rest. A client with 256 lines waiting is closed.
  void Send(const std::string& line) override {
    if (closed_) return;
    if (outbox_.size() >= kMaxOutbox) return Close("the client reads nothing");
    outbox_.push_back(line);
    if (outbox_.size() == 1) WriteFront();
  }

  // Close can be reached from several handlers; closed_ makes every call after the first return at
  // once.
  void Close(const std::string& why) {
    if (closed_) return;
    closed_ = true;
    LogLine("realtime " + peer_ + (uid_.empty() ? "" : " (" + uid_ + ")") + " closed: " + why);
    // Cancelling the timers and closing the socket makes their pending handlers run with errors,
    // which let go of the last shared_ptr.
    heartbeat_.cancel();
    deadline_.cancel();
    error_code ignored;
    socket_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    socket_.lowest_layer().close(ignored);
    // The place goes back now, not when the last pending handler lets go of the connection.
    slot_.reset();
    server_.Ended(uid_, this);
  }

 private:
  void Begin() {
    LogLine("realtime " + peer_ + " connected");
    Send(LoginRequestLine());
    ScheduleHeartbeat();
    Read();
  }

  // The buffer refers to the front string in place; deque push_back keeps existing elements where
  // they are, so appending during the write does not move it.
  void WriteFront() {
    asio::async_write(socket_, asio::buffer(outbox_.front()),
                      [self = this->shared_from_this()](error_code error, std::size_t) { self->OnWrite(error); });
  }

  void OnWrite(error_code error) {
    if (error) return Close("write failed: " + error.message());
    // The line leaves the outbox only after its write completes, because until then the buffer
    // still points into it.
    outbox_.pop_front();
    if (!outbox_.empty()) WriteFront();
  }

  void ScheduleHeartbeat() {
    heartbeat_.expires_after(server_.timings().heartbeat);
    heartbeat_.async_wait([self = this->shared_from_this()](error_code error) {
      if (error || self->closed_) return;
      self->Send(HeartbeatLine());
      self->ScheduleHeartbeat();
    });
  }

  // expires_after cancels a pending wait, whose handler then sees an error and returns, so each
  // call restarts the full period, 40000 ms by default.
  void ArmDeadline() {
    deadline_.expires_after(server_.timings().deadline);
    deadline_.async_wait([self = this->shared_from_this()](error_code error) {
      if (error || self->closed_) return;  // re-armed, or closed
      const std::string deadline = std::to_string(self->server_.timings().deadline.count()) + " ms";
      self->Close(self->uid_.empty() ? "no login within " + deadline : "nothing heard within " + deadline);
    });
  }

  void Read() {
    asio::async_read_until(socket_, input_, '\n', [self = this->shared_from_this()](error_code error, std::size_t size) {
      self->OnRead(error, size);
    });
  }

  void OnRead(error_code error, std::size_t size) {
    if (closed_) return;
    if (error == asio::error::not_found) return Close("a line longer than " + std::to_string(kMaxLine) + " bytes");
    if (error) return Close(error == asio::error::eof ? "the client closed" : error.message());
    // size counts the line feed, so the line takes size - 1 bytes; bytes already read past it stay
    // in input_ for the next read.
    std::string line(size - 1, '\0');
    std::istream(&input_).read(line.data(), static_cast<std::streamsize>(size - 1));
    input_.consume(1);
    if (line.ends_with('\r')) line.pop_back();
    const ClientLine read = ReadClientLine(line);
    // Only a login, and heartbeats after it, keep the connection: other lines would let an idle
    // client hold its place for ever.
    if (read.kind == ClientLine::Kind::kLogin) {
      // A second login on the same connection first removes the entry for its old uid.
      if (!uid_.empty()) server_.Ended(uid_, this);
      uid_ = read.uid;
      LogLine("realtime " + peer_ + " login " + uid_);
      server_.LoggedIn(uid_, this->shared_from_this());
      ArmDeadline();
    } else if (read.kind == ClientLine::Kind::kHeartbeat && !uid_.empty()) {
      ArmDeadline();
    }
    Read();
  }

  Stream socket_;
  RealtimeServer& server_;
  std::optional<ConnectionLimits::Slot> slot_;
  asio::streambuf input_;
  asio::steady_timer heartbeat_;
  asio::steady_timer deadline_;
  std::deque<std::string> outbox_;  // the front is being written
  std::string peer_;
  std::string uid_;
  bool closed_ = false;
};

}  // namespace

RealtimeServer::RealtimeServer(tcp::acceptor& acceptor, RealtimeTimings timings, ConnectionLimits& limits,
                               asio::ssl::context* tls)
    : acceptor_(acceptor), timings_(timings), limits_(limits), tls_(tls) {}

RealtimeServer::~RealtimeServer() = default;

void RealtimeServer::Start() { Accept(); }

// Every completed accept posts the next one, so the server keeps accepting until the acceptor is
// closed.
void RealtimeServer::Accept() {
  acceptor_.async_accept([this](error_code error, tcp::socket socket) {
    // operation_aborted means the acceptor was closed or cancelled, so the loop stops here.
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      const tcp::endpoint peer = socket.remote_endpoint(error);
      std::optional<ConnectionLimits::Slot> slot;
      // If remote_endpoint fails there is no slot, and the socket is dropped when this handler
      // ends.
      if (!error) slot = limits_.Admit(peer.address().to_string());
      // Over a cap: the socket closes here, and the refusal is counted for the periodic line.
      if (slot && tls_ != nullptr) {
        std::make_shared<Connection<TlsStream>>(TlsStream(std::move(socket), *tls_), *this, std::move(*slot))->Start();
      } else if (slot) {
        std::make_shared<Connection<tcp::socket>>(std::move(socket), *this, std::move(*slot))->Start();
      }
      return Accept();
    }
    LogLine("realtime cannot accept: " + error.message());
    auto pause = std::make_shared<asio::steady_timer>(acceptor_.get_executor(), std::chrono::milliseconds(100));
    // The handler captures the timer so it stays alive until it fires; the 100 ms pause keeps a
    // repeating accept error from looping at full speed.
    pause->async_wait([this, pause](error_code) { Accept(); });
  });
}

// Returns how many live connections were sent the line; it is 0 when the uid has none.
std::size_t RealtimeServer::Push(const std::string& uid, const std::string& line) {
  // Taken first: a send may close its connection, which leaves the table.
  std::vector<std::shared_ptr<RealtimeSession>> targets;
  auto [first, last] = sessions_.equal_range(uid);
  for (auto it = first; it != last; ++it) {
    if (std::shared_ptr<RealtimeSession> session = it->second.lock()) targets.push_back(std::move(session));
  }
  for (const std::shared_ptr<RealtimeSession>& session : targets) session->Send(line);
  return targets.size();
}

std::vector<std::string> RealtimeServer::ConnectedUids() const {
  // The set both removes duplicates and sorts, so a uid with several connections is listed once.
  std::set<std::string> uids;
  for (const auto& [uid, session] : sessions_) {
    if (!session.expired()) uids.insert(uid);
  }
  return {uids.begin(), uids.end()};
}

// The table keeps weak references in a multimap, so one uid may have several connections and the
// table never keeps a connection alive.
void RealtimeServer::LoggedIn(const std::string& uid, const std::shared_ptr<RealtimeSession>& session) {
  sessions_.emplace(uid, session);
}

void RealtimeServer::Ended(const std::string& uid, const RealtimeSession* session) {
  auto [first, last] = sessions_.equal_range(uid);
  for (auto it = first; it != last;) {
    const std::shared_ptr<RealtimeSession> held = it->second.lock();
    // Besides this session's own entry, it also drops any expired entries it passes under the same
    // uid.
    it = (!held || held.get() == session) ? sessions_.erase(it) : std::next(it);
  }
}

}  // namespace refserver

#include "network/realtime_channel.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "network/close_on_exec_socket.h"
#include "network/resolve_endpoints.h"
#include "network/tls_stream.h"
#include "network/tls_trust.h"
#include "util/backoff.h"
#include "util/simple_log.h"
#include "util/text.h"
#include "util/url.h"

namespace network {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::string_view kHeartbeatLine = "{\"type\":\"heartbeat\"}\n";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// One connection attempt on the realtime thread's own I/O context, from the name lookup to
// the first failure. Each stage tests its error first; the first failure is kept as the
// attempt's description, closes everything, and the run ends once no work is left.
//
// Both timers run on the steady clock: a jump of the wall clock must neither kill a live
// connection nor keep a dead one open.
//
// Outgoing lines queue and go out one at a time, so the login answer (which the server may
// ask for again) and the heartbeats never share a write in flight. Only the first login
// answer written starts the heartbeats, so a connection has one heartbeat sequence.
//
// A read starts only while the list of waiting lines has room; else reading pauses, and the
// window's Take posts the resumption to this thread, which never waits for it.
//
// In TLS the handshake comes first, within the deadline the connect starts; one read and one
// write may be in flight on the stream at once, as on the socket.
class RealtimeClient {
 public:
  RealtimeClient(asio::io_context& io, const util::Url& url, const RealtimeParams& params, const RealtimeTimings& timings)
      : io_(io),
        resolver_(io),
        socket_(io),
        read_buffer_(timings.max_line + 1),  // room for the longest line and its line feed
        params_(params),
        timings_(timings),
        deadline_(io),
        heartbeat_timer_(io),
        waker_(std::make_shared<Waker>()),
        host_(url.host),
        port_(url.port) {
    waker_->client = this;
    on_room_ = [waker = waker_] {
      std::lock_guard<std::mutex> guard(waker->mutex);
      // Runs, if at all, inside the I/O context's run, while the client lives.
      if (waker->client) asio::post(waker->client->io_, [client = waker->client] { client->OnRoom(); });
    };
    if (url.scheme == "zels") {
      std::string why;
      tls_context_ = MakeClientContext(DefaultCaFile(), why);
      if (!tls_context_) {
        asio::post(io, [this, why] { Fail(why); });
        return;
      }
    }
    ResolveEndpoints(io, resolver_, url.host, url.port,
                     [this](const error_code& error, const tcp::resolver::results_type& endpoints) {
                       OnResolve(error, endpoints);
                     });
  }

  // Goes before the I/O context does; a Take from then on posts nothing.
  ~RealtimeClient() {
    std::lock_guard<std::mutex> guard(waker_->mutex);
    waker_->client = nullptr;
  }
  RealtimeClient(const RealtimeClient&) = delete;
  RealtimeClient& operator=(const RealtimeClient&) = delete;

  // After the I/O context has run out of work.
  std::string Failure() const { return failure_.value_or("Realtime connection ended"); }

 private:
  struct Outgoing {
    std::string line;
    bool login = false;  // else a heartbeat
  };

  // What the list keeps to wake a paused reader; it may outlive the client and the attempt.
  struct Waker {
    std::mutex mutex;
    RealtimeClient* client = nullptr;  // null once the client is gone
  };

  RealtimeLineList& Lines() const { return params_.lines ? *params_.lines : RealtimeLineList::Instance(); }

  void OnResolve(const error_code& error, const tcp::resolver::results_type& endpoints) {
    if (error) return Fail(error);
    for (const auto& entry : endpoints) endpoints_.push_back(entry.endpoint());
    ConnectNext(error);
  }

  // Each address in turn until one accepts; the last one's error ends the attempt.
  void ConnectNext(const error_code& previous) {
    if (next_endpoint_ == endpoints_.size()) return previous ? Fail(previous) : Fail("No address to connect to");
    const tcp::endpoint endpoint = endpoints_[next_endpoint_++];
    if (error_code error = OpenCloseOnExec(socket_, endpoint)) return ConnectNext(error);
    socket_.async_connect(endpoint, [this](const error_code& error) { OnConnect(error); });
  }

  void OnConnect(const error_code& error) {
    if (failure_) return;
    if (error) return ConnectNext(error);
    ArmDeadline();
    if (!tls_context_) return ReadLine();
    StartClientHandshake(tls_, socket_, *tls_context_, host_, port_, [this](const std::string& why) { OnHandshake(why); });
  }

  void OnHandshake(const std::string& why) {
    if (failure_) return;
    if (!why.empty()) return Fail(why);
    ReadLine();
  }

  void ReadLine() {
    if (Lines().WaitForRoom(on_room_)) return Pause();
    auto handler = [this](const error_code& error, std::size_t size) { OnRead(error, size); };
    if (tls_) return asio::async_read_until(*tls_, read_buffer_, '\n', handler);
    asio::async_read_until(socket_, read_buffer_, '\n', handler);
  }

  // The server's heartbeats lie unread behind the waiting lines, so the deadline stands still:
  // what was left of it runs on once reading resumes. Meanwhile its timer only watches for a
  // window that is gone, which would never make room.
  void Pause() {
    paused_ = true;
    deadline_left_ = std::max(deadline_.expiry() - asio::steady_timer::clock_type::now(),
                              asio::steady_timer::duration::zero());
    ArmDeadline();
  }

  void OnRoom() {
    if (failure_ || !paused_) return;
    paused_ = false;
    ArmDeadline(deadline_left_);
    ReadLine();
  }

  void OnRead(const error_code& error, std::size_t size) {
    // A full buffer without a line feed is the only way read_until reports "not found".
    if (error == asio::error::not_found) {
      return Fail("Realtime line longer than " + std::to_string(timings_.max_line) + " bytes");
    }
    if (error) return Fail(error);
    if (failure_) return;
    std::string line(static_cast<const char*>(read_buffer_.data().data()), size - 1);
    read_buffer_.consume(size);
    OnLine(line);
    ReadLine();
  }

  void OnLine(const std::string& line) {
    LOG_D("recv: %s", util::log::Excerpt(line).c_str());
    switch (ClassifyRealtimeLine(line)) {
      case RealtimeLineKind::kLogin:
        return Send({LoginAnswer(params_.login_value), true});
      case RealtimeLineKind::kHeartbeat:
        return ArmDeadline();
      case RealtimeLineKind::kPush:
        if (Lines().Append(line)) params_.window.Post(params_.message_id, 0, 0);
        return;
      case RealtimeLineKind::kIgnored:
        return;
    }
  }

  void Send(Outgoing outgoing) {
    outgoing_.push_back(std::move(outgoing));
    if (!writing_) WriteFront();
  }

  void WriteFront() {
    writing_ = true;
    const Outgoing& front = outgoing_.front();
    if (front.login) {
      LOG_I("send: login");
    } else {
      LOG_I("send: heartbeat");
    }
    auto handler = [this](const error_code& error, std::size_t) { OnWrite(error); };
    if (tls_) return asio::async_write(*tls_, asio::buffer(front.line), handler);
    asio::async_write(socket_, asio::buffer(front.line), handler);
  }

  void OnWrite(const error_code& error) {
    if (error) return Fail(error);
    if (failure_) return;
    writing_ = false;
    const bool login = outgoing_.front().login;
    outgoing_.pop_front();
    if (!login) {
      WaitForNextHeartbeat();
    } else if (!beating_) {
      beating_ = true;
      if (params_.login_message_id != 0) params_.window.Post(params_.login_message_id, 0, 0);
      Send({std::string(kHeartbeatLine), false});
    }
    if (!writing_ && !outgoing_.empty()) WriteFront();
  }

  void WaitForNextHeartbeat() {
    heartbeat_timer_.expires_after(timings_.heartbeat_interval);
    heartbeat_timer_.async_wait([this](const error_code& error) { OnHeartbeatTimer(error); });
  }

  void OnHeartbeatTimer(const error_code& error) {
    if (error || failure_) return;  // only a failure cancels it
    Send({std::string(kHeartbeatLine), false});
  }

  // Started by the connect and by every server heartbeat line; a pause holds it.
  void ArmDeadline() { ArmDeadline(timings_.deadline); }
  void ArmDeadline(asio::steady_timer::duration span) {
    deadline_.expires_after(span);
    deadline_.async_wait([this](const error_code& error) { OnDeadline(error); });
  }

  void OnDeadline(const error_code& error) {
    // A wait that finds the deadline moved on was overtaken by a server heartbeat.
    if (error || failure_ || deadline_.expiry() > asio::steady_timer::clock_type::now()) return;
    if (paused_) {
      if (params_.window.Alive()) return ArmDeadline();
      return Fail("Realtime window gone while its lines waited");
    }
    LOG_W("heartbeat timeout.close and try to connect");
    // The description the aborted read would give, whichever handler runs first.
    Fail(asio::error::operation_aborted);
  }

  void Fail(const error_code& error) { Fail(error.message()); }

  void Fail(std::string description) {
    if (!failure_) failure_ = std::move(description);
    error_code ignored;
    resolver_.cancel();
    socket_.close(ignored);
    deadline_.cancel();
    heartbeat_timer_.cancel();
  }

  asio::io_context& io_;
  tcp::resolver resolver_;
  tcp::socket socket_;
  std::unique_ptr<asio::ssl::context> tls_context_;  // null: plain TCP
  std::optional<TlsStream> tls_;                     // over socket_, once connected
  std::vector<tcp::endpoint> endpoints_;
  std::size_t next_endpoint_ = 0;
  std::deque<Outgoing> outgoing_;  // the front is on the wire while writing_
  bool writing_ = false;
  bool beating_ = false;
  bool paused_ = false;  // no read in flight until the window takes lines
  asio::steady_timer::duration deadline_left_{};  // while paused
  asio::streambuf read_buffer_;
  RealtimeParams params_;
  RealtimeTimings timings_;
  asio::steady_timer deadline_;
  asio::steady_timer heartbeat_timer_;
  std::optional<std::string> failure_;
  std::shared_ptr<Waker> waker_;
  std::function<void()> on_room_;  // posts OnRoom through the waker
  std::string host_;
  std::string port_;
};

}  // namespace

// What the realtime thread shares with the holders of its handle.
struct RealtimeChannel::Control {
  std::mutex mutex;
  std::condition_variable stopped_changed;
  bool stopped = false;
  std::function<void()> cancel_attempt;  // set while an attempt's I/O context runs

  // False when stopped first; then no attempt begins.
  bool BeginAttempt(std::function<void()> cancel) {
    std::lock_guard<std::mutex> guard(mutex);
    if (stopped) return false;
    cancel_attempt = std::move(cancel);
    return true;
  }
  void EndAttempt() {
    std::lock_guard<std::mutex> guard(mutex);
    cancel_attempt = nullptr;
  }
  // True when stopped before or during the pause.
  bool Pause(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mutex);
    return stopped_changed.wait_for(lock, pause, [this] { return stopped; });
  }
  bool Stopped() {
    std::lock_guard<std::mutex> guard(mutex);
    return stopped;
  }
};

void RealtimeChannel::Stop() const {
  if (!control_) return;
  {
    std::lock_guard<std::mutex> guard(control_->mutex);
    control_->stopped = true;
    // Under the lock: the attempt's I/O context outlives its canceller only that long.
    if (control_->cancel_attempt) control_->cancel_attempt();
  }
  control_->stopped_changed.notify_all();
}

namespace {

// The attempt's failure; empty when it was stopped.
std::optional<std::string> RunAttempt(const RealtimeParams& params, const RealtimeTimings& timings,
                                      RealtimeChannel::Control& control) {
  const util::Url url = util::ParseUrl(params.url);
  asio::io_context io;
  RealtimeClient client(io, url, params, timings);
  if (!control.BeginAttempt([&io] { io.stop(); })) return std::nullopt;
  io.run();
  control.EndAttempt();
  if (control.Stopped()) return std::nullopt;
  return client.Failure();
}

// Attempts until the channel ends; why it did.
const char* RunAttempts(const RealtimeParams& params, const RealtimeTimings& timings,
                        RealtimeChannel::Control& control) {
  std::mt19937 random(std::random_device{}());
  for (;;) {
    LOG_D("start realtime connect");
    std::optional<std::string> failure;
    try {
      failure = RunAttempt(params, timings, control);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (failure) LOG_E(*failure);
    if (!failure || control.Pause(util::Jittered(timings.reconnect_pause, random))) return "asked to stop";
    // The product's window lives as long as the process; a test's does not.
    if (!params.window.Alive()) return "its window is gone";
  }
}

void RunChannel(RealtimeParams params, RealtimeTimings timings, std::shared_ptr<RealtimeChannel::Control> control) {
  const char* why = RunAttempts(params, timings, *control);
  ReleaseThreadTlsState();  // before the last line, which is all anyone sees of the thread's end
  LOG_D("stop realtime connect to %s: %s", params.url.c_str(), why);
}

}  // namespace

RealtimeLineList& RealtimeLineList::Instance() {
  // Never destroyed: the realtime thread is not joined and may append while the process exits.
  static RealtimeLineList* const list = new RealtimeLineList();
  return *list;
}

bool RealtimeLineList::Append(std::string line) {
  std::lock_guard<std::mutex> guard(lock_);
  lines_.push_back(std::move(line));
  high_water_ = std::max(high_water_, lines_.size());
  return lines_.size() == 1;
}

bool RealtimeLineList::WaitForRoom(const std::function<void()>& on_room) {
  std::lock_guard<std::mutex> guard(lock_);
  if (lines_.size() < max_waiting_) return false;
  on_room_ = on_room;
  return true;
}

std::vector<std::string> RealtimeLineList::Take() {
  std::vector<std::string> taken;
  std::function<void()> on_room;
  {
    std::lock_guard<std::mutex> guard(lock_);
    taken.swap(lines_);
    on_room.swap(on_room_);
  }
  if (on_room) on_room();
  return taken;
}

std::size_t RealtimeLineList::HighWater() const {
  std::lock_guard<std::mutex> guard(lock_);
  return high_water_;
}

RealtimeLineKind ClassifyRealtimeLine(std::string_view line) {
  if (!Contains(line, "\"type\":")) return RealtimeLineKind::kIgnored;
  if (Contains(line, "\"type\":\"login\"")) return RealtimeLineKind::kLogin;
  if (Contains(line, "\"type\":\"heartbeat\"")) return RealtimeLineKind::kHeartbeat;
  if (Contains(line, "\"type\":\"tips\"")) return RealtimeLineKind::kIgnored;
  return RealtimeLineKind::kPush;
}

std::string LoginAnswer(std::string_view login_value) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string line = "{\"type\":\"login\",\"value\":\"";
  for (char c : util::Utf8ToNarrow(login_value)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      line += '\\';
      line += c;
    } else if (byte < 0x20) {
      line += "\\u00";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xF];
    } else {
      line += c;  // other bytes, all of them valid UTF-8 by now, pass as they are
    }
  }
  line += "\"}\n";
  return line;
}

RealtimeChannel StartRealtimeChannel(const std::string& url, const std::string& login_value, std::uint32_t message_id,
                                     const loop::WindowHandle& window, const RealtimeTimings& timings,
                                     RealtimeLineList* lines, std::uint32_t login_message_id) {
  auto control = std::make_shared<RealtimeChannel::Control>();
  try {
    std::thread(RunChannel, RealtimeParams{url, login_value, window, message_id, lines, login_message_id}, timings,
                control)
        .detach();
  } catch (const std::system_error& error) {
    LOG_E(error.what());  // no channel then; the window simply gets no pushes
  }
  return RealtimeChannel(std::move(control));
}

}  // namespace network

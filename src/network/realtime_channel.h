#pragma once
// The one long-lived TCP connection to the realtime server, in TLS for a "zels://" URL (see
// tls_trust.h for whom it believes; a certificate that does not verify fails the attempt). A
// thread of its own connects, stays silent until the server asks for the login, answers it,
// then sends a heartbeat line after each interval; every line the server sends is classified
// by plain substring search, and the push lines go to the window through the
// RealtimeLineList. The server must send a heartbeat line within each deadline, or the
// connection is closed.
//
// The list holds a few hundred lines at most. When it is full the thread stops reading the
// socket until the window takes, so a flood waits in the kernel's buffers and TCP holds the
// server back; no line is dropped. Meanwhile heartbeats go on, and the deadline stands still,
// for the server's heartbeats lie unread behind the push lines: only time spent reading
// counts.
//
// Every end of a connection is a failure: one E line, a pause (spread by ±20 %, so that a
// campus of clients does not return in the same second after a server restart), a fresh
// attempt with nothing carried over but the waiting lines. The thread loops for the life of the process; it ends
// when it is stopped (at once, pause, connection or waiting for the window alike) or when its
// window is gone, at the next reconnect. A gone window cannot take the lines, so reading that
// waits for it ends the connection within a deadline. Its socket is close-on-exec, so no
// child process keeps the connection open.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "loop/message_loop.h"

namespace network {

// The product always runs with these values; tests shorten them.
struct RealtimeTimings {
  std::chrono::milliseconds deadline{40000};            // for a server heartbeat line
  std::chrono::milliseconds heartbeat_interval{15000};  // after each heartbeat written
  std::chrono::milliseconds reconnect_pause{10000};     // after each failed attempt, ±20 %
  std::size_t max_line = 1024 * 1024;                   // bytes before the line feed
};

class RealtimeLineList;

struct RealtimeParams {
  std::string url;          // "zel://host:9000", or "zels://" for TLS; only host and port else
  std::string login_value;  // the client's uid
  loop::WindowHandle window;
  std::uint32_t message_id = 0;
  RealtimeLineList* lines = nullptr;  // where push lines wait; null: the process's list
  std::uint32_t login_message_id = 0;  // posted once the login answer of a connection is out; 0: none
};

// Push lines waiting for the window thread, in arrival order, at most `max_waiting` of them
// while the channel alone appends. One lock guards the list and is never held while posting
// or calling out.
//
// The window gets a posted (message id, 0, 0) when a line finds the list empty, not for every
// line: its handler must call Take on every such message and handle all the lines it returns.
// Each message then brings at least one line, and none is left without a message after it.
class RealtimeLineList {
 public:
  static constexpr std::size_t kMaxWaiting = 256;

  explicit RealtimeLineList(std::size_t max_waiting = kMaxWaiting) : max_waiting_(std::max<std::size_t>(max_waiting, 1)) {}

  // The list of the process; tests make lists of their own.
  static RealtimeLineList& Instance();

  // True when the list was empty: the window needs a message for this line.
  bool Append(std::string line);
  // False while there is room for a line. When full, keeps `on_room` (in place of one kept
  // before) for the Take that makes room, which calls it once, on its own thread, unlocked.
  bool WaitForRoom(const std::function<void()>& on_room);
  // Every waiting line, oldest first; the list is empty afterwards.
  std::vector<std::string> Take();

  // The most lines that ever waited at once.
  std::size_t HighWater() const;

 private:
  const std::size_t max_waiting_;
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  std::size_t high_water_ = 0;
  std::function<void()> on_room_;
};

inline std::vector<std::string> TakeRealtimeLines() { return RealtimeLineList::Instance().Take(); }

enum class RealtimeLineKind { kIgnored, kLogin, kHeartbeat, kPush };

// The first match decides: no "\"type\":" at all, then login, heartbeat, tips (ignored),
// and anything else is a push. Byte-exact: a blank after the colon makes a push line.
RealtimeLineKind ClassifyRealtimeLine(std::string_view line);

// The answer to a login request, line feed included; the value is escaped as a JSON string,
// its invalid UTF-8 sequences replaced by U+FFFD (and a leading byte order mark dropped).
std::string LoginAnswer(std::string_view login_value);

// A running channel, as seen from other threads. Stop wakes the pause between attempts and
// closes the connection; the thread then ends with a D line and touches nothing more. Copies
// share one channel; letting every copy go does not stop it. Nothing ever joins the thread.
class RealtimeChannel {
 public:
  struct Control;

  RealtimeChannel() = default;  // no channel: Stop does nothing
  explicit RealtimeChannel(std::shared_ptr<Control> control) : control_(std::move(control)) {}

  void Stop() const;

 private:
  std::shared_ptr<Control> control_;
};

// Starts the realtime thread and returns at once.
RealtimeChannel StartRealtimeChannel(const std::string& url, const std::string& login_value, std::uint32_t message_id,
                                     const loop::WindowHandle& window, const RealtimeTimings& timings = {},
                                     RealtimeLineList* lines = nullptr, std::uint32_t login_message_id = 0);

}  // namespace network

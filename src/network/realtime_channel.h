#pragma once
// The one long-lived TCP connection to the realtime server. A thread of its own connects,
// stays silent until the server asks for the login, answers it, then sends a heartbeat line
// after each interval; every line the server sends is classified by plain substring search,
// and the push lines go to the window through the RealtimeLineList and a posted
// (message id, 0, 0). The server must send a heartbeat line within each deadline, or the
// connection is closed.
//
// Every end of a connection is a failure: one E line, a pause, a fresh attempt with nothing
// carried over. The thread loops for the life of the process; it ends when it is stopped (at
// once, pause or connection alike) or when its window is gone, at the next reconnect. Its
// socket is close-on-exec, so no child process keeps the connection open.

#include <chrono>
#include <cstddef>
#include <cstdint>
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
  std::chrono::milliseconds reconnect_pause{10000};     // after each failed attempt
  std::size_t max_line = 1024 * 1024;                   // bytes before the line feed
};

class RealtimeLineList;

struct RealtimeParams {
  std::string url;          // "zel://host:9000"; only host and port are used
  std::string login_value;  // the client's uid
  loop::WindowHandle window;
  std::uint32_t message_id = 0;
  RealtimeLineList* lines = nullptr;  // where push lines wait; null: the process's list
};

// Push lines waiting for the window thread, in arrival order. One lock guards the list and
// is never held while posting.
class RealtimeLineList {
 public:
  // The list of the process; tests make lists of their own.
  static RealtimeLineList& Instance();

  void Append(std::string line);
  // Every waiting line, oldest first; the list is empty afterwards.
  std::vector<std::string> Take();

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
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
                                     RealtimeLineList* lines = nullptr);

}  // namespace network

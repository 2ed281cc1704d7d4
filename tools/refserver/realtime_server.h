#pragma once
// The realtime server, plain or in TLS: on every connection it asks for the login at once,
// sends a heartbeat line after each interval, and drops a client that has not logged in
// within the deadline, or that has sent no heartbeat within the deadline since its login or
// its last heartbeat (anything else it sends does not keep it). Pushed commands go to every
// connection logged in under the uid. A connection over the caps is closed as soon as it is
// accepted. One I/O thread runs everything, so nothing here is locked.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "refserver/admin_routes.h"
#include "refserver/connection_limits.h"

namespace boost::asio::ssl {
class context;
}

namespace refserver {

// One connection, whichever stream it runs on.
class RealtimeSession {
 public:
  virtual ~RealtimeSession() = default;
  virtual void Send(const std::string& line) = 0;
};

struct RealtimeTimings {
  std::chrono::milliseconds heartbeat{15000};
  std::chrono::milliseconds deadline{40000};
};

class RealtimeServer : public PushTarget {
 public:
  // `acceptor` is open and listening; it, `limits` and `tls` (null: plain TCP) outlive the
  // server's I/O.
  RealtimeServer(boost::asio::ip::tcp::acceptor& acceptor, RealtimeTimings timings, ConnectionLimits& limits,
                 boost::asio::ssl::context* tls);
  ~RealtimeServer() override;

  void Start();

  std::size_t Push(const std::string& uid, const std::string& line) override;
  std::vector<std::string> ConnectedUids() const override;

  // For sessions.
  void LoggedIn(const std::string& uid, const std::shared_ptr<RealtimeSession>& session);
  void Ended(const std::string& uid, const RealtimeSession* session);
  const RealtimeTimings& timings() const { return timings_; }

 private:
  void Accept();

  boost::asio::ip::tcp::acceptor& acceptor_;
  RealtimeTimings timings_;
  ConnectionLimits& limits_;
  boost::asio::ssl::context* tls_;
  std::multimap<std::string, std::weak_ptr<RealtimeSession>> sessions_;  // by uid
};

}  // namespace refserver

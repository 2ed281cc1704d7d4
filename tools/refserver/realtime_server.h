#pragma once
// The realtime server: on every connection it asks for the login at once, sends a heartbeat
// line after each interval, and drops a client that has sent nothing within the deadline (the
// client sends heartbeats of its own once logged in). Pushed commands go to every connection
// logged in under the uid. One I/O thread runs everything, so nothing here is locked.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "refserver/admin_routes.h"

namespace refserver {

class RealtimeSession;

struct RealtimeTimings {
  std::chrono::milliseconds heartbeat{15000};
  std::chrono::milliseconds deadline{40000};
};

class RealtimeServer : public PushTarget {
 public:
  // `acceptor` is open and listening and outlives the server's I/O.
  RealtimeServer(boost::asio::ip::tcp::acceptor& acceptor, RealtimeTimings timings);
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
  std::multimap<std::string, std::weak_ptr<RealtimeSession>> sessions_;  // by uid
};

}  // namespace refserver

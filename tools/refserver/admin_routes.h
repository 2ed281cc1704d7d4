#pragma once
// The admin endpoint: push a command to a connected client, list who is connected, show what
// is stored. It listens on loopback only and answers a request only when it carries the admin
// token (see admin_token.h); request records in, response records out.

#include <cstddef>
#include <string>
#include <vector>

#include "refserver/storage.h"
#include "refserver/web_routes.h"

namespace refserver {

// The realtime server as the admin endpoint sees it.
class PushTarget {
 public:
  virtual ~PushTarget() = default;
  // Sends `line` to every connection logged in as `uid`; how many there were.
  virtual std::size_t Push(const std::string& uid, const std::string& line) = 0;
  virtual std::vector<std::string> ConnectedUids() const = 0;
};

// Everything stored, as one JSON document.
std::string StoredJson(Storage& storage);

class AdminRoutes {
 public:
  // `web` is the web server's own address, which a push without a value names; `token` the
  // one every request must carry.
  AdminRoutes(Storage& storage, PushTarget& target, std::string web, std::string token);

  WebResponse Handle(const WebRequest& request);

 private:
  WebResponse Push(const std::string& query);

  Storage& storage_;
  PushTarget& target_;
  std::string web_;
  std::string token_;
};

}  // namespace refserver

#pragma once
// HTTP/1.0 and 1.1 over Beast for the web and admin listeners, plain or in TLS: each request is
// read whole (its body up to the listener's limit, or 413), handed to a handler as a
// WebRequest, answered with the handler's response (Content-Length, never chunked; a
// generated body in pieces as the client takes them), logged in one line. A connection is
// kept while the client asks for it and closed after kIdleLimit without progress. A
// connection over the listener's caps is closed as soon as it is accepted.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "refserver/connection_limits.h"
#include "refserver/web_routes.h"

namespace boost::asio::ssl {
class context;
}

namespace refserver {

inline constexpr std::chrono::seconds kIdleLimit{30};

using HttpHandler = std::function<WebResponse(const WebRequest&)>;

struct HttpListener {
  std::string name;  // starts each log line ("web", "admin")
  HttpHandler handler;
  std::size_t max_body = 1024 * 1024;
  ConnectionLimits* limits = nullptr;         // required; outlives the I/O context's handlers
  boost::asio::ssl::context* tls = nullptr;   // null: plain HTTP
};

// Accepts on `acceptor`, which is open and listening, for as long as its I/O context runs.
void ServeHttp(boost::asio::ip::tcp::acceptor& acceptor, HttpListener listener);

}  // namespace refserver

#pragma once
// HTTP/1.0 and 1.1 over Beast for the web and admin listeners: each request is read whole
// (bodies up to kMaxRequestBody), handed to a handler as a WebRequest, answered with the
// handler's response (Content-Length, never chunked), logged in one line. A connection is kept
// while the client asks for it and closed after kIdleLimit without a request.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "refserver/web_routes.h"

namespace refserver {

inline constexpr std::size_t kMaxRequestBody = 16 * 1024 * 1024;
inline constexpr std::chrono::seconds kIdleLimit{30};

using HttpHandler = std::function<WebResponse(const WebRequest&)>;

// Accepts on `acceptor`, which is open and listening, for as long as its I/O context runs.
// `name` starts each log line ("web", "admin").
void ServeHttp(boost::asio::ip::tcp::acceptor& acceptor, HttpHandler handler, std::string name);

}  // namespace refserver

#pragma once
// Plain HTTP/1.0 requests to the web server, each on a thread of its own. The caller returns at
// once; when the exchange is over, successful or not, the thread stores a successful body in
// the HttpResultList and then posts (message id, 0, 0) to the caller's window as its very last
// act. Only status 200 counts; the body is read until the server closes the connection.
//
// A request fails, with one E line in the log, when nothing moves for the inactivity limit, when
// a body kept in memory outgrows its cap, or when a download cannot be written. A download is
// written beside its target and moved over it only once the whole body has arrived, so a failed
// or empty download leaves the target as it was.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/url.h"
#include "loop/message_loop.h"

namespace network {

struct HttpLimits {
  std::chrono::milliseconds inactivity{60000};      // name lookup and connect included
  std::size_t max_body_in_memory = 32 * 1024 * 1024;  // downloads to a file are not capped
};

void AsyncHttpGet(const std::string& url, std::uint32_t message_id, const loop::WindowHandle& window,
                  const HttpLimits& limits = {});
void AsyncHttpGetToFile(const std::string& url, std::uint32_t message_id, const std::string& save_to,
                        const loop::WindowHandle& window, const HttpLimits& limits = {});
// `body` is sent byte for byte: callers pass text that is already form-encoded.
void AsyncHttpPost(const std::string& url, const std::string& body, std::uint32_t message_id,
                   const loop::WindowHandle& window, const HttpLimits& limits = {});

// The request text exactly as it goes on the wire.
std::string BuildRequest(const util::Url& url, bool post, std::string_view body);

}  // namespace network

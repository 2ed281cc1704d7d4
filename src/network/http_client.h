#pragma once
// HTTP/1.0 requests to the web server, each on a thread of its own, in TLS for an https://
// URL (see tls_trust.h for whom it believes) and in plain text for any other. The caller returns at
// once; when the exchange is over, successful or not, the thread stores a successful body in
// the HttpResultList and then posts (message id, 0, 0) to the caller's window as its very last
// act. Only status 200 counts; the body ends after the Content-Length the head declares, or
// without one when the server closes the connection.
//
// A request fails, with one E line in the log, when its URL holds a blank or a control
// character, when the server's certificate does not verify (the line names the reason), when
// nothing moves for the inactivity limit (each resolved address gets a connect
// attempt with a limit of its own, and every byte written, read or taken from the socket's send
// queue by the peer restarts it), when the server closes before the declared length, when a
// body outgrows its cap (in memory or in a file), or when a download cannot be written. A download is
// written beside its target and moved over it only once the whole body has arrived, so a
// failed or empty download leaves the target as it was. Inside TLS the bytes, the limits and the
// ends are the same, but a body without Content-Length must end with the server's close_notify:
// a bare close could be anyone's on the path cutting it short.
// Sockets are close-on-exec, so no child process keeps a connection open.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/url.h"
#include "loop/message_loop.h"

namespace network {

// Every answer comes from whoever sits on the path, so none may grow without bound: the
// documents the client parses and the configuration stay under 1 MiB; the update package's
// download raises its own cap.
struct HttpLimits {
  std::chrono::milliseconds inactivity{60000};   // name lookup included; each connect attempt anew
  std::size_t max_body_in_memory = 1024 * 1024;  // a body kept for a parser
  std::size_t max_download = 1024 * 1024;        // a body written to a file
};

class HttpResultList;

// The product leaves all of these as they are.
struct HttpOptions {
  HttpLimits limits;
  HttpResultList* results = nullptr;   // where a success is stored; null: the process's list
  std::vector<std::string> addresses;  // numeric addresses tried in turn on the URL's port in
                                       // place of the host's lookup; empty: look the host up
  std::optional<std::string> ca_file;  // for https://; unset: the process's DefaultCaFile
};

// One exchange's outcome, handed to its asker as a value: two answers of the same kind in
// flight at once can never be mistaken for each other.
struct HttpAnswer {
  std::string url;
  bool ok = false;   // status 200 and the whole body (or the whole download in its file)
  std::string body;  // empty for a download
};
// Runs on the window's thread, as a closure posted by the request's thread when the exchange
// is over; never when the window is gone. An empty handler: nobody hears of the end.
using HttpAnswerHandler = std::function<void(HttpAnswer)>;

void AsyncHttpGet(const std::string& url, const loop::WindowHandle& window, HttpAnswerHandler on_answer,
                  const HttpOptions& options = {});
void AsyncHttpGetToFile(const std::string& url, const std::string& save_to, const loop::WindowHandle& window,
                        HttpAnswerHandler on_answer, const HttpOptions& options = {});
void AsyncHttpPost(const std::string& url, std::string body, const loop::WindowHandle& window,
                   HttpAnswerHandler on_answer, const HttpOptions& options = {});

// The same exchanges handed over through the result list: the body is stored there and
// (message id, 0, 0) posted.
void AsyncHttpGet(const std::string& url, std::uint32_t message_id, const loop::WindowHandle& window,
                  const HttpOptions& options = {});
void AsyncHttpGetToFile(const std::string& url, std::uint32_t message_id, const std::string& save_to,
                        const loop::WindowHandle& window, const HttpOptions& options = {});
// `body` is sent byte for byte: callers pass text that is already form-encoded.
void AsyncHttpPost(const std::string& url, std::string body, std::uint32_t message_id,
                   const loop::WindowHandle& window, const HttpOptions& options = {});

// Removes what a download into `target` left beside it when the process was killed midway
// (its temporary `<target>.XXXXXX`); called at start, before anything downloads there.
void RemoveUnfinishedDownloads(const std::string& target);

// Why a URL may not be requested (a blank or a control character would end up in the request
// text, where CR LF starts a header of the URL's choosing); empty when it may.
std::optional<std::string> RefuseUrl(std::string_view url);

// The request text exactly as it goes on the wire.
std::string BuildRequest(const util::Url& url, bool post, std::string_view body);

}  // namespace network

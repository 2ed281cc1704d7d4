/*
 * Builds the result-upload and verdict requests with the endpoint helpers and sends them through
 * the asynchronous HTTP client, tying uploads to the result spool. UploadAndKeep records the entry
 * before the POST starts and settles it in the answer callback, Delivered on ok and Failed
 * otherwise, before the caller's handler runs. UploadTaskResult takes the same path with no spool.
 * ResendSpooled reads a stored body on a detached thread, replays it to the stored URL and reports
 * through on_done on the window's thread.
 */
#include "tasks/upload.h"

#include <system_error>
#include <thread>

#include "network/endpoints.h"
#include "util/simple_log.h"

namespace tasks {

void UploadTaskResult(const std::string& upload_url, const std::string& test_id, const std::string& result_text,
                      const loop::WindowHandle& window, network::HttpAnswerHandler on_answer,
                      const network::HttpOptions& options) {
  // An empty origin does no harm here, because with a null spool nothing is recorded.
  UploadAndKeep(upload_url, test_id, {}, result_text, nullptr, window, std::move(on_answer), options);
}

void UploadAndKeep(const std::string& upload_url, const std::string& test_id, const ResultOrigin& origin,
                   const std::string& result_text, const std::shared_ptr<ResultSpool>& spool,
                   const loop::WindowHandle& window, network::HttpAnswerHandler on_answer,
                   const network::HttpOptions& options) {
  std::string url = network::endpoints::ResultUpload(upload_url, test_id);
  std::string body = network::endpoints::ResultUploadBody(result_text);
  std::optional<std::string> name;
  // The URL and body are built once, and the same strings go to the spool and the wire, so a later
  // resend matches the first send byte for byte.
  if (spool) name = spool->Add(SpoolEntry{test_id, origin.gid, origin.tid, url, body});
  network::AsyncHttpPost(
      url, std::move(body), window,
      [spool, name, on_answer = std::move(on_answer)](network::HttpAnswer answer) {
        if (name) answer.ok ? spool->Delivered(*name) : spool->Failed(*name);
        if (on_answer) on_answer(std::move(answer));
      },
      options);
}

void ResendSpooled(const SpooledResult& entry, std::shared_ptr<ResultSpool> spool, const loop::WindowHandle& window,
                   std::function<void(SpoolAttempt)> on_done, const network::HttpOptions& options) {
  // Everything is captured by value because the lambda outlives this call on its own thread.
  auto send = [entry, spool, window, on_done, options] {
    std::optional<std::string> body = spool->ReadBody(entry.name);
    if (!body) {
      // on_done is posted rather than called, so it still runs on the window's thread.
      window.PostTask([on_done] { on_done(SpoolAttempt::kGone); });
      return;
    }
    LOG_I("upload spool: the result of test %s (group %s, task %s) goes again after %d failed attempts",
          entry.test_id.c_str(), entry.gid.c_str(), entry.tid.c_str(), entry.attempts);
    network::AsyncHttpPost(
        entry.url, std::move(*body), window,
        [spool, name = entry.name, on_done](network::HttpAnswer answer) {
          answer.ok ? spool->Delivered(name) : spool->Failed(name);
          on_done(answer.ok ? SpoolAttempt::kDelivered : SpoolAttempt::kFailed);
        },
        options);
  };
  try {
    std::thread(std::move(send)).detach();
  } catch (const std::system_error& error) {
    // Like a request that could not start: the entry waits for the next attempt, and the
    // sender hears of it, so it never waits for an attempt that never ran.
    LOG_E(error.what());
    spool->Failed(entry.name);
    window.PostTask([on_done] { on_done(SpoolAttempt::kFailed); });
  }
}

void RequestGroupVerdict(const std::string& upload_group_url, const std::string& gid, const std::string& test_id,
                         const std::string& list_type, const loop::WindowHandle& window,
                         network::HttpAnswerHandler on_answer, const network::HttpOptions& options) {
  network::AsyncHttpGet(network::endpoints::GroupVerdict(upload_group_url, gid, test_id, list_type), window,
                        std::move(on_answer), options);
}

}  // namespace tasks

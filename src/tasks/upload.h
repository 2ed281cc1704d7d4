#pragma once
// The two requests a run makes: each finished task's result file goes to the server as it is,
// and after each group of the shown list the server is asked for the group's verdict. Both
// return at once; the answer reaches `on_answer` on the window's thread (an empty handler:
// nobody hears of it).
#include <functional>
#include <memory>
#include <string>

#include "loop/message_loop.h"
#include "network/http_client.h"
#include "tasks/result_spool.h"

namespace tasks {

// POST upload_url + "&groupid=" + test_id with the body "log=" + result_text, unescaped.
void UploadTaskResult(const std::string& upload_url, const std::string& test_id, const std::string& result_text,
                      const loop::WindowHandle& window, network::HttpAnswerHandler on_answer,
                      const network::HttpOptions& options = {});

// Where a result came from, for its spool entry and the log lines about it.
struct ResultOrigin {
  std::string gid;
  std::string tid;
};

// UploadTaskResult, kept in `spool` (null: not kept) before it goes: only the server's 200
// removes the entry, any other end leaves it for ResendSpooled. `on_answer` runs once the spool
// knows the outcome.
void UploadAndKeep(const std::string& upload_url, const std::string& test_id, const ResultOrigin& origin,
                   const std::string& result_text, const std::shared_ptr<ResultSpool>& spool,
                   const loop::WindowHandle& window, network::HttpAnswerHandler on_answer,
                   const network::HttpOptions& options = {});

enum class SpoolAttempt {
  kDelivered,  // the server answered 200: the entry is gone
  kFailed,     // it waits for the next attempt
  kGone,       // damaged or dropped meanwhile: nothing was sent
};

// Sends a taken entry again, byte for byte as it went the first time. Its body is read on a
// thread of its own; `on_done` runs on the window's thread.
void ResendSpooled(const SpooledResult& entry, std::shared_ptr<ResultSpool> spool, const loop::WindowHandle& window,
                   std::function<void(SpoolAttempt)> on_done, const network::HttpOptions& options = {});

// GET upload_group_url + "&gid=" + gid + "&groupid=" + test_id + "&type=" + list_type.
void RequestGroupVerdict(const std::string& upload_group_url, const std::string& gid, const std::string& test_id,
                         const std::string& list_type, const loop::WindowHandle& window,
                         network::HttpAnswerHandler on_answer, const network::HttpOptions& options = {});

}  // namespace tasks

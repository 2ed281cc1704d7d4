#pragma once
// The two requests a run makes: each finished task's result file goes to the server as it is,
// and after each group of the shown list the server is asked for the group's verdict. Both
// return at once; the answer reaches `on_answer` on the window's thread (an empty handler:
// nobody hears of it).
#include <string>

#include "loop/message_loop.h"
#include "network/http_client.h"

namespace tasks {

// POST upload_url + "&groupid=" + test_id with the body "log=" + result_text, unescaped.
void UploadTaskResult(const std::string& upload_url, const std::string& test_id, const std::string& result_text,
                      const loop::WindowHandle& window, network::HttpAnswerHandler on_answer,
                      const network::HttpOptions& options = {});

// GET upload_group_url + "&gid=" + gid + "&groupid=" + test_id + "&type=" + list_type.
void RequestGroupVerdict(const std::string& upload_group_url, const std::string& gid, const std::string& test_id,
                         const std::string& list_type, const loop::WindowHandle& window,
                         network::HttpAnswerHandler on_answer, const network::HttpOptions& options = {});

}  // namespace tasks

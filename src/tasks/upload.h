#pragma once
// The two requests a run makes: each finished task's result file goes to the server as it is,
// and after each group of the shown list the server is asked for the group's verdict. Both
// return at once; the answer reaches `window` as its message id (with the body in the HTTP
// result list when the request succeeded).

#include <cstdint>
#include <string>

#include "loop/message_loop.h"
#include "network/http_client.h"

namespace tasks {

inline constexpr std::uint32_t kShownUploadMessage = 1126;
inline constexpr std::uint32_t kVerdictMessage = 1127;
inline constexpr std::uint32_t kPushedUploadMessage = 1137;

// POST upload_url + "&groupid=" + test_id with the body "log=" + result_text, unescaped.
void UploadTaskResult(const std::string& upload_url, const std::string& test_id, const std::string& result_text,
                      std::uint32_t message_id, const loop::WindowHandle& window,
                      const network::HttpOptions& options = {});

// GET upload_group_url + "&gid=" + gid + "&groupid=" + test_id + "&type=" + list_type, as 1127.
void RequestGroupVerdict(const std::string& upload_group_url, const std::string& gid, const std::string& test_id,
                         const std::string& list_type, const loop::WindowHandle& window,
                         const network::HttpOptions& options = {});

}  // namespace tasks

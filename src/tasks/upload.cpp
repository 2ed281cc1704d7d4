#include "tasks/upload.h"

#include "network/endpoints.h"

namespace tasks {

void UploadTaskResult(const std::string& upload_url, const std::string& test_id, const std::string& result_text,
                      std::uint32_t message_id, const loop::WindowHandle& window,
                      const network::HttpOptions& options) {
  network::AsyncHttpPost(network::endpoints::ResultUpload(upload_url, test_id),
                         network::endpoints::ResultUploadBody(result_text), message_id, window, options);
}

void RequestGroupVerdict(const std::string& upload_group_url, const std::string& gid, const std::string& test_id,
                         const std::string& list_type, const loop::WindowHandle& window,
                         const network::HttpOptions& options) {
  network::AsyncHttpGet(network::endpoints::GroupVerdict(upload_group_url, gid, test_id, list_type), kVerdictMessage,
                        window, options);
}

}  // namespace tasks

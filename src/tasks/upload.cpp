#include "tasks/upload.h"

#include "network/endpoints.h"

namespace tasks {

void UploadTaskResult(const std::string& upload_url, const std::string& test_id, const std::string& result_text,
                      const loop::WindowHandle& window, network::HttpAnswerHandler on_answer,
                      const network::HttpOptions& options) {
  network::AsyncHttpPost(network::endpoints::ResultUpload(upload_url, test_id),
                         network::endpoints::ResultUploadBody(result_text), window, std::move(on_answer), options);
}

void RequestGroupVerdict(const std::string& upload_group_url, const std::string& gid, const std::string& test_id,
                         const std::string& list_type, const loop::WindowHandle& window,
                         network::HttpAnswerHandler on_answer, const network::HttpOptions& options) {
  network::AsyncHttpGet(network::endpoints::GroupVerdict(upload_group_url, gid, test_id, list_type), window,
                        std::move(on_answer), options);
}

}  // namespace tasks

/*
 * Builds the user-action URL from the deployment and sends it fire-and-forget, with `window` as
 * the addressee, then logs the URL.
 */
#include "config/user_action.h"

#include "network/endpoints.h"
#include "network/http_client.h"
#include "util/simple_log.h"

namespace config {

void LogUserAction(const util::Deployment& deployment, std::string_view uid, const loop::WindowHandle& window,
                   std::string_view action, std::string_view extra) {
  const std::string url = network::endpoints::UserAction(deployment, uid, action, extra);
  // The callback is empty, so the answer is dropped when it arrives.
  network::AsyncHttpGet(url, window, {});  // nobody reads the answer
  LOG_D("LogUserAction Param:%s", url.c_str());
}

}  // namespace config

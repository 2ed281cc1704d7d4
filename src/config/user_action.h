#pragma once
// Reports of what the user does, one GET to the web server's log endpoint per event, also
// written to the client's own log. Nothing that comes back is used.

#include <string_view>

#include "loop/message_loop.h"
#include "util/deployment.h"

namespace config {

// `extra` begins with "&" (for example "&type=hidewindow"), so the query holds "&&" before it.
void LogUserAction(const util::Deployment& deployment, std::string_view uid, const loop::WindowHandle& window,
                   std::string_view action, std::string_view extra);

}  // namespace config

#pragma once
// The web view's http pages and their pictures, fetched by the client's own HTTP client: each
// request on a thread of its own with the client's caps (a 1 MiB body, the inactivity limit),
// its answer handed to the view on the window thread. The fetcher attaches to the loop as a
// window of its own, so answers come through the loop; an answer that arrives after it is gone
// is dropped. An https page comes in TLS, verified as every request of the client is; never in
// plain text.

#include <cstdint>

#include "loop/message_loop.h"
#include "uikit/qt/web_view.h"

namespace app {

class WebPageFetcher : public loop::MessageHandler {
 public:
  explicit WebPageFetcher(loop::MessageLoop& loop);
  ~WebPageFetcher() override;
  WebPageFetcher(const WebPageFetcher&) = delete;
  WebPageFetcher& operator=(const WebPageFetcher&) = delete;

  // For QtBackend::SetPageFetcher; may outlive this object (its requests then answer nobody).
  uikit::qt::PageFetcher Fetcher() const;

  std::intptr_t OnMessage(const loop::Message&) override { return 0; }
  void OnTimer(std::uint32_t) override {}

 private:
  loop::MessageLoop& loop_;
  loop::WindowHandle window_;
};

}  // namespace app

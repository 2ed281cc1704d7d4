/*
 * Gives the web view a fetch function that sends http and https URLs through the client's
 * asynchronous HTTP client, addressed to this object's own loop window. The returned function
 * copies only the window handle, not this object.
 */
#include "app/web_page_fetcher.h"

#include <string>
#include <utility>

#include "network/http_client.h"

namespace app {

WebPageFetcher::WebPageFetcher(loop::MessageLoop& loop) : loop_(loop), window_(loop.Attach(*this)) {}

WebPageFetcher::~WebPageFetcher() { loop_.Detach(window_); }

uikit::qt::PageFetcher WebPageFetcher::Fetcher() const {
  return [window = window_](const std::string& url, std::function<void(std::optional<std::string>)> done) {
    // Any other scheme is answered at once with nothing, and no request is sent.
    if (!url.starts_with("http://") && !url.starts_with("https://")) return done(std::nullopt);
    // A fragment names a place in the page, never part of the request.
    network::AsyncHttpGet(url.substr(0, url.find('#')), window, [done = std::move(done)](network::HttpAnswer answer) {
      // A failed answer reaches the view as empty, whatever body it carried.
      done(answer.ok ? std::optional(std::move(answer.body)) : std::nullopt);
    });
  };
}

}  // namespace app

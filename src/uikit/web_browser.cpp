/*
 * A navigation first asks the handler, then records the address, then hands it to the engine;
 * without an engine it completes at once.
 */
#include "uikit/web_browser.h"

namespace uikit {

void WebBrowser::Navigate(std::string_view url) {
  // A vetoed address leaves url_ and history_ unchanged. An accepted one is recorded before the
  // engine starts, so url() already shows it on completion.
  if (handler_ != nullptr && !handler_->BeforeNavigate(url)) return;
  url_ = std::string(url);
  history_.push_back(url_);
  if (engine_ != nullptr) {
    engine_->Navigate(url);
  } else {
    NavigateComplete(url);
  }
}

void WebBrowser::NavigateComplete(std::string_view url) {
  if (handler_ != nullptr) handler_->NavigateComplete(url);
}

// Only "homepage" is handled here; any other name falls through to Control.
AttributeResult WebBrowser::ApplyAttribute(std::string_view name, std::string_view value) {
  static const AttributeSetter<WebBrowser> kSetters[] = {
      {"homepage", &ParseAndSet<WebBrowser, AsText, &WebBrowser::SetHomePage>},
  };
  if (auto result = ApplyFromTable(kSetters, *this, name, value)) return *result;
  return Control::ApplyAttribute(name, value);
}

}  // namespace uikit

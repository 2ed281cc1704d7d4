#pragma once
// An embedded web browser as the control tree knows it: the page it shows and whom it tells
// about navigation. The page itself is drawn by an engine that a backend attaches; without
// one a navigation completes at once, which is all a headless run needs.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/control.h"

namespace uikit {

// The stock event handler: lets every navigation happen and ignores the rest. A window that
// wants more derives from it.
class WebBrowserEventHandler {
 public:
  virtual ~WebBrowserEventHandler() = default;
  // False stops the navigation.
  virtual bool BeforeNavigate(std::string_view /*url*/) { return true; }
  virtual void NavigateComplete(std::string_view /*url*/) {}
};

// What draws pages; it calls NavigateComplete on the browser when a page has loaded.
class BrowserEngine {
 public:
  virtual ~BrowserEngine() = default;
  virtual void Navigate(std::string_view url) = 0;
};

class WebBrowser : public Control {
 public:
  std::string_view kind() const override { return "WebBrowser"; }

  // Not owned; null for none.
  void SetEventHandler(WebBrowserEventHandler* handler) { handler_ = handler; }
  WebBrowserEventHandler* event_handler() const { return handler_; }
  void SetEngine(BrowserEngine* engine) { engine_ = engine; }
  // Expires when this browser goes: an engine that may outlive it tests it before a call.
  std::weak_ptr<const bool> life() const { return LifeToken(); }

  void Navigate(std::string_view url);
  // Called by the engine when the page of `url` has loaded.
  void NavigateComplete(std::string_view url);
  // The page asked for last, and every page asked for, in order.
  const std::string& url() const { return url_; }
  const std::vector<std::string>& history() const { return history_; }
  const std::string& home_page() const { return home_page_; }
  void SetHomePage(std::string url) { home_page_ = std::move(url); }

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;

 private:
  WebBrowserEventHandler* handler_ = nullptr;
  BrowserEngine* engine_ = nullptr;
  std::string url_;
  std::string home_page_;
  std::vector<std::string> history_;
};

}  // namespace uikit

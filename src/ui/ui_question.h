#pragma once
// The web page dialog: one page in the light web view, over the main window until closed.
#include <string>

#include "uikit/window_impl_base.h"

namespace ui {

class UIQuestion : public uikit::WindowImplBase {
 public:
  static constexpr std::uint32_t kStyle = 0x96CC0000;
  static constexpr std::uint32_t kExStyle = 0x80;

  explicit UIQuestion(uikit::Toolkit& toolkit) : WindowImplBase(toolkit) {}

  std::string GetWindowClassName() const override { return "zelclient"; }
  std::string GetSkinFolder() const override { return "skin\\"; }
  std::string GetSkinFile() const override { return "question.xml"; }
  int GetResourceId() const override { return 102; }
  void InitControls() override;

  void Navigate(const std::string& url);
};

// Shows `url` in a web page dialog owned by `owner` and returns when the user closed it.
void OpenWebPageDialog(uikit::WindowImplBase& owner, const std::string& url);

}  // namespace ui

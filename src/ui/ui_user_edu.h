#pragma once
// The account entry dialog: the dial-up account and the bandwidth the user bought. Saving needs
// a bandwidth whose leading number is above 0; otherwise a hint shows and the dialog stays.
#include <string>

#include "uikit/window_impl_base.h"

namespace ui {

class UIUserEdu : public uikit::WindowImplBase {
 public:
  static constexpr std::uint32_t kStyle = 0x96C80000;
  static constexpr std::uint32_t kExStyle = 0x80;

  explicit UIUserEdu(uikit::Toolkit& toolkit) : WindowImplBase(toolkit) {}

  std::string GetWindowClassName() const override { return "UserIspInfo"; }
  std::string GetSkinFolder() const override { return "skin\\"; }
  std::string GetSkinFile() const override { return "user-edu.xml"; }
  int GetResourceId() const override { return 102; }
  void OnControlClick(const std::string& name, uikit::Control& sender) override;

  const std::string& bandwidth() const { return bandwidth_; }
  const std::string& account() const { return account_; }

 private:
  std::string bandwidth_;
  std::string account_;
};

// The leading decimal number of `text` ("12abc" is 12, "abc" and "" are 0).
double LeadingNumber(const std::string& text);

}  // namespace ui

#pragma once
// A one-line text entry. What the user types replaces the text (cut to `maxchar` characters)
// and is notified as "textchanged"; text set by the program is not notified.

#include "uikit/label.h"

namespace uikit {

class Edit : public Label {
 public:
  std::string_view kind() const override { return "Edit"; }

  int max_chars() const { return max_chars_; }
  void SetMaxChars(int max_chars) { max_chars_ = max_chars; NeedPaint(); }
  bool read_only() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; NeedPaint(); }
  bool password() const { return password_; }
  void SetPassword(bool password) { password_ = password; NeedPaint(); }

  // The user's typing: false when the edit does not take it (read-only or disabled).
  bool TypeText(std::string_view text);

  bool TakesClicks() const override { return true; }
  // A click gives the edit the keyboard focus.
  void Activate() override;

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;

 private:
  int max_chars_ = 255;
  bool read_only_ = false;
  bool password_ = false;
};

}  // namespace uikit

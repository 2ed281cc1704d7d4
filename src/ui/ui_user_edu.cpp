/*
 * Reads the account dialog's two fields when Save is clicked and checks the bandwidth's leading
 * number; LeadingNumber parses that number by hand.
 */
#include "ui/ui_user_edu.h"

#include <cmath>

#include "uikit/window_messages.h"

namespace ui {

void UIUserEdu::OnControlClick(const std::string& name, uikit::Control&) {
  if (name == "ButtonUISave") {
    uikit::Control* bandwidth = FindControl("EditBandWidth");
    uikit::Control* account = FindControl("EditAccount");
    bandwidth_ = bandwidth != nullptr ? bandwidth->text() : "";
    // Both fields are stored even when the save is refused, so the getters hold the last attempt.
    account_ = account != nullptr ? account->text() : "";
    // "20M" gives 20 and closes with OK; "M20", "0" or "-5" give 0 or less, so the hint shows and
    // focus goes back to the bandwidth.
    if (!bandwidth_.empty() && LeadingNumber(bandwidth_) > 0) {
      Close(uikit::kIdOk);
      return;
    }
    if (uikit::Control* tips = FindControl("Tips")) tips->SetVisible(true);
    if (bandwidth != nullptr) bandwidth->SetFocus();
  } else if (name == "ButtonUICancel") {
    Close(uikit::kIdCancel);
  }
}

double LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  double sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) sign = text[i++] == '-' ? -1 : 1;
  double value = 0;
  bool digits = false;
  // Digits before any point build the whole part, e.g. "12" gives 1 then 12.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true) value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10, digits = true) {
      value += (text[i] - '0') * scale;
    }
  }
  // "+" or "." alone has no digits and gives 0, and so does a run of digits long enough to
  // overflow to infinity.
  return digits && std::isfinite(value) ? sign * value : 0;
}

}  // namespace ui

/*
 * Turns a client style value into a message box description, lists the answer ids of its buttons,
 * picks the answer for a box closed without a button, and shows the box through the owner's
 * toolkit backend. FromStyle builds the spec that MessageBox hands to the backend, and
 * DismissAnswer is derived from Answers.
 */
#include "uikit/message_box.h"

#include <algorithm>

#include "uikit/window_impl_base.h"

namespace uikit {

MessageBoxSpec MessageBoxSpec::FromStyle(std::string_view text, std::string_view caption, std::uint32_t style) {
  MessageBoxSpec spec{std::string(text), std::string(caption)};
  // The low four bits choose the buttons, and 0 or any value from 6 to 15 falls back to plain OK.
  // Style 35 (0x23) gives 3, which is Yes, No and Cancel, and 0x20, which is the question icon.
  switch (style & 0x0F) {
    case 1: spec.buttons = MessageBoxButtons::kOkCancel; break;
    case 2: spec.buttons = MessageBoxButtons::kAbortRetryIgnore; break;
    case 3: spec.buttons = MessageBoxButtons::kYesNoCancel; break;
    case 4: spec.buttons = MessageBoxButtons::kYesNo; break;
    case 5: spec.buttons = MessageBoxButtons::kRetryCancel; break;
    default: spec.buttons = MessageBoxButtons::kOk; break;
  }
  // Only the exact icon values match; 0x50 to 0xF0 give no icon.
  switch (style & 0xF0) {
    case kMbIconStop: spec.icon = MessageBoxIcon::kStop; break;
    case kMbIconQuestion: spec.icon = MessageBoxIcon::kQuestion; break;
    case kMbIconExclamation: spec.icon = MessageBoxIcon::kExclamation; break;
    case kMbIconInformation: spec.icon = MessageBoxIcon::kInformation; break;
    default: spec.icon = MessageBoxIcon::kNone; break;
  }
  return spec;
}

std::vector<int> MessageBoxSpec::Answers() const {
  switch (buttons) {
    case MessageBoxButtons::kOk: return {kIdOk};
    case MessageBoxButtons::kOkCancel: return {kIdOk, kIdCancel};
    case MessageBoxButtons::kAbortRetryIgnore: return {kIdAbort, kIdRetry, kIdIgnore};
    case MessageBoxButtons::kYesNoCancel: return {kIdYes, kIdNo, kIdCancel};
    case MessageBoxButtons::kYesNo: return {kIdYes, kIdNo};
    case MessageBoxButtons::kRetryCancel: return {kIdRetry, kIdCancel};
  }
  // Reached only for a buttons value outside the listed enumerators.
  return {kIdOk};
}

int MessageBoxSpec::DismissAnswer() const {
  std::vector<int> answers = Answers();
  // Cancel is tried before No, so Yes/No/Cancel dismisses as Cancel and Yes/No as No.
  // Abort/Retry/Ignore has neither, so it dismisses as its first button, Abort.
  for (int answer : {kIdCancel, kIdNo}) {
    if (std::find(answers.begin(), answers.end(), answer) != answers.end()) return answer;
  }
  return answers.front();
}

int MessageBox(WindowImplBase& owner, std::string_view text, std::string_view caption, std::uint32_t style) {
  // Saved so that an owner which was already disabled stays disabled once the backend call
  // returns.
  const bool owner_was_enabled = owner.IsWindowEnabled();
  owner.EnableWindow(false);
  int answer = owner.toolkit().backend().ShowMessageBox(owner.native(), MessageBoxSpec::FromStyle(text, caption, style));
  owner.EnableWindow(owner_was_enabled);
  return answer;
}

}  // namespace uikit

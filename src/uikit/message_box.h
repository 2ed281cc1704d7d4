#pragma once
// Message boxes: a text, a caption, a set of buttons and an icon, described by one style value
// as the client writes it (the buttons in the low four bits, the icon in the next four: 20 is
// Yes and No with the stop icon, 33 OK and Cancel with the question icon, 64 OK with the
// information icon). The answer is the id of the button pressed (kIdOk, kIdYes, …).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace uikit {

enum class MessageBoxButtons { kOk, kOkCancel, kAbortRetryIgnore, kYesNoCancel, kYesNo, kRetryCancel };
enum class MessageBoxIcon { kNone, kStop, kQuestion, kExclamation, kInformation };

inline constexpr std::uint32_t kMbOk = 0x00;
inline constexpr std::uint32_t kMbOkCancel = 0x01;
inline constexpr std::uint32_t kMbYesNo = 0x04;
inline constexpr std::uint32_t kMbIconStop = 0x10;
inline constexpr std::uint32_t kMbIconQuestion = 0x20;
inline constexpr std::uint32_t kMbIconExclamation = 0x30;
inline constexpr std::uint32_t kMbIconInformation = 0x40;

struct MessageBoxSpec {
  std::string text;
  std::string caption;
  MessageBoxButtons buttons = MessageBoxButtons::kOk;
  MessageBoxIcon icon = MessageBoxIcon::kNone;

  static MessageBoxSpec FromStyle(std::string_view text, std::string_view caption, std::uint32_t style);
  // The answers of the buttons, left to right; the first is the default button.
  std::vector<int> Answers() const;
  // The answer when the box is closed without a button (Esc, the close box): Cancel or No
  // where the box has one, else its only or first button.
  int DismissAnswer() const;
  friend bool operator==(const MessageBoxSpec&, const MessageBoxSpec&) = default;
};

class WindowImplBase;

// Shows a message box owned by `owner`, which is disabled while the box is up, and returns the
// answer.
int MessageBox(WindowImplBase& owner, std::string_view text, std::string_view caption, std::uint32_t style);

}  // namespace uikit

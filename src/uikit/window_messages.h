#pragma once
// Message ids that the toolkit itself posts to windows. They lie below 1024, so the client's
// own ids (1024 and up) never meet them. A window's OnWindowMessage sees these before the toolkit acts on them.

#include <cstdint>

namespace uikit {

// A request to close; w is the close code.
inline constexpr std::uint32_t kMsgClose = 0x0010;
// A menu command; w is the command id.
inline constexpr std::uint32_t kMsgCommand = 0x0111;
// A timer of the window expired; w is the timer id.
inline constexpr std::uint32_t kMsgTimer = 0x0113;

// Close codes and message box answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Key codes: Enter, Esc; a letter is its upper-case character code.
inline constexpr std::uint32_t kKeyReturn = 13;
inline constexpr std::uint32_t kKeyEscape = 27;

}  // namespace uikit

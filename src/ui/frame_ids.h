#pragma once
// The main window's message ids, timers and tray commands. Every background result reaches the
// window as one of these ids; the payload waits in the HTTP result list or the realtime line
// list until the window's handler fetches it.
#include <chrono>
#include <cstdint>

namespace ui {

inline constexpr std::uint32_t kMsgTray = 1124;
inline constexpr std::uint32_t kMsgTaskList = 1125;
inline constexpr std::uint32_t kMsgUploadDone = 1126;
inline constexpr std::uint32_t kMsgVerdict = 1127;
inline constexpr std::uint32_t kMsgVersion = 1128;
inline constexpr std::uint32_t kMsgUpdateReady = 1129;
inline constexpr std::uint32_t kMsgAccount = 1130;
inline constexpr std::uint32_t kMsgAccountUpdate = 1132;
inline constexpr std::uint32_t kMsgRealtime = 1135;
inline constexpr std::uint32_t kMsgPushedTaskList = 1136;
inline constexpr std::uint32_t kMsgPushedUploadDone = 1137;
inline constexpr std::uint32_t kMsgHopAddresses = 1138;
inline constexpr std::uint32_t kMsgUserActionLog = 1139;
inline constexpr std::uint32_t kMsgUpdateSignature = 1140;  // the package's signature, fetched after it
inline constexpr std::uint32_t kMsgSegmentDone = 1141;
inline constexpr std::uint32_t kMsgTraceHop = 1232;
inline constexpr std::uint32_t kMsgTraceDone = 1233;
inline constexpr std::uint32_t kMsgPingProgress = 32878;
inline constexpr std::uint32_t kMsgPingDone = 32879;

enum FrameTimer : std::uint32_t {
  kTimerAutoTest = 1,      // the periodic automatic test
  kTimerCountdown = 2,     // seconds before the automatic test
  kTimerAccount = 3,
  kTimerVersion = 4,
  kTimerAd = 5,
  kTimerDelayedTask = 6,
  kTimerTrafficMeter = 7,
  kTimerNetworkWatch = 8,
  kTimerTraceVerdict = 9,
};

using std::chrono::milliseconds;
inline constexpr milliseconds kCountdownTick{1000};
inline constexpr milliseconds kAccountPeriod{1800000};
inline constexpr milliseconds kVersionPeriod{3600000};
inline constexpr milliseconds kTrafficMeterPeriod{1000};
inline constexpr milliseconds kNetworkWatchPeriod{1000};
inline constexpr int kCountdownAtStart = 60;
inline constexpr int kCountdownAfterReturn = 180;

// Tray icon and menu.
inline constexpr std::uint32_t kTrayIconId = 101;
inline constexpr std::uint32_t kTrayCommandExit = 250;
inline constexpr std::uint32_t kTrayCommandShow = 251;
inline constexpr std::uint32_t kTrayCommandSeparator = 252;

}  // namespace ui

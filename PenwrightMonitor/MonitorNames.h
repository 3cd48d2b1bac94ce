// Fixed names, numbers and versions of the Monitor, as the other programs of
// the suite and the desktop see them.
#pragma once

#include <cstdint>

namespace monitor {

inline constexpr const char* kMonitorProgramName = "ORBIXKESTRELPenwrightMonitor.exe";
inline constexpr const char* kMainProgramName = "ORBIXKESTRELPenwrightMain.exe";
// The service's file on disk, beside the Monitor in the install layout.
inline constexpr const char* kMainProgramFile = "ORBIXKESTRELPenwrightMain";
inline constexpr const char* kComponentName = "ORBIXKESTRELPenwright";
inline constexpr const char* kAboutCaption = "ORBIXKESTRELPenwright Monitor";
inline constexpr const char* kDebugModeEventName = "ORBIXKESTRELPenwright_DEBUG_MODE";
inline constexpr const char* kSettingsFileName = "ORBIXKESTRELPenwrightConfig";
inline constexpr const char* kLogIniFileName = "ORBIXKESTRELPenwright.ini";

inline constexpr const char16_t* kServerVersion = u"1.0.23.1214";
inline constexpr const char16_t* kMonitorVersion = u"1.0.20.0309";
inline constexpr const char16_t* kThisYear = u"2024";

// Icon resources: at start, while the service runs, while it is stopped.
inline constexpr int kIconStart = 101;
inline constexpr int kIconRunning = 104;
inline constexpr int kIconStopped = 105;

// The tray callback message and the mouse events it carries.
inline constexpr uint32_t kTrayCallbackMessage = 1025;
inline constexpr int64_t kTrayDoubleClick = 515;
inline constexpr int64_t kTrayRightButtonDown = 516;

// Longest tip and balloon texts, in UTF-16 units.
inline constexpr size_t kTipLimit = 127;
inline constexpr size_t kBalloonLimit = 255;

}  // namespace monitor

// The Monitor's hidden window "ORBIXKESTRELPenwrightMonitor.exe": the name the
// other programs send control messages to, and the one a second Monitor posts
// its About request to. Its procedure runs on its own thread.
#pragma once

#include <memory>

#include "PenwrightMonitor/LoopThread.h"
#include "platform/message_window.h"

namespace monitor {

class Monitor;

class TrayWindow {
 public:
  // nullptr when a window of that class exists already or cannot be made.
  static std::unique_ptr<TrayWindow> create(Monitor& monitor);
  ~TrayWindow();
  TrayWindow(const TrayWindow&) = delete;
  TrayWindow& operator=(const TrayWindow&) = delete;

  // Pumps the window's messages until the exit flag is raised. A stop signal
  // (SIGTERM, SIGINT) closes the Monitor like the window's close message.
  void start();

 private:
  TrayWindow(Monitor& monitor, std::unique_ptr<platform::MessageWindow> window);
  void procedure(const platform::WindowMessage& message);
  void run();

  Monitor& monitor_;
  std::unique_ptr<platform::MessageWindow> window_;
  LoopThread loop_;
};

// Asks the running Monitor to open its About box (the tray double-click). True
// when a Monitor window was there to take it.
bool requestAboutFromRunningMonitor();

}  // namespace monitor

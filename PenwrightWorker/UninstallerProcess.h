// Whether an NSIS-built uninstaller is still at work, and waiting for it.
#pragma once

#include <cstdint>
#include <functional>

namespace worker {

// True while a process runs under one of the names an NSIS uninstaller gives
// its temporary copy ("Au_.exe", "Un_A.exe").
bool uninstallerRunning();

// While an uninstaller runs, waits a second and looks again, at most looks
// times (beforeFirstWait runs once, before the first of those waits); then
// waits settleMs more, so that it has left its files alone.
void waitForUninstaller(int looks, uint32_t settleMs, const std::function<void()>& beforeFirstWait = {});

}  // namespace worker

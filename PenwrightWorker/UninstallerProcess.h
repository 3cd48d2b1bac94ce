// Whether an NSIS-built uninstaller is still at work.
#pragma once

namespace worker {

// True while a process runs under one of the names an NSIS uninstaller gives
// its temporary copy ("Au_.exe", "Un_A.exe").
bool uninstallerRunning();

}  // namespace worker

// The two sibling programs the menu starts: the updater PenwrightUpgrader
// (beside the Monitor) and the settings program SecureLinkSetup (in the data
// folder). They are not part of the suite; when they are missing, starting
// them fails and is logged, nothing more.
#pragma once

#include <string>

namespace monitor {

// Starts "<Monitor folder>/PenwrightUpgrader -checkupdate" without waiting,
// logging "Check Penwright: " and "ShellExecute error:", then waits 1000 ms.
void startUpdateCheck();

// Starts "<data folder>/SecureLinkSetup/SecureLinkSetup" without waiting.
void startBusinessSettings(const std::u16string& dataFolder);

}  // namespace monitor

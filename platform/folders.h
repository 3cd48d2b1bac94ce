// Well-known folders of the suite. With PENWRIGHT_ROOT set (an absolute path),
// every folder lives under it so tests run the whole suite in a sandbox.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The sandbox folder when PENWRIGHT_ROOT is set to an absolute path; nullopt
// when the real places are used.
std::optional<std::string> sandboxRoot();

// Machine-wide settings folder: /etc, or $PENWRIGHT_ROOT/etc.
std::string windowsDirectory();

// Common application data: $XDG_DATA_HOME, else ~/.local/share, or $PENWRIGHT_ROOT/appdata.
std::optional<std::string> commonAppDataDirectory();

// Home folder: $HOME (else the password database), or $PENWRIGHT_ROOT/home.
std::optional<std::string> homeDirectory();

// Private per-user temporary folder, created 0700 when missing. Refused (nullopt)
// when it exists with a foreign owner or a mode other than 0700.
std::optional<std::string> userTempDirectory();

// A private folder <user temp>/<name> (e.g. "locks", "windows"), created 0700
// when missing and refused like the user temporary folder when its owner or mode
// is wrong. name is one path component. nullopt when refused or not possible.
std::optional<std::string> userTempSubdirectory(const std::string& name);

// ~/tmp, the folder for crash dumps and the last ini candidate; may not exist.
std::optional<std::string> homeTmpDirectory();

// XDG_DESKTOP_DIR from ~/.config/user-dirs.dirs, else ~/Desktop.
std::optional<std::string> desktopDirectory();

// Folder for machine-wide lock files: /run/lock, else /tmp; or $PENWRIGHT_ROOT/lock.
std::string machineLockDirectory();

// System trust anchors folder: /usr/local/share/ca-certificates or $PENWRIGHT_ROOT/trust.
std::string trustAnchorDirectory();

// Full path of the running program (from /proc/self/exe) and its folder.
std::optional<std::string> programPath();
std::optional<std::string> programDirectory();

}  // namespace platform

// Starting programs: a command and its exit code, the elevated start, and the
// delayed removal of the running program's own file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Runs argv and waits up to timeoutMs (platform::kInfinite waits for the end).
// Returns the exit code (-N for a death by signal N), 259 when the time-out
// passed (the program keeps running and is collected in the background when it
// ends), or 1 when argv is empty or the program
// cannot be started. A program named without a folder is looked for in the
// running program's folder first ("X.exe" there is the file "X"), then in PATH.
int runCommand(const std::vector<std::u16string>& argv, uint32_t timeoutMs);

// Starts argv (its program found as runCommand finds it) without waiting, in a
// session of its own with its standard streams on /dev/null: for programs that
// go on living after their starter ended. True when it started.
bool startDetachedCommand(const std::vector<std::u16string>& argv);

// runCommand for a command line. With useShell the text goes to /bin/sh -c: only
// for command lines that really come from outside. Without it the text is cut
// at blanks (double quotes group, \" is a quote) and no expansion takes place.
// A null command line returns 1.
int runCommand(const char16_t* commandLine, bool useShell, uint32_t timeoutMs);

// The blank-separated words of a command line, as runCommand cuts it.
std::vector<std::u16string> splitCommandLine(std::u16string_view commandLine);

// The program that runElevated starts (filled by the Monitor).
void setElevatedProgramPath(std::u16string path);

// Starts the elevated program path through pkexec and waits for its end.
// Returns its exit code, or 1 when no path is set or it cannot be started.
int runElevated();

// Starts, detached and without waiting, a helper that waits about 2 seconds
// and then removes the running program's file. True when the helper started.
bool deleteSelfLater();

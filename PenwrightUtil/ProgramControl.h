// Finding and stopping running programs of the suite by executable name.
#pragma once

#include <functional>

// Sends the Suicide control message from one program to another; true when it
// was delivered. Registered by control messaging; with none registered the
// send counts as failed.
using SuicideSender = std::function<bool(const char* from, const char* to)>;
void setSuicideSender(SuicideSender sender);

// True when a process whose executable name equals name (letter case ignored)
// runs. Our own process counts when it matches.
bool isProgramRunning(const char16_t* name);

// Asks target to end with a Suicide message from sender, then kills every
// process named exactly target, waits up to 3 s, kills again and waits up to
// 3 s more. True when no process of that name runs at the end. Our own process
// is never killed and never counts as still running.
bool killProgram(const char* target, const char* sender);

// killProgram that also logs the result of the send ("Send message final result: ").
bool killProgramReportingSend(const char* target, const char* sender);

// The Monitor's variant: ends "ORBIXKESTRELPenwrightMain.exe" as
// "ORBIXKESTRELPenwrightMonitor.exe", logging the result of the send.
bool killMainProgram();

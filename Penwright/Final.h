// The service's one stop function and the stop flag it raises. Every way the
// service ends (a control instruction, a locked session, a stop signal, a
// start-up failure) goes through PenwrightFinal.
#pragma once

// Releases every session, raises the stop flag and wakes every interruptible
// wait. Safe to call from any thread, and more than once.
void PenwrightFinal();

// True once PenwrightFinal has raised the stop flag.
bool stopFlagIsSet();

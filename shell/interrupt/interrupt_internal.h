#pragma once
// Between each system's signal handlers and what they share: the signal's state and the
// watchdog.

namespace shell::interrupt_internal {

// Notes a signal (by its POSIX number, whatever the system calls it) and wakes the watchdog,
// which decides what a further signal does. Safe in a signal handler.
void NoteSignal(int posixSignal);

// The watchdog's sleep: WaitForWake returns once WakeWatchdog was called (from a handler or a
// thread) or after `timeoutMs` (never, when negative). Each system has its own primitive.
void WakeWatchdog();
void WaitForWake(int timeoutMs);

}  // namespace shell::interrupt_internal

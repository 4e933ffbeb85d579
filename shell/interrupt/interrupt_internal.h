#pragma once
// Between each system's signal handlers and what they share: the signal's state and the
// watchdog.

namespace shell::interrupt_internal {

// Notes a signal (by its POSIX number, whatever the system calls it) and wakes the watchdog.
// Safe in a signal handler. A further signal once the watchdog's bound has started ends the
// program at once, unless the device's close is still held.
void NoteSignal(int posixSignal);

// From now on a further signal ends the program at once (a hold permitting): the watchdog's
// bound has started.
void EndOnFurtherSignal();
// The close's bound passed: a further signal ends the program even while a hold lasts.
void CloseBoundPassed();

// The watchdog's sleep: WaitForWake returns once WakeWatchdog was called (from a handler or a
// thread) or after `timeoutMs` (never, when negative). Each system has its own primitive.
void WakeWatchdog();
void WaitForWake(int timeoutMs);

}  // namespace shell::interrupt_internal

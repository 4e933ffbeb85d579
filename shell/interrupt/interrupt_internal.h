#pragma once
// Between each system's signal handlers and what they share: the signal's state and the
// watchdog.

namespace shell::interrupt_internal {

// Notes a signal (by its POSIX number, whatever the system calls it). Safe in a signal handler.
// A further signal once the watchdog's bound has started ends the program at once.
void NoteSignal(int posixSignal);

// From now on a further signal ends the program at once: the watchdog's bound has started.
void EndOnFurtherSignal();

}  // namespace shell::interrupt_internal

#pragma once
// Between the signal handlers of each system and the watchdog they share.

namespace shell::interrupt_internal {

// From now on a further signal ends the program at once: the watchdog's bound has started.
void EndOnFurtherSignal();

}  // namespace shell::interrupt_internal

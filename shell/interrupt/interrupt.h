#pragma once
// Ctrl+C, SIGTERM and SIGHUP for the command-line programs. The handler only records the signal;
// the operation in progress notices it at its next read or request boundary, leaves the device
// as it found it, and the program exits with InterruptExitCode(). Handlers are installed without
// SA_RESTART, so a blocking read of the terminal returns early (EINTR) and can restore the echo.

#include <functional>
#include <string>

namespace shell {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (once per process).
void InstallInterruptHandlers();

// True once one of the three signals arrived.
bool Interrupted();

// 128 + the first signal received (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP); 0 before.
int InterruptExitCode();

// How many of the three signals arrived so far. A caller that holds the first signal back (to
// finish a step that must not be cut) stops at the second.
int InterruptCount();

// For tests: forget a received signal.
void ResetInterrupt();

// The command lines' bound on a signal, for when the operation cannot reach a boundary in time
// (a device that keeps answering SYN, a secret store that does not answer). Once the bound has
// started, a further signal ends the program at once. After the first, `onSignal` runs on a thread
// of the watchdog's own (to end what blocks, such as the link driver's wait); should the program
// still run `boundMs` after the signal, the watchdog prints `leftBehind()` (what the program may
// have left, in the user's language) on standard error and ends it with InterruptExitCode(). Call
// once, after InstallInterruptHandlers.
void StartInterruptWatchdog(unsigned boundMs, std::function<void()> onSignal,
                            std::function<std::string()> leftBehind);

// While `held()` answers true, the program holds the first signal on purpose, finishing a step
// that must not be cut (a certificate load between its open and its close): the watchdog's bound
// starts only once it answers false, or at the second signal. Called on the watchdog's thread;
// clear it (an empty function) before what it reads goes away.
void SetInterruptHold(std::function<bool()> held);

}  // namespace shell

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

// The device is inside a step that ends with a close (a certificate load between its open and
// its close, the WiFi module's pass-through). The device's state comes first:
// - Finish: the first signal is held, so the step can end whole; the watchdog's bound starts once
//   the hold ends or at the second signal. Should neither come within kHeldBoundMs of the first
//   signal, the watchdog says what may be left and ends the program.
// - Close (and Finish after its second signal): the step is cut short, but no signal ends the
//   program before the close has been sent or kCloseBoundMs have passed since the second signal.
enum class InterruptHold { None, Finish, Close };
inline constexpr unsigned kHeldBoundMs = 10000;
inline constexpr unsigned kCloseBoundMs = 2500;

// Set by the one thread that opens and closes the step; readable in a signal handler.
void SetInterruptHold(InterruptHold hold);
InterruptHold CurrentInterruptHold();

// The command lines' bound on a signal, for when the operation cannot reach a boundary in time
// (a device that keeps answering SYN, a secret store that does not answer).
struct InterruptWatch {
    // From the signal that starts the bound to the program's forced end.
    unsigned boundMs = 2500;
    // Once, on the watchdog's thread, when the bound starts (to end what blocks, such as the link
    // driver's wait).
    std::function<void()> onSignal;
    // Once, on the watchdog's thread, when a first signal is held: the user hears at once that
    // the step is being finished.
    std::function<void()> onHeld;
    // What the program may have left (in the user's language), given the hold at the forced end;
    // printed on standard error before the program ends with InterruptExitCode().
    std::function<std::string(InterruptHold)> leftBehind;
};

// Starts the watchdog's thread, which sleeps until a signal arrives. Once per process (a later
// call does nothing), after InstallInterruptHandlers; only commands that talk to the device need
// it. Once the bound has started, a further signal ends the program at once, unless a hold says
// the device's close has yet to go out.
void StartInterruptWatchdog(InterruptWatch watch);

}  // namespace shell

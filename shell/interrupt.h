#pragma once
// Ctrl+C, SIGTERM and SIGHUP for the command-line programs. The handler only records the signal;
// the operation in progress notices it at its next read or request boundary, leaves the device
// as it found it, and the program exits with InterruptExitCode(). Handlers are installed without
// SA_RESTART, so a blocking read of the terminal returns early (EINTR) and can restore the echo.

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

}  // namespace shell

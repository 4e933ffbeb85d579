#pragma once
// meshwarden-cli and the three signals: the watchdog of the commands that talk to the device.

namespace meshwarden {

// A device that keeps answering SYN holds a framed request for as long as it likes: on a signal
// the driver is told to stop, and should the way out still take too long, the program ends
// anyway, saying the device may still be in pass-through when it was open. Once per process.
void WatchSignals();

}  // namespace meshwarden

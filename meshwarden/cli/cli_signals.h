#pragma once
// meshwarden-cli and the three signals: the watchdog of the commands that talk to the device.

#include <atomic>
#include <memory>

namespace meshwarden {

// Whether the run's row is being written, shared with the watchdog's thread, which may outlive
// the run: a row that another program's lock holds up past the bound is said not written.
struct RecordProgress {
    std::atomic<bool> writing{false};
    std::atomic<bool> written{false};
};

// A device that keeps answering SYN holds a framed request for as long as it likes: on a signal
// the driver is told to stop, and should the way out still take too long, the program ends
// anyway, saying the device may still be in pass-through when it was open. The watchdog starts
// once per process; each call's progress is what it reads.
std::shared_ptr<RecordProgress> WatchSignals();

}  // namespace meshwarden

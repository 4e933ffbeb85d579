#pragma once
// quillmount-cli and the three signals: the watchdog of the commands that talk to the device.

#include <atomic>
#include <memory>

namespace quillmount_cli {

// How far a store got, shared with the watchdog's thread, which may outlive the store.
struct StoreProgress {
    std::atomic<bool> opened{false};     // the load was opened
    std::atomic<bool> closed{false};     // the load's close went out
    std::atomic<bool> told{false};       // what the device holds was said
    std::atomic<bool> recording{false};  // the row is being written
    std::atomic<bool> recorded{false};   // the row was written, or its warning given
    std::atomic<bool> finishing{false};  // "Finishing the load…" was said
};

// Starts the watchdog for a command that talks to the device; a store gives its progress, so
// what the watchdog says at the bound is the truth about the device.
void WatchSignals(std::shared_ptr<StoreProgress> progress = nullptr);

// "Finishing the load…", once, from whichever thread sees the held signal first.
void SayFinishing(StoreProgress& progress);

}  // namespace quillmount_cli

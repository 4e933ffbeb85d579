#pragma once
// The wait for a device that both programs run at start-up and before each operation, and the
// status text it leaves: one rule over either program's device library.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/text/language.h"
#include "shell/ui/dialog_ui.h"

namespace shell {

inline constexpr int kWaitAttempts = 200;
inline constexpr uint32_t kWaitPollMs = 40;

// What the wait reads of the device library a program bound.
struct DeviceProbe {
    // The library itself was found; without it the status says so.
    bool libraryFound = false;
    // One look for a device; null when the library lacks what the wait polls, so no poll is made.
    std::function<bool()> connected;
    // Nonzero while another program holds the device; null with a library that cannot tell.
    std::function<int()> busy;
};

// The program's own texts for the four outcomes, in both languages.
struct DeviceWaitTexts {
    MessagePair libraryNotFound;
    MessagePair notConnected;
    MessagePair connected;
    MessagePair inUse;
};

// Polls every 40 ms, at most 200 times, unless `connected` is already set, then puts the status
// into `statusId` and returns `connected`. `stop` is asked before each poll: a closing dialog
// gives up early and still shows a status.
bool WaitForDevice(DialogUi& ui, int statusId, const DeviceProbe& probe,
                   std::atomic<bool>& connected, const DeviceWaitTexts& texts,
                   const std::function<bool()>& stop = {});

// "\n" and the in-use text (in the dialog's language) while `busy` says another program holds
// the device; empty otherwise. Follows a not-connected text, so that it says why.
std::u16string BusyNote(const std::function<int()>& busy, const MessagePair& inUse);

}  // namespace shell

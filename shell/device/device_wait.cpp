/*
 * Polls for a device on the calling thread, which it blocks, and then writes one status text that
 * fits the outcome.
 */
#include "shell/device/device_wait.h"

#include "platform/time.h"

namespace shell {

bool WaitForDevice(DialogUi& ui, int statusId, const DeviceProbe& probe,
                   std::atomic<bool>& connected, const DeviceWaitTexts& texts,
                   const std::function<bool()>& stop) {
    // 200 polls of 40 ms make at most 8 seconds, plus the time the probes take. When the loop is
    // skipped, the status below is still written.
    for (int attempt = 0; attempt < kWaitAttempts && probe.connected && !connected; ++attempt) {
        if (stop && stop()) {
            break;
        }
        platform::Sleep(kWaitPollMs);
        connected = probe.connected();
    }
    std::u16string text;
    if (!probe.libraryFound) {
        text = PickText(texts.libraryNotFound);
    } else if (connected) {
        text = PickText(texts.connected);
    } else {
        text = std::u16string(PickText(texts.notConnected)) + BusyNote(probe.busy, texts.inUse);
    }
    ui.SetText(statusId, text);
    return connected;
}

std::u16string BusyNote(const std::function<int()>& busy, const MessagePair& inUse) {
    // The null test comes first because calling an empty std::function throws.
    if (!busy || busy() == 0) {
        return {};
    }
    return u"\n" + std::u16string(PickText(inUse));
}

}  // namespace shell

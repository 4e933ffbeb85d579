// Where the build has no libusb (Windows), a device reaches the link driver only over USB/IP.
// Without KOBRI_USB there is no device; say so once, since otherwise the user sees only "device
// not connected" after the search.

#include <cstdio>
#include <mutex>

#include "usbhost/libusb_backend.h"
#include "usbhost/selection.h"

namespace usbhost {

std::unique_ptr<BackendDriver> MakeLibusbDriver(const std::optional<UsbId>& /*wanted*/,
                                                std::vector<MatchEntry> /*tables*/,
                                                Notifier& /*notifier*/, LibusbWatch /*watch*/) {
    static std::once_flag once;
    std::call_once(once, [] {
        std::fputs(
            "kobri: this build reaches a device only over USB/IP; set KOBRI_USB, for "
            "example usbip://127.0.0.1:3240/1-1.\n",
            stderr);
        std::fflush(stderr);
    });
    return nullptr;
}

std::vector<ListedDevice> ListLibusbDevices(const std::optional<UsbId>& /*wanted*/) {
    return {};
}

}  // namespace usbhost

#pragma once
// Which of the attached devices a program works on, decided before the link driver is loaded
// (it takes a device as it loads). A device is named by its serial or its place; with one
// device attached it is that one; with more and none named there is no choice to make: the
// programs refuse rather than take whichever the driver finds first.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "usbhost/device_list.h"

namespace shell {

// What the link driver's environment is narrowed to; an empty field is left as it is.
struct DeviceNarrowing {
    std::string serial;    // KOBRI_USB_SERIAL
    std::string usbipUrl;  // KOBRI_USB, the one bus id of a server that exports several
};

enum class DeviceChoiceOutcome {
    Chosen,    // named, the only one, or none attached (the program waits for one as before)
    Several,   // more than one attached and none named, or the name fits more than one
    Unusable,  // the selection itself is malformed (said on standard error)
};

struct DeviceChoice {
    DeviceChoiceOutcome outcome = DeviceChoiceOutcome::Chosen;
    std::size_t attached = 0;
    DeviceNarrowing narrowing;
};

// `named`: a serial, a bus id (1-2), a bus path (usb:1-2 or 1-2) or a place as listed; empty for
// none. A name no attached device has is taken as a serial: the driver waits for that device.
DeviceChoice ChooseDevice(std::string_view named,
                          const std::vector<usbhost::ListedDevice>& devices);

// Sets the link driver's environment. Before the device library is loaded, on the one thread
// that runs then.
void ApplyDeviceChoice(const DeviceNarrowing& narrowing);

// "2 devices are attached: name one with --device SERIAL (PROGRAM devices lists them).", in the
// current language.
std::string SeveralDevicesText(std::size_t count, std::string_view program);

// The status line's text, with the device a dialog works on under it ("Device DEVSIM0002")
// when `status` is the dialog's `connected` text and the device is known.
std::u16string WithDeviceLine(std::u16string_view status, std::u16string_view connected,
                              const std::string& device);

}  // namespace shell

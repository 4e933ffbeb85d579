/*
 * Turns a device name and the list of attached devices into the environment variables that narrow
 * the link driver to one device. ChooseDevice only computes the choice and changes nothing
 * outside; ApplyDeviceChoice writes it to the process environment and must run before the driver
 * is loaded. The two text functions word the refusal when several devices fit and the status line
 * that names the device in use.
 */
#include "shell/device/device_choice.h"

#include <cstdlib>

#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace shell {

namespace {

bool IsUsbip(std::string_view place) {
    // substr stops at the end of the text, so a place shorter than eight characters just compares
    // unequal.
    return place.substr(0, 8) == "usbip://";
}

bool PlaceFits(std::string_view named, std::string_view place) {
    if (place == named) {
        return true;
    }
    if (IsUsbip(place)) {
        return place.size() > named.size() && place.substr(place.size() - named.size()) == named &&
               place[place.size() - named.size() - 1] == '/';
    }
    return place.substr(0, 4) == "usb:" && place.substr(4) == named;
}

DeviceNarrowing NarrowingTo(const usbhost::ListedDevice& device) {
    DeviceNarrowing narrowing;
    narrowing.serial = device.serial;
    if (IsUsbip(device.place)) {
        narrowing.usbipUrl = device.place;
    }
    return narrowing;
}

}  // namespace

DeviceChoice ChooseDevice(std::string_view named,
                          const std::vector<usbhost::ListedDevice>& devices) {
    DeviceChoice choice;
    choice.attached = devices.size();
    // With no name and no device the outcome stays Chosen and the narrowing empty, so the
    // environment is left alone.
    if (named.empty()) {
        if (devices.size() > 1) {
            choice.outcome = DeviceChoiceOutcome::Several;
        } else if (devices.size() == 1) {
            // Pinned, so that a second device plugged in meanwhile is never the one taken.
            choice.narrowing = NarrowingTo(devices[0]);
        }
        return choice;
    }
    const usbhost::ListedDevice* fit = nullptr;
    std::size_t fits = 0;
    for (const usbhost::ListedDevice& d : devices) {
        if ((!d.serial.empty() && d.serial == named) || PlaceFits(named, d.place)) {
            fit = &d;
            ++fits;
        }
    }
    if (fits > 1) {
        choice.outcome = DeviceChoiceOutcome::Several;
    } else if (fit != nullptr) {
        choice.narrowing = NarrowingTo(*fit);
    } else {
        choice.narrowing.serial = std::string(named);
    }
    return choice;
}

void ApplyDeviceChoice(const DeviceNarrowing& narrowing) {
#ifdef _WIN32
    if (!narrowing.serial.empty()) {
        _putenv_s("KOBRI_USB_SERIAL", narrowing.serial.c_str());
    }
    if (!narrowing.usbipUrl.empty()) {
        _putenv_s("KOBRI_USB", narrowing.usbipUrl.c_str());
    }
#else
    // The 1 replaces a value already in the environment, as _putenv_s does, so the chosen device
    // wins over an inherited serial.
    if (!narrowing.serial.empty()) {
        setenv("KOBRI_USB_SERIAL", narrowing.serial.c_str(), 1);
    }
    if (!narrowing.usbipUrl.empty()) {
        setenv("KOBRI_USB", narrowing.usbipUrl.c_str(), 1);
    }
#endif
}

std::string SeveralDevicesText(std::size_t count, std::string_view program) {
    const std::string n = std::to_string(count);
    const std::string p(program);
    if (g_wLanguage != kLanguageCroatian) {
        return n + " devices are attached: name one with --device SERIAL (" + p +
               " devices lists them).";
    }
    // Croatian counts 2 to 4 (not 12 to 14) with the plural of few, the rest with the genitive.
    const std::size_t last = count % 10;
    const std::size_t lastTwo = count % 100;
    // 23 has last digit 3 and last two 23, so it is few; 13 also ends in 3, but its last two
    // digits lie in 12 to 14, so it is not.
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return (few ? "Priključena su " : "Priključeno je ") + n +
           " uređaja: navedite jedan s --device SERIJSKI_BROJ (" + p + " devices ih ispisuje).";
}

std::u16string WithDeviceLine(std::u16string_view status, std::u16string_view connected,
                              const std::string& device) {
    std::u16string text(status);
    // Compares the texts themselves, so `connected` must be in the language `status` was picked
    // in, or no device line is added.
    if (status == connected && !device.empty()) {
        constexpr MessagePair kDevice = {u"Device ", u"Uređaj "};
        text += u"\n";
        text += PickText(kDevice);
        text += MbyteToWide(device);
    }
    return text;
}

}  // namespace shell

/*
 * Lists the attached devices as lines or as one JSON document, and makes the choice a command
 * needs before it loads the device library. Both start from usbhost::ListDevices, but a missing
 * list ends the listing with 1, while the choice lets its command go on with 0. Lines are printed
 * as each device is read; JSON entries are collected and printed at the end.
 */
#include "shell/device/devices_command.h"

#include <nlohmann/json.hpp>

#include "shell/device/device_choice.h"
#include "shell/terminal/terminal_text.h"
#include "shell/terminal/usage_error.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace shell {

namespace {

constexpr MessagePair kUnknownSerial = {u"(serial unknown)", u"(serijski broj nepoznat)"};
constexpr MessagePair kHeld = {u"in use by another program", u"koristi ga drugi program"};
constexpr MessagePair kNoDevice = {u"No device attached.", u"Nijedan uređaj nije priključen."};
constexpr MessagePair kNotRead = {u"OIB and URL not read", u"OIB i URL nisu pročitani"};

std::string Say(const MessagePair& text) {
    return WideToMbyte(PickText(text));
}

// `details` has three states: null when no read was tried, a pointer to an empty optional when the
// read failed, and a pointer to a value when it worked. They add nothing, the not-read note, or
// the OIB and URL columns.
std::string Line(const usbhost::ListedDevice& d, const std::optional<DeviceDetails>* details) {
    // Both come from the device or the server, so their control characters are shown, not sent.
    std::string line = d.serial.empty() ? Say(kUnknownSerial) : ShowControlCharacters(d.serial);
    line += "  " + ShowControlCharacters(d.place);
    if (d.held) {
        line += "  " + Say(kHeld);
    } else if (details != nullptr) {
        // A fresh device holds neither: a dash, so the columns still read.
        const auto shown = [](const std::string& text) {
            return text.empty() ? std::string("-") : ShowControlCharacters(text);
        };
        line += *details ? "  OIB " + shown((*details)->oib) + "  URL " + shown((*details)->url)
                         : "  " + Say(kNotRead);
    }
    return line;
}

}  // namespace

int RunDevicesCommand(bool json, const DetailsReader& details, std::FILE* out) {
    const auto devices = usbhost::ListDevices();
    if (!devices) {
        return 1;
    }
    // Made an array explicitly: a default json value is null, so with no device attached the
    // document would hold null instead of [].
    nlohmann::json list = nlohmann::json::array();
    for (const usbhost::ListedDevice& d : *devices) {
        std::optional<DeviceDetails> read;
        // The reader is never called for a device another program holds.
        const bool withDetails = details && !d.held;
        if (withDetails) {
            read = details(d);
        }
        if (!json) {
            std::fprintf(out, "%s\n", Line(d, withDetails ? &read : nullptr).c_str());
            continue;
        }
        nlohmann::json entry = {{"serial", d.serial}, {"place", d.place}, {"held", d.held}};
        if (withDetails) {
            // A failed read gives both keys as null, whereas a held device, or a run without
            // details, has neither key. An empty string means the device was read and holds no
            // value.
            entry["oib"] = read ? nlohmann::json(read->oib) : nlohmann::json();
            entry["url"] = read ? nlohmann::json(read->url) : nlohmann::json();
        }
        list.push_back(std::move(entry));
    }
    if (json) {
        // The library escapes control characters; bytes that are not UTF-8 are replaced.
        const nlohmann::json document = {{"devices", list}};
        std::fprintf(
            out, "%s\n",
            document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else if (devices->empty()) {
        std::fprintf(out, "%s\n", Say(kNoDevice).c_str());
    }
    return 0;
}

int ChooseDeviceOrRefuse(std::string_view named, std::string_view program, std::FILE* err) {
    const auto devices = usbhost::ListDevices();
    if (!devices) {
        return 0;  // the driver says what is wrong with the selection, and finds no device
    }
    const DeviceChoice choice = ChooseDevice(named, *devices);
    if (choice.outcome == DeviceChoiceOutcome::Several) {
        // `program` is a view and need not end in a zero byte, so it is copied to a string for %s.
        // This branch returns before ApplyDeviceChoice, so a refusal leaves the environment
        // unchanged.
        std::fprintf(err, "%s: %s\n", std::string(program).c_str(),
                     SeveralDevicesText(choice.attached, program).c_str());
        return kUsageExitCode;
    }
    ApplyDeviceChoice(choice.narrowing);
    return 0;
}

}  // namespace shell

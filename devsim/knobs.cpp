#include "devsim/knobs.h"

#include <cstdint>
#include <optional>

#include "devsim/device/device.h"
#include "devsim/module/module_emulator.h"
#include "devsim/usb/usbip_server.h"

namespace devsim {

namespace {

std::optional<uint8_t> Endpoint(std::string_view word) {
    const auto value = KnobNumber(word, 0xFF);
    if (!value || (*value != kEndpointOut && *value != kEndpointIn)) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(*value);
}

// Only the exact lower-case words count. Callers must test whether there is a value before using
// it, as "off" is a valid result that holds false.
std::optional<bool> OnOff(std::string_view word) {
    if (word == "on") {
        return true;
    }
    if (word == "off") {
        return false;
    }
    return std::nullopt;
}

// A text that may hold blanks: what follows one blank after the name (or a word).
std::string Text(std::string_view rest) {
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) {
        rest.remove_prefix(1);
    }
    return std::string(rest);
}

// Small enough that a count can be cast to int without changing.
constexpr uint32_t kMaxCount = 1000000;

using T = const KnobTarget&;
using C = const KnobCall&;

KnobResult Milliseconds(C c, void (Device::*set)(uint32_t), Device& device) {
    const auto ms = KnobNumber(c.args[0], kMaxKnobMs);
    if (!ms) {
        return "bad milliseconds: " + c.args[0];
    }
    (device.*set)(*ms);
    return std::string();
}

KnobResult Count(C c, void (Device::*set)(int), Device& device) {
    const auto n = KnobNumber(c.args[0], kMaxCount);
    if (!n) {
        return "bad count: " + c.args[0];
    }
    (device.*set)(static_cast<int>(*n));
    return std::string();
}

KnobResult Switch(C c, void (Device::*set)(bool), Device& device) {
    const auto on = OnOff(c.args[0]);
    if (!on) {
        return "expected on or off";
    }
    (device.*set)(*on);
    return std::string();
}

KnobResult Server(T t, void (UsbipServer::*change)()) {
    if (t.server == nullptr) {
        return "no USB/IP server";
    }
    (t.server->*change)();
    return std::string();
}

constexpr KnobRow kDeviceKnobs[] = {
    {"latency", "MS", "delay every answer", 1, 1,
     [](T t, C c) { return Milliseconds(c, &Device::SetLatencyMs, *t.device); }, "--latency", "MS"},
    {"syn", "MS", "next answer: SYN every second for MS first", 1, 1,
     [](T t, C c) { return Milliseconds(c, &Device::SetSynForMs, *t.device); }, "--syn", "MS"},
    {"nak", "N", "answer the next N frames with NAK", 1, 1,
     [](T t, C c) { return Count(c, &Device::NakNextFrames, *t.device); }, "--nak", "N"},
    {"badbcc", "N", "corrupt the checksum of the next N responses", 1, 1,
     [](T t, C c) { return Count(c, &Device::CorruptNextBcc, *t.device); }, "--badbcc", "N"},
    {"silent", "on|off", "take frames, answer nothing", 1, 1,
     [](T t, C c) { return Switch(c, &Device::SetSilent, *t.device); }, "--silent", "",
     [](std::string_view) { return std::string("silent on"); }},
    {"fail", "CMD on|off", "answer CMD with the failure bit", 2, 2,
     [](T t, C c) -> KnobResult {
         const auto cmd = KnobNumber(c.args[0], 0xFF);
         const auto on = OnOff(c.args[1]);
         if (!cmd || !on) {
             return "usage: fail CMD on|off";
         }
         t.device->FailCommand(static_cast<uint8_t>(*cmd), *on);
         return std::string();
     },
     "--fail", "CMD", [](std::string_view v) { return "fail " + std::string(v) + " on"; }},
    {"diag", "TEXT", "answer of the diagnostic command 193", 0, kAnyArgs,
     [](T t, C c) -> KnobResult {
         t.device->SetDiagnosticText(Text(c.rest));
         return std::string();
     },
     "--diag", "TEXT"},
    {"failxfer", "EP N", "fail the next N transfers on pipe EP (3 or 0x81)", 2, 2,
     [](T t, C c) -> KnobResult {
         const auto ep = Endpoint(c.args[0]);
         const auto n = KnobNumber(c.args[1], kMaxCount);
         if (!ep || !n) {
             return "usage: failxfer EP N (EP 3 or 0x81)";
         }
         t.device->FailNextTransfers(*ep, static_cast<int>(*n));
         return std::string();
     },
     "--failxfer", "EP,N",
     [](std::string_view v) {
         std::string knob = "failxfer " + std::string(v);
         if (const std::size_t sep = knob.find_first_of(",:", 9); sep != std::string::npos) {
             knob[sep] = ' ';
         }
         return knob;
     }},
    {"stall", "EP", "stall pipe EP until cleared", 1, 1,
     [](T t, C c) -> KnobResult {
         const auto ep = Endpoint(c.args[0]);
         if (!ep) {
             return "usage: stall EP (3 or 0x81)";
         }
         t.device->StallPipe(*ep);
         return std::string();
     },
     "--stall", "EP"},
    {"detach", "", "refuse imports and drop the imported connection", 0, 0,
     [](T t, C) { return Server(t, &UsbipServer::Detach); }, "--detached"},
    {"attach", "", "take imports again", 0, 0,
     [](T t, C) { return Server(t, &UsbipServer::Attach); }},
    {"reset", "", "port reset", 0, 0,
     [](T t, C) -> KnobResult {
         t.device->PortReset();
         return std::string();
     }},
    {"keeppass", "on|off", "a port reset leaves the pass-through open", 1, 1,
     [](T t, C c) { return Switch(c, &Device::SetResetKeepsPassThrough, *t.device); }},
    {"keepstale", "on|off", "module output queued before QUITTT still arrives", 1, 1,
     [](T t, C c) { return Switch(c, &Device::SetKeepStaleModuleOutput, *t.device); }},
    {"refuseline", "CMD N", "refuse load command CMD's N-th line from now", 2, 2,
     [](T t, C c) -> KnobResult {
         const auto cmd = KnobNumber(c.args[0], 0xFF);
         const auto n = KnobNumber(c.args[1], kMaxCount);
         if (!cmd || !n) {
             return "usage: refuseline CMD N (N counts that command's lines from now, from 1)";
         }
         t.device->RefuseLoadLine(static_cast<uint8_t>(*cmd), static_cast<int>(*n));
         return std::string();
     }},
    {"baddigest", "CMD on|off", "answer check command CMD with a wrong digest", 2, 2,
     [](T t, C c) -> KnobResult {
         const auto cmd = KnobNumber(c.args[0], 0xFF);
         const auto on = OnOff(c.args[1]);
         if (!cmd || !on) {
             return "usage: baddigest CMD on|off";
         }
         t.device->AnswerWrongDigest(static_cast<uint8_t>(*cmd), *on);
         return std::string();
     }},
    {"urlanswer", "on TEXT|off", "the URL read answers TEXT, not the stored URL", 1, kAnyArgs,
     [](T t, C c) -> KnobResult {
         if (c.args[0] == "off" && c.args.size() == 1) {
             t.device->SetUrlReadAnswer(std::nullopt);
             return std::string();
         }
         if (c.args[0] != "on") {
             return std::nullopt;
         }
         const std::string_view afterOn = c.rest.substr(c.rest.find("on") + 2);
         t.device->SetUrlReadAnswer(Text(afterOn));
         return std::string();
     }},
    {"detachafter", "N", "unplug the device when request N+1 arrives", 1, 1,
     [](T t, C c) -> KnobResult {
         const auto n = KnobNumber(c.args[0], kMaxCount);
         if (!n) {
             return "usage: detachafter N";
         }
         if (t.server == nullptr) {
             return "no USB/IP server";
         }
         UsbipServer* server = t.server;
         t.device->DetachAfterRequests(static_cast<int>(*n), [server] { server->Detach(); });
         return std::string();
     }},
    // The rest of the line goes to the module as it is, so its own rows read it.
    {"module", "KNOB", "one of the WiFi module's knobs below", 1, kAnyArgs,
     [](T t, C c) -> KnobResult { return t.device->ModuleKnob(c.rest); }, "--module", "KNOB"},
};

std::string Padded(std::string text, std::size_t width) {
    text.resize(std::max(text.size() + 1, width), ' ');
    return text;
}

std::string HelpLine(const KnobRow& knob, std::string_view prefix) {
    std::string option;
    if (!knob.option.empty()) {
        option = std::string(knob.option);
        if (!knob.optionArg.empty()) {
            option += " " + std::string(knob.optionArg);
        }
    }
    std::string line = "  " + Padded(option, 19) + "[" + std::string(prefix) + KnobForm(knob) + "]";
    // A long form puts its usage on a line of its own, so no line runs past 100 characters.
    line = line.size() < 38 ? Padded(line, 38) : line + "\n" + std::string(23, ' ');
    return line + std::string(knob.usage) + "\n";
}

}  // namespace

std::span<const KnobRow> DeviceKnobs() {
    return kDeviceKnobs;
}

std::string ApplyKnob(Device& device, UsbipServer* server, std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    const KnobSet set{kDeviceKnobs, " \t", "empty command", "unknown command or wrong arguments: "};
    return ApplyKnobLine(set, KnobTarget{&device, server, nullptr}, line);
}

std::string ControlAnswer(Device& device, UsbipServer* server, std::string_view line) {
    if (line == "help" || line == "help\r") {
        std::string all = "OK knobs:";
        for (const KnobRow& knob : kDeviceKnobs) {
            all += " " + KnobForm(knob) + ";";
        }
        for (const KnobRow& knob : ModuleEmulator::KnobTable()) {
            all += " module " + KnobForm(knob) + ";";
        }
        all.pop_back();
        return all;
    }
    const std::string error = ApplyKnob(device, server, line);
    return error.empty() ? std::string("OK") : "ERR " + error;
}

std::string KnobHelp() {
    std::string help =
        "knobs, at start as the option shown or on the control socket as shown in brackets:\n";
    for (const KnobRow& knob : kDeviceKnobs) {
        help += HelpLine(knob, "");
    }
    help += "WiFi module knobs, [module KNOB] on the control socket, --module 'KNOB' at start:\n";
    for (const KnobRow& knob : ModuleEmulator::KnobTable()) {
        help += HelpLine(knob, "module ");
    }
    return help;
}

}  // namespace devsim

/*
 * Turns a line of text into a call on the simulated device or its USB/IP server. ApplyKnob splits
 * the line into words, picks the command by its name and number of arguments, and converts the
 * arguments with the helpers before it calls anything, so a line it rejects changes nothing. An
 * empty result means the knob was applied and other text is the error, except for "module", whose
 * result comes straight from the device. Commands that take free text go back to the line itself,
 * because splitting loses the inner blanks.
 */
#include "devsim/knobs.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/usb/usbip_server.h"

namespace devsim {

namespace {

// Runs of blanks and tabs count as one separator, and those at either end give no empty word. The
// words are views into the line and must not outlive its text.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Reads decimal, or hex after 0x; a leading zero alone does not change the base, so "010" is ten.
// Gives nothing for a sign, a value above max or one too big for 32 bits.
std::optional<uint32_t> Number(std::string_view word, uint32_t max) {
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // The whole word has to be used up, so "12ms" is refused. A bare "0x" is too short for the hex
    // branch and fails here as well, because decimal reading stops at the x.
    if (ec != std::errc() || end != word.data() + word.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

// Compares the value and not the spelling, so "0x81" and "129" name the same pipe. Other numbers
// are refused here, since FailNextTransfers and StallPipe would ignore them without a word.
std::optional<uint8_t> Endpoint(std::string_view word) {
    const auto value = Number(word, 0xFF);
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

// Longer than an hour of latency or busy time is a typo, not a test.
constexpr uint32_t kMaxMs = 3600 * 1000;
// Small enough that a count can be cast to int without changing.
constexpr uint32_t kMaxCount = 1000000;

}  // namespace

std::string ApplyKnob(Device& device, UsbipServer* server, std::string_view line) {
    // Removes every trailing CR and LF, so that they do not end up in the free text of "diag" or
    // "urlanswer".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) {
        return "empty command";
    }
    const std::string_view name = w[0];
    // Most branches test this count along with the name, so a known command with the wrong number
    // of arguments falls through to the last return.
    const std::size_t args = w.size() - 1;
    if (name == "diag") {
        // The text is the rest of the line, inner blanks included.
        const std::size_t at = line.find("diag") + 4;
        // The first "diag" in the line is the command itself, since it is the first word, so the
        // text starts right behind it.
        std::string_view text = line.substr(at);
        // Just one blank is taken as the separator: "diag  x" sets " x". With nothing after the
        // name the text becomes empty.
        if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) {
            text.remove_prefix(1);
        }
        device.SetDiagnosticText(std::string(text));
        return {};
    }
    if ((name == "latency" || name == "syn") && args == 1) {
        const auto ms = Number(w[1], kMaxMs);
        if (!ms) {
            return "bad milliseconds: " + std::string(w[1]);
        }
        name == "latency" ? device.SetLatencyMs(*ms) : device.SetSynForMs(*ms);
        return {};
    }
    if ((name == "nak" || name == "badbcc") && args == 1) {
        const auto n = Number(w[1], kMaxCount);
        if (!n) {
            return "bad count: " + std::string(w[1]);
        }
        name == "nak" ? device.NakNextFrames(static_cast<int>(*n))
                      : device.CorruptNextBcc(static_cast<int>(*n));
        return {};
    }
    if (name == "silent" && args == 1) {
        const auto on = OnOff(w[1]);
        // True when the word was neither "on" nor "off"; it tests for a missing value, so "off"
        // passes.
        if (!on) {
            return "expected on or off";
        }
        device.SetSilent(*on);
        return {};
    }
    if (name == "keeppass" && args == 1) {
        const auto on = OnOff(w[1]);
        if (!on) {
            return "expected on or off";
        }
        device.SetResetKeepsPassThrough(*on);
        return {};
    }
    if (name == "keepstale" && args == 1) {
        const auto on = OnOff(w[1]);
        if (!on) {
            return "expected on or off";
        }
        device.SetKeepStaleModuleOutput(*on);
        return {};
    }
    if (name == "fail" && args == 2) {
        const auto cmd = Number(w[1], 0xFF);
        const auto on = OnOff(w[2]);
        if (!cmd || !on) {
            return "usage: fail CMD on|off";
        }
        // The cast loses nothing, as Number was limited to 0xFF. Whether the device knows the
        // command is not checked.
        device.FailCommand(static_cast<uint8_t>(*cmd), *on);
        return {};
    }
    if (name == "failxfer" && args == 2) {
        const auto ep = Endpoint(w[1]);
        const auto n = Number(w[2], kMaxCount);
        if (!ep || !n) {
            return "usage: failxfer EP N (EP 3 or 0x81)";
        }
        // Replaces the count for that pipe, so N = 0 withdraws failures still pending.
        device.FailNextTransfers(*ep, static_cast<int>(*n));
        return {};
    }
    if (name == "stall" && args == 1) {
        const auto ep = Endpoint(w[1]);
        if (!ep) {
            return "usage: stall EP (3 or 0x81)";
        }
        device.StallPipe(*ep);
        return {};
    }
    if ((name == "detach" || name == "attach") && args == 0) {
        // The device can run without a server, and then there is nothing to attach or detach.
        if (server == nullptr) {
            return "no USB/IP server";
        }
        name == "detach" ? server->Detach() : server->Attach();
        return {};
    }
    if (name == "reset" && args == 0) {
        device.PortReset();
        return {};
    }
    if (name == "refuseline" && args == 2) {
        const auto cmd = Number(w[1], 0xFF);
        const auto n = Number(w[2], kMaxCount);
        if (!cmd || !n) {
            return "usage: refuseline CMD N (N counts that command's lines from now, from 1)";
        }
        // Sets the count anew each time: 1 refuses the very next line of that command, and 0
        // withdraws a refusal still pending.
        device.RefuseLoadLine(static_cast<uint8_t>(*cmd), static_cast<int>(*n));
        return {};
    }
    if (name == "baddigest" && args == 2) {
        const auto cmd = Number(w[1], 0xFF);
        const auto on = OnOff(w[2]);
        if (!cmd || !on) {
            return "usage: baddigest CMD on|off";
        }
        // Any command number is accepted, but the device looks at this setting only for its check
        // commands.
        device.AnswerWrongDigest(static_cast<uint8_t>(*cmd), *on);
        return {};
    }
    // Words after "off" make the condition fail, so "urlanswer off x" ends as an error, while "on"
    // may be followed by any text. "urlanswer on" alone sets an empty answer, which differs from
    // "off", where the stored URL is read again.
    if (name == "urlanswer" && args >= 1 && (w[1] == "on" || (w[1] == "off" && args == 1))) {
        if (w[1] == "off") {
            device.SetUrlReadAnswer(std::nullopt);
            return {};
        }
        // The text is the rest of the line after "on ", inner blanks included.
        const std::size_t at = line.find("on", line.find("urlanswer") + 9) + 2;
        std::string_view text = line.substr(at);
        if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) {
            text.remove_prefix(1);
        }
        device.SetUrlReadAnswer(std::string(text));
        return {};
    }
    if (name == "detachafter" && args == 1) {
        const auto n = Number(w[1], kMaxCount);
        if (!n) {
            return "usage: detachafter N";
        }
        if (server == nullptr) {
            return "no USB/IP server";
        }
        // The callback keeps the plain server pointer, so the server must still exist when the
        // device runs it. BulkOut does that after it has released the device's lock.
        device.DetachAfterRequests(static_cast<int>(*n), [server] { server->Detach(); });
        return {};
    }
    if (name == "module" && args >= 1) {
        // The rest of the line, so a networks file name may hold blanks.
        std::string_view rest = line.substr(line.find("module") + 6);
        // The rest still begins with the blank after the name. The returned text is passed on
        // unchanged, so it need not be an error.
        return device.ModuleKnob(rest);
    }
    // Quotes the line without its line end.
    return "unknown command or wrong arguments: " + std::string(line);
}

}  // namespace devsim

#pragma once
// A fault knob as one row: its name, the shape of its arguments, one line on what it does and
// the function that applies it. The device's rows are in knobs.cpp, the WiFi module's in
// module/module_knobs.cpp; the help, the control socket's answer to "help" and the start options
// are all read from the rows, so a knob is added in one place.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

class Device;
class UsbipServer;
class ModuleEmulator;

// What a knob may turn; each row uses the part it needs.
struct KnobTarget {
    Device* device = nullptr;
    UsbipServer* server = nullptr;
    ModuleEmulator* module = nullptr;
};

struct KnobCall {
    std::vector<std::string> args;  // the words after the name
    std::string_view rest;          // the line right after the name, blanks included
};

// Empty on success, else what was wrong; nullopt when the words are not this knob's form, which
// is answered as an unknown command.
using KnobResult = std::optional<std::string>;

struct KnobRow {
    std::string_view name;
    std::string_view args;  // as the help shows it: "MS", "CMD on|off"; empty: none
    std::string_view usage;
    int minArgs = 0;
    int maxArgs = 0;  // kAnyArgs: no limit
    KnobResult (*apply)(const KnobTarget&, const KnobCall&) = nullptr;
    // The start option that sets it ("--latency"), empty when there is none; optionArg is the
    // option's value as the help shows it, empty when it takes none.
    std::string_view option = {};
    std::string_view optionArg = {};
    // The knob command an option's value stands for; null: the name, a blank and the value.
    std::string (*fromOption)(std::string_view value) = nullptr;
};

inline constexpr int kAnyArgs = -1;

// Longer than an hour of latency or busy time is a typo, not a test.
inline constexpr int kMaxKnobMs = 3600 * 1000;

// One list of rows and how its lines are read.
struct KnobSet {
    std::span<const KnobRow> knobs;
    std::string_view separators;  // what splits words
    std::string_view empty;       // the answer to a line without words
    std::string_view unknown;     // put before the line no row takes
};

// Applies the row the line's first word names. Empty on success, otherwise what was wrong.
std::string ApplyKnobLine(const KnobSet& set, const KnobTarget& target, std::string_view line);

// The words of a line, split at any of `separators`.
std::vector<std::string> SplitWords(std::string_view line, std::string_view separators);

// A knob's number, the device's and the module's alike: decimal or 0x-prefixed hex, at most
// `max`; nullopt for anything else (a sign, a blank, trailing text, too large).
std::optional<uint32_t> KnobNumber(std::string_view word, uint32_t max);

// "name args", as the help and the docs name a knob.
std::string KnobForm(const KnobRow& knob);

}  // namespace devsim

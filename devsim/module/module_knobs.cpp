// What tests turn and read on the emulated module: the knob commands and the settings readout.
#include "devsim/module/module_emulator.h"

#include <fstream>
#include <map>
#include <sstream>

#include "devsim/knob_table.h"
#include "devsim/module/module_internal.h"

namespace devsim {

// Gives tests a text way to read the module's settings and to change how it behaves. Setting looks
// a name up in a table built on each call from config_, or from saved_ when the name starts with
// "saved ". Knob splits its line into words and tries the knob names in turn, storing the result
// for later commands to act on; it returns empty text on success and a message otherwise. Reset
// leaves knobs and networks alone, so they last until changed or until the factory knob restores
// them.
std::string ModuleEmulator::Setting(std::string_view name) const {
    const bool saved = name.rfind("saved ", 0) == 0;
    const ModuleConfig& c = saved ? saved_ : config_;
    if (saved) {
        name.remove_prefix(6);
    }
    const std::map<std::string_view, std::string> values = {
        {"wlan ssid", c.ssid},
        {"wlan pass", c.pass},
        {"wlan key", c.key},
        {"wlan join", std::to_string(c.join)},
        {"ip dhcp", std::to_string(c.dhcp)},
        {"ftp addr", c.ftpAddr},
        {"ftp remote", std::to_string(c.ftpPort)},
        {"ftp user", c.ftpUser},
        {"ftp pass", c.ftpPass},
        {"ftp dir", c.ftpDir},
        {"ftp filename", c.ftpFile.empty() ? DefaultImage() : c.ftpFile},
        {"ftp timer", std::to_string(c.ftpTimer)},
        {"joined", joined_ ? "1" : "0"},
        {"command mode", commandMode_ ? "1" : "0"},
    };
    // An unknown name gives the same empty text as a setting that is empty.
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

namespace {

using T = const KnobTarget&;
using C = const KnobCall&;

// Two words that set a flag; any other form is answered with the knob's usage.
KnobResult Either(C c, std::string_view name, bool* flag, std::string_view on,
                  std::string_view off) {
    if (c.args.size() == 1 && c.args[0] == on) {
        *flag = true;
    } else if (c.args.size() == 1 && c.args[0] == off) {
        *flag = false;
    } else {
        return "usage: module " + std::string(name) + " " + std::string(on) + "|" +
               std::string(off);
    }
    return std::string();
}

}  // namespace

// Lambdas in a member function may reach the module's own state.
std::span<const KnobRow> ModuleEmulator::KnobTable() {
    static constexpr KnobRow kKnobs[] = {
        {"style", "plain|real",
         "real: echo, prompt and a blank, scan/join/ftp output after the prompt", 0, kAnyArgs,
         [](T t, C c) { return Either(c, "style", &t.module->knobs_.realStyle, "real", "plain"); }},
        {"scanformat", "table|4x", "4x: comma-separated scan lines without a header", 0, kAnyArgs,
         [](T t, C c) { return Either(c, "scanformat", &t.module->knobs_.scan4x, "4x", "table"); }},
        {"type", "RN-171|RN-174|RN-XV|RN-131", "what \"ver\" names (RN-131: not a known type)", 1,
         1,
         [](T t, C c) -> KnobResult {
             const std::map<std::string, ModuleType> types = {{"RN-171", ModuleType::kRn171},
                                                              {"RN-174", ModuleType::kRn174},
                                                              {"RN-XV", ModuleType::kRnXv},
                                                              {"RN-131", ModuleType::kRn131}};
             const auto it = types.find(c.args[0]);
             if (it == types.end()) {
                 return "usage: module type RN-171|RN-174|RN-XV|RN-131";
             }
             t.module->knobs_.type = it->second;
             return std::string();
         }},
        {"delay", "MS", "every answer MS later", 1, 1,
         [](T t, C c) -> KnobResult {
             const auto ms = KnobNumber(c.args[0], kMaxKnobMs);
             if (!ms) {
                 return std::nullopt;
             }
             t.module->knobs_.delayMs = *ms;
             return std::string();
         }},
        {"chunk", "N [GAP_MS]", "answers in pieces of N bytes, GAP_MS (default 20) apart", 1, 2,
         [](T t, C c) -> KnobResult {
             const auto number = KnobNumber(c.args[0], 4096);
             if (!number) {
                 return std::nullopt;
             }
             const auto gap = c.args.size() == 2 ? KnobNumber(c.args[1], kMaxKnobMs)
                                                 : std::optional<uint32_t>(20);
             if (!gap) {
                 return "usage: module chunk N [GAP_MS]";
             }
             t.module->knobs_.chunk = *number;
             t.module->knobs_.chunkGapMs = *gap;
             return std::string();
         }},
        {"lag", "MS", "real style: prompt to scan/join/ftp output (default 300)", 1, 1,
         [](T t, C c) -> KnobResult {
             const auto ms = KnobNumber(c.args[0], kMaxKnobMs);
             if (!ms) {
                 return std::nullopt;
             }
             t.module->knobs_.lagMs = *ms;
             return std::string();
         }},
        {"join", "ok|fail", "fail: every join ends \"FAILED\"", 0, kAnyArgs,
         [](T t, C c) { return Either(c, "join", &t.module->knobs_.joinFails, "fail", "ok"); }},
        {"ftp", "ok|fail|timeout|badimage|hang|noupdateok",
         "how \"ftp update\" ends (noupdateok: \"FTP OK.\", never \"UPDATE OK\")", 1, 1,
         [](T t, C c) -> KnobResult {
             const std::map<std::string, FtpOutcome> outcomes = {
                 {"ok", FtpOutcome::kOk},           {"fail", FtpOutcome::kFail},
                 {"timeout", FtpOutcome::kTimeout}, {"badimage", FtpOutcome::kBadImage},
                 {"hang", FtpOutcome::kHang},       {"noupdateok", FtpOutcome::kNoUpdateOk}};
             const auto it = outcomes.find(c.args[0]);
             if (it == outcomes.end()) {
                 return "usage: module ftp ok|fail|timeout|badimage|hang|noupdateok";
             }
             t.module->knobs_.ftp = it->second;
             return std::string();
         }},
        {"ftpprogress", "MS", "\"ftp update\" prints its dots over MS (default 0: at once)", 1, 1,
         [](T t, C c) -> KnobResult {
             const auto ms = KnobNumber(c.args[0], kMaxKnobMs);
             if (!ms) {
                 return std::nullopt;
             }
             t.module->knobs_.ftpProgressMs = *ms;
             return std::string();
         }},
        {"reboot", "ok|noready", "noready: the module restarts but never prints \"*READY*\"", 0,
         kAnyArgs,
         [](T t, C c) {
             return Either(c, "reboot", &t.module->knobs_.rebootNoReady, "noready", "ok");
         }},
        {"refuse", "ITEM|off",
         "\"set ITEM VALUE\" fails with its echo, \"ERR: set ITEM VALUE\" (ITEM: wlan pass)", 1, 2,
         [](T t, C c) -> KnobResult {
             if (c.args.size() == 1 && c.args[0] == "off") {
                 t.module->knobs_.refusedSet.clear();
             } else if (c.args.size() == 2) {
                 t.module->knobs_.refusedSet = c.args[0] + " " + c.args[1];
             } else {
                 return "usage: module refuse ITEM|off";
             }
             return std::string();
         }},
        {"silent", "on|off", "the module answers nothing at all", 0, kAnyArgs,
         [](T t, C c) { return Either(c, "silent", &t.module->knobs_.silent, "on", "off"); }},
        {"networks", "FILE|default", "the networks it finds: CHANNEL RSSI SECURITY MAC SSID a line",
         1, 1,
         [](T t, C c) -> KnobResult {
             if (c.args[0] == "default") {
                 t.module->networks_ = DefaultNetworks();
                 return std::string();
             }
             std::ifstream file(c.args[0]);
             if (!file) {
                 return "cannot read " + c.args[0];
             }
             std::stringstream text;
             text << file.rdbuf();
             std::vector<ScanNetwork> networks;
             std::string error;
             if (!ParseNetworks(text.str(), &networks, &error)) {
                 return error;
             }
             t.module->networks_ = std::move(networks);
             return std::string();
         },
         "--networks", "FILE"},
        {"factory", "", "every knob, the networks and the saved configuration as new", 0, 0,
         [](T t, C) -> KnobResult {
             ModuleEmulator& m = *t.module;
             m.knobs_ = ModuleKnobs();
             m.networks_ = DefaultNetworks();
             m.config_ = m.saved_ = ModuleConfig();
             m.Reset();
             return std::string();
         }},
    };
    return kKnobs;
}

std::string ModuleEmulator::Knob(std::string_view line) {
    const KnobSet set{KnobTable(), " ", "module: empty knob",
                      "unknown module knob or wrong arguments: "};
    return ApplyKnobLine(set, KnobTarget{nullptr, nullptr, this}, line);
}

}  // namespace devsim

#pragma once
// devsim/module/: the emulated WiFi module: its command language (this file and
// module_emulator.cpp), scan, join and ping (module_network), the FTP settings, update and
// reboot (module_update), its knobs (module_knobs), and the networks its scan lists.
//
// The emulated WiFi module: the family's ASCII command language with its documented reply texts.
//
// By default it answers as the configurator's contract expects: no echo, the prompt ("<4.41>")
// last with nothing after it, the scan table ending in "END:". Its knobs are the rows of
// KnobTable() (module_knobs.cpp), reached as "module ..." on the emulator's command line and
// control socket.
// Adding a command: one branch in Execute (or in SetCommand for "set ..."), its texts beside the
// others at the top of the file that answers it (module_internal.h for texts several share).

#include <map>
#include <span>
#include <string>
#include <vector>

#include "devsim/knob_table.h"
#include "devsim/module/scan_networks.h"
#include "devsim/module/wifi_module.h"

namespace devsim {

enum class ModuleType { kRn171, kRn174, kRnXv, kRn131 };
enum class FtpOutcome { kOk, kFail, kTimeout, kBadImage, kHang, kNoUpdateOk };

struct ModuleKnobs {
    bool realStyle = false;
    bool scan4x = false;
    ModuleType type = ModuleType::kRn171;
    uint32_t delayMs = 0;
    std::size_t chunk = 0;  // 0: whole answers
    uint32_t chunkGapMs = 20;
    uint32_t lagMs = 300;
    bool joinFails = false;
    FtpOutcome ftp = FtpOutcome::kOk;
    bool silent = false;
    uint32_t ftpProgressMs = 0;
    bool rebootNoReady = false;
    std::string refusedSet;  // "wlan pass": "set wlan pass X" answers "ERR: set wlan pass X"
};

// The configuration the module keeps; "save" copies it, "reboot" restores the copy.
struct ModuleConfig {
    std::string ssid;
    std::string pass;
    std::string key;
    int dhcp = 1;
    int join = 0;
    std::string ftpAddr = "0.0.0.0";
    int ftpPort = 21;
    std::string ftpUser = "roving";
    std::string ftpPass;
    std::string ftpDir = "public";
    std::string ftpFile;  // empty: the image of the module type
    int ftpTimer = 40;    // 1/8 s
};

class ModuleEmulator final : public WifiModule {
  public:
    ModuleEmulator();
    void Reset() override;
    std::vector<ModuleOutput> Input(std::string_view bytes) override;
    void DirectModeClosed() override;
    // One knob command, read by the rows of KnobTable().
    std::string Knob(std::string_view line) override;
    static std::span<const KnobRow> KnobTable();
    std::string Setting(std::string_view name) const override;

    const ModuleKnobs& Knobs() const { return knobs_; }
    std::string Prompt() const;
    std::string VersionLine() const;

  private:
    // Output pieces of one command, each `delay` after the input.
    using Pieces = std::vector<ModuleOutput>;
    void Execute(const std::string& line, Pieces& out);
    void SetCommand(const std::vector<std::string>& words, Pieces& out);
    void Scan(Pieces& out);
    void Join(std::string ssid, Pieces& out);
    void Ping(const std::vector<std::string>& words, Pieces& out);
    void GetFtp(Pieces& out);
    void FtpUpdate(Pieces& out);
    void Reboot(Pieces& out);
    // Text followed by the prompt, as almost every answer ends.
    void Answer(std::string text, Pieces& out) const;
    // Output that real firmware prints after its prompt: in real style the prompt first and the
    // text `lag` later; in the plain style the text, then (withPrompt) the prompt.
    void LateAnswer(std::string text, bool withPrompt, Pieces& out) const;
    std::vector<std::string> JoinLines(const std::string& ssid, bool* joined) const;
    std::string EndLine(std::string_view token) const;
    std::string DefaultImage() const;
    Pieces Shape(Pieces pieces) const;

    static constexpr std::size_t kMaxCommandLine = 256;
    ModuleKnobs knobs_;
    std::vector<ScanNetwork> networks_;
    ModuleConfig config_;
    ModuleConfig saved_;
    bool commandMode_ = false;
    bool joined_ = false;
    int dollars_ = 0;
    std::string line_;
    bool lineOverflow_ = false;
};

}  // namespace devsim

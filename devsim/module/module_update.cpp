// The firmware update and the restart: the FTP settings readout, "ftp update" with each of its
// outcomes, and "reboot" with its banner and the saved configuration coming back.
#include "devsim/module/module_emulator.h"

#include <sstream>

#include "devsim/module/module_internal.h"

namespace devsim {

namespace {

constexpr std::string_view kMacLine = "MAC Addr=00:06:66:71:2c:4e";

}  // namespace

std::string ModuleEmulator::DefaultImage() const {
    return knobs_.type == ModuleType::kRn131 ? "wifly-GSX.img" : "wifly-EZX.img";
}

void ModuleEmulator::GetFtp(Pieces& out) {
    std::ostringstream text;
    text << "FTP=" << config_.ftpAddr << ":" << config_.ftpPort << "\r\n"
         << "File=" << (config_.ftpFile.empty() ? DefaultImage() : config_.ftpFile) << "\r\n"
         << "User=" << config_.ftpUser << "\r\n"
         << "Pass=" << config_.ftpPass << "\r\n"
         << "Dir=" << config_.ftpDir << "\r\n"
         << "Timeout=" << config_.ftpTimer << "\r\n"
         << "FTP_mode=0x0\r\n";
    Answer(text.str(), out);
}

void ModuleEmulator::FtpUpdate(Pieces& out) {
    if (!joined_) {
        // The module fetches the image over its own network link, so it must be associated.
        Answer(std::string(kNetDown), out);
        return;
    }
    std::string text = "FTP connecting to " + config_.ftpAddr + "\r\n";
    std::string tail;
    switch (knobs_.ftp) {
        case FtpOutcome::kHang:
            out.push_back(ModuleOutput{0, text});
            return;
        case FtpOutcome::kFail:
            text += "FTP ERR\r\n";
            break;
        case FtpOutcome::kTimeout:
            text += "FTP timeout=" + std::to_string(config_.ftpTimer) + "\r\n";
            break;
        case FtpOutcome::kOk:
            tail = "\r\nFTP OK.\r\nUPDATE OK\r\n";
            break;
        case FtpOutcome::kBadImage:
            tail = "\r\nFTP OK.\r\nUPDATE FAIL=3\r\n";
            break;
        case FtpOutcome::kNoUpdateOk:
            tail = "\r\nFTP OK.\r\n";
            break;
    }
    if (tail.empty()) {
        LateAnswer(std::move(text), true, out);
        return;
    }
    text += "FTP file=1:";
    if (knobs_.ftpProgressMs == 0) {
        LateAnswer(text + "....." + tail, true, out);
        return;
    }
    // The transfer's dots spread over the progress time, as a module fetching an image prints.
    constexpr int kDots = 10;
    const uint32_t start = knobs_.realStyle ? knobs_.lagMs : 0;
    if (knobs_.realStyle) {
        out.push_back(ModuleOutput{0, Prompt()});
    }
    out.push_back(ModuleOutput{start, text});
    for (int i = 1; i <= kDots; ++i) {
        out.push_back(ModuleOutput{start + knobs_.ftpProgressMs * uint32_t(i) / (kDots + 1), "."});
    }
    out.push_back(ModuleOutput{start + knobs_.ftpProgressMs,
                               tail + (knobs_.realStyle ? std::string() : Prompt())});
}

void ModuleEmulator::Reboot(Pieces& out) {
    out.push_back(ModuleOutput{0, "*Reboot*\r\n"});
    config_ = saved_;
    commandMode_ = false;
    std::string banner = "\r\n" + VersionLine() + "\r\n" + std::string(kMacLine) + "\r\n";
    std::string joinText;
    joined_ = false;
    if (config_.join == 1 && !config_.ssid.empty()) {
        bool joined = false;
        joinText = Joined(JoinLines(config_.ssid, &joined));
        joined_ = joined;
    }
    if (knobs_.rebootNoReady) {
        // Stuck in its boot: the banner, and nothing after it.
        out.push_back(ModuleOutput{knobs_.lagMs, banner});
        return;
    }
    if (knobs_.realStyle) {
        out.push_back(ModuleOutput{knobs_.lagMs, banner + EndLine("*READY*")});
        if (!joinText.empty()) {
            out.push_back(ModuleOutput{2 * knobs_.lagMs, joinText});
        }
    } else {
        out.push_back(ModuleOutput{0, banner + joinText + EndLine("*READY*")});
    }
}

}  // namespace devsim

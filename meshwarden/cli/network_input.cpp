#include "meshwarden/cli/network_input.h"

#include "meshwarden/cli/cli_commands.h"
#include "meshwarden/messages.h"
#include "meshwarden/module/module_command.h"
#include "shell/terminal/secret_line.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {

namespace {

constexpr std::size_t kMaxPassphrase = 64;
constexpr std::size_t kMaxSsid = 128;

std::string Text(const shell::MessagePair& text) {
    return shell::WideToMbyte(shell::PickText(text));
}

// A C1 control written in UTF-8 (U+0080..U+009F): typed text never names a network with one,
// and a terminal that shows it back would obey it.
bool HoldsC1(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (static_cast<unsigned char>(text[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> CheckSsid(std::string_view typed, std::string& problem) {
    const std::string ssid(shell::Trim(typed));
    const std::u16string wide = shell::MbyteToWide(ssid);
    if (ssid.empty()) {
        problem = Text(MessageOf(WifiMessage::SsidEmpty));
    } else if (wide.empty() || wide.size() > kMaxSsid) {
        problem = Text({u"the SSID must be UTF-8 of at most 128 characters",
                        u"SSID mora biti UTF-8 od najviše 128 znakova"});
    } else if (!IsPlainValue(ssid)) {
        problem = Text(MessageOf(WifiMessage::InvalidCharacter));
    } else {
        return ssid;
    }
    return std::nullopt;
}

int TakePassphrase(const char* fromEnvironment, std::FILE* in, std::FILE* err,
                   std::string_view prompt, std::string& passphrase) {
    const shell::SecretLine got =
        shell::TakeSecret(fromEnvironment, in, err, prompt, kMaxSecretBytes, passphrase);
    if (got == shell::SecretLine::Interrupted) {
        return kExitFailure;
    }
    // The dialog's field counts UTF-16 units.
    const std::u16string wide = shell::MbyteToWide(passphrase);
    if (got == shell::SecretLine::TooLong || (wide.empty() && !passphrase.empty()) ||
        wide.size() > kMaxPassphrase) {
        return CliUsage(Text({u"the passphrase must be UTF-8 of at most 64 characters",
                              u"lozinka mora biti UTF-8 od najviše 64 znaka"}),
                        err);
    }
    return kExitOk;
}

int RefuseUnsendable(std::FILE* err, std::string_view ssid, std::string_view passphrase) {
    if (IsPlainValue(ssid) && IsPlainValue(passphrase) && !HoldsC1(ssid)) {
        return kExitOk;
    }
    std::fprintf(
        err, "%s\n",
        shell::WideToMbyte(shell::PickText(MessageOf(WifiMessage::InvalidCharacter))).c_str());
    return kExitUsage;
}

void WarnOfDollars(std::FILE* err, std::string_view ssid, std::string_view passphrase) {
    if (ssid.find('$') != std::string_view::npos ||
        passphrase.find('$') != std::string_view::npos) {
        std::fprintf(err, "meshwarden-cli: %s\n",
                     shell::WideToMbyte(shell::PickText(kDollarWarning)).c_str());
    }
}

}  // namespace meshwarden

#include "meshwarden/update/ftp_settings.h"

#include <algorithm>
#include <cctype>

#include "meshwarden/module/module_command.h"
#include "meshwarden/module/module_reply.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {
namespace {

// atoi: blanks, a sign, digits; saturates instead of overflowing.
long long LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cap of 2^40 lies far above any valid port or timer, and ten times it still fits a
        // long long, so a digit run of any length cannot overflow.
        value = std::min(value * 10 + (text[i] - '0'), 1LL << 40);
    }
    return negative ? -value : value;
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The first two blank-separated words, as "%s %s" reads them.
bool TwoWords(std::string_view text, std::string& first, std::string& second) {
    std::string* words[] = {&first, &second};
    std::size_t i = 0;
    for (std::string* word : words) {
        while (i < text.size() && IsBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) {
            ++i;
        }
        // Running out of words fails the whole call, though `first` may already be set. A line
        // "Dir=" therefore has a key but no value and leaves the earlier setting untouched.
        if (i == start) {
            return false;
        }
        *word = std::string(text.substr(start, i - start));
    }
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::u16string AsciiToWide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// A character outside ASCII becomes '?', which ends the number in LeadingNumber instead of being
// cut down to a byte that might look like a digit.
std::string WideDigitsToNarrow(std::u16string_view text) {
    std::string narrow;
    for (char16_t c : text) {
        narrow.push_back(c < 0x80 ? char(c) : '?');
    }
    return narrow;
}

}  // namespace

int FtpPortOf(std::string_view text) {
    const long long port = LeadingNumber(text);
    return port >= 1 && port <= 65535 ? int(port) : kFtpDefaultPort;
}

int FtpTimeoutFromTimer(std::string_view timerText) {
    // The division drops the remainder before clamping: "200" gives 25 seconds, "47" gives 5, and
    // "20" gives 2, which is raised to 5.
    const long long seconds = LeadingNumber(timerText) / kFtpTimerPerSecond;
    return int(std::clamp<long long>(seconds, kFtpTimeoutMin, kFtpTimeoutMax));
}

void ApplyFtpSettingsReply(std::string reply, FtpSettings& settings, FtpFields* panel) {
    struct TextKey {
        std::string_view key;
        std::u16string FtpSettings::*field;
        int controlId;
    };
    static constexpr TextKey kTextKeys[] = {
        {"User", &FtpSettings::strUser, kIdFtpUser},
        {"Pass", &FtpSettings::strPass, kIdFtpPass},
        {"File", &FtpSettings::strFile, kIdFtpFile},
        {"Dir", &FtpSettings::strDir, kIdFtpDir},
    };
    for (std::string& line : SplitReplyLines(reply)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        line[equals] = ' ';
        std::string key;
        std::string value;
        if (!TwoWords(line, key, value)) {
            continue;
        }
        if (EqualsNoCase(key, "FTP")) {
            std::u16string address(shell::Trim(shell::MbyteToWide(value), " :\r\n\t"));
            const std::size_t colon = address.find(u':');
            // Without a colon the port already in `settings` stays, and the panel shows that one.
            if (colon != std::u16string::npos) {
                settings.nPort = FtpPortOf(WideDigitsToNarrow(address.substr(colon + 1)));
                address.resize(colon);
            }
            if (address.empty()) {
                address = u"0.0.0.0";
            }
            settings.strAddr = address;
            if (panel != nullptr) {
                panel->SetFieldText(kIdFtpHost,
                                    address + u":" + AsciiToWide(std::to_string(settings.nPort)));
            }
        } else if (EqualsNoCase(key, "Timeout")) {
            // nTimer holds seconds, not the module's eighths, which lets FtpParameterCommands
            // compare it directly with the target's time-out.
            settings.nTimer = FtpTimeoutFromTimer(value);
            if (panel != nullptr) {
                panel->SetTimeout(settings.nTimer);
            }
        } else {
            for (const TextKey& text : kTextKeys) {
                if (EqualsNoCase(key, text.key)) {
                    settings.*text.field = shell::MbyteToWide(value);
                    if (panel != nullptr) {
                        panel->SetFieldText(text.controlId, settings.*text.field);
                    }
                    break;
                }
            }
        }
    }
}

uint32_t InetAddr(std::string_view text) {
    uint32_t parts[4] = {};
    std::size_t count = 0;
    std::size_t i = 0;
    while (true) {
        // Reached at the start of each part, so an empty text, a trailing dot, two dots in a row
        // and a fifth part all fail here.
        if (count == 4 || i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
            return kInaddrNone;
        }
        unsigned base = 10;
        // The leading 0 is consumed as the octal prefix, so a lone "0" ends with no further digits
        // and the value 0.
        if (text[i] == '0') {
            base = 8;
            ++i;
            if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
                base = 16;
                ++i;
            }
        }
        uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            unsigned digit = 0;
            if (std::isdigit(c)) {
                digit = unsigned(c - '0');
            } else if (base == 16 && std::isxdigit(c)) {
                digit = unsigned(std::tolower(c) - 'a' + 10);
            } else {
                break;
            }
            // Catches 8 and 9 in an octal part, so "08" is no address.
            if (digit >= base) {
                return kInaddrNone;
            }
            value = value * base + digit;
            // Checked after every digit, so the 64-bit value never grows far enough to wrap.
            if (value > 0xFFFFFFFFu) {
                return kInaddrNone;
            }
        }
        parts[count++] = uint32_t(value);
        if (i == text.size()) {
            break;
        }
        if (text[i] != '.') {
            return kInaddrNone;
        }
        ++i;
    }
    // The last part fills all the bits the earlier ones leave.
    static constexpr uint32_t kLastMax[] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    // With "1.2" the last part is 2 and may use 24 bits; the loop then puts 1 into the top byte,
    // giving 0x01000002. The byte swap at the end returns 0x02000001.
    uint32_t host = parts[count - 1];
    if (host > kLastMax[count - 1]) {
        return kInaddrNone;
    }
    for (std::size_t p = 0; p + 1 < count; ++p) {
        if (parts[p] > 0xFF) {
            return kInaddrNone;
        }
        host |= parts[p] << (24 - 8 * p);
    }
    // Network order, as inet_addr gives it.
    return ((host & 0xFFu) << 24) | ((host & 0xFF00u) << 8) | ((host >> 8) & 0xFF00u) |
           (host >> 24);
}

bool ParseFtpServer(std::string_view hostField, std::string& address, int& port) {
    port = kFtpDefaultPort;
    address = std::string(hostField);
    const std::size_t colon = address.find(':');
    if (colon != std::string::npos) {
        port = FtpPortOf(std::string_view(address).substr(colon + 1));
        address.resize(colon);
    }
    if (!address.empty() && address != "0.0.0.0") {
        const uint32_t parsed = InetAddr(address);
        if (parsed == kInaddrNone || parsed == 0) {
            return false;
        }
    }
    if (address.empty()) {
        address = "0.0.0.0";
    }
    return true;
}

std::optional<std::vector<std::string>> FtpParameterCommands(const FtpTarget& target,
                                                             const FtpSettings& module) {
    std::vector<std::string> commands;
    if (target.address != shell::WideToMbyte(module.strAddr)) {
        std::optional<std::string> command = ValueCommand("set ftp addr", target.address);
        if (!command) {
            return std::nullopt;
        }
        commands.push_back(std::move(*command));
    }
    if (target.port != module.nPort) {
        commands.push_back("set ftp remote " + std::to_string(target.port) + "\r");
    }
    struct TextParameter {
        const char* verb;
        std::u16string FtpTarget::*value;
        std::u16string FtpSettings::*reported;
    };
    static constexpr TextParameter kTexts[] = {
        {"set ftp user", &FtpTarget::user, &FtpSettings::strUser},
        {"set ftp pass", &FtpTarget::pass, &FtpSettings::strPass},
        {"set ftp dir", &FtpTarget::dir, &FtpSettings::strDir},
        {"set ftp filename", &FtpTarget::file, &FtpSettings::strFile},
    };
    for (const TextParameter& text : kTexts) {
        const std::u16string value(shell::Trim(target.*text.value));
        if (value.empty() || value == module.*text.reported) {
            continue;
        }
        // The module splits its arguments at blanks and reads "$" as one, as for the passphrase.
        std::optional<std::string> command =
            ValueCommand(text.verb, BlanksToDollars(shell::WideToMbyte(value)));
        if (!command) {
            return std::nullopt;
        }
        commands.push_back(std::move(*command));
    }
    if (target.timeout != module.nTimer) {
        commands.push_back("set ftp timer " + std::to_string(kFtpTimerPerSecond * target.timeout) +
                           "\r");
    }
    commands.push_back("save\r");
    return commands;
}

std::u16string FilterFieldText(std::u16string_view text, char16_t separator) {
    std::u16string kept;
    bool afterSeparator = false;
    for (char16_t c : text) {
        // With ':' as separator, "ab c:2x:1" becomes "abc:21": the second colon is dropped as a
        // non-digit. A separator of 0 never sets the flag, so then only blanks go.
        if (c == u' ' || (afterSeparator && (c < u'0' || c > u'9'))) {
            continue;
        }
        afterSeparator = afterSeparator || (separator != 0 && c == separator);
        kept.push_back(c);
    }
    return kept;
}

std::u16string FirmwareLabelText(std::string_view versionTag) {
    if (versionTag.size() <= 2) {
        return {};
    }
    // Drops the tag's first and last characters, whatever they are; "<1.23>" is shown as 1.23.
    return u"Firmware :   " + shell::MbyteToWide(versionTag.substr(1, versionTag.size() - 2));
}

}  // namespace meshwarden

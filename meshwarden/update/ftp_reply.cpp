#include "meshwarden/update/ftp_reply.h"

#include <algorithm>
#include <cctype>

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

}  // namespace meshwarden

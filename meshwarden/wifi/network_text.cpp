#include "meshwarden/wifi/network_text.h"

#include "shell/text/byte_text.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

#include "meshwarden/messages.h"
#include "meshwarden/module/module_reply.h"
#include "meshwarden/wifi/md5.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Up to `count` words (runs of non-white-space) of the line.
std::vector<std::string_view> FirstWords(std::string_view line, std::size_t count) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (words.size() < count && i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        // Blanks at the end of the line lead to one last empty run, which must not count as a
        // word.
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IsDecimal(std::string_view text, bool signAllowed) {
    if (signAllowed && !text.empty() && (text[0] == '-' || text[0] == '+')) {
        text.remove_prefix(1);
    }
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The whole field as a non-negative number of the base; nothing when it is empty, holds anything
// else, or does not fit an int.
std::optional<int> ParsedNumber(std::string_view field, int base) {
    int value = 0;
    const char* end = field.data() + field.size();
    // from_chars takes no leading blanks or '+', and `at` must reach the end, so "6x" is refused.
    // With base 16, "0a" gives 10.
    const auto [at, error] = std::from_chars(field.data(), end, value, base);
    if (field.empty() || field[0] == '-' || error != std::errc() || at != end) {
        return std::nullopt;
    }
    return value;
}

const char* SecurityWord(int code) {
    switch (code) {
        case 0:
            return "Open";
        case 1:
            return "WEP";
        case 2:
            return "WPAv1";
        case 3:
            return "MIXED";
        case 4:
            return "WPA2PSK";
        default:
            return "WPA-ENT";  // 5 to 9: the enterprise modes
    }
}

// "index,channel,rssi,security,capabilities,wpa,wps,mac,ssid"; the SSID may hold commas.
bool CommaLine(std::string_view line, std::string* listed) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // Only the first eight commas separate fields. In a record ending in "My,Net" the rest after
    // the eighth is the whole SSID, comma included.
    while (fields.size() < 8) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            return false;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    const std::string_view ssid = line.substr(start);
    // A field that does not parse drops the line: the module's own lines always do.
    const std::optional<int> channel = ParsedNumber(fields[1], 10);
    const std::optional<int> code = ParsedNumber(fields[3], 16);
    if (!IsDecimal(fields[0], false) || !channel || !IsDecimal(fields[2], true) || !code ||
        fields[3].size() > 2 || ssid.empty()) {
        return false;
    }
    char text[200];
    // Pads the SSID on the left to 18 characters and the security word to 7, so channel 6, signal
    // -52 and code 4 read "06 -52 WPA2PSK" after the name. snprintf cuts an overlong line to fit
    // the buffer.
    std::snprintf(text, sizeof(text), "%18.*s %02d %.*s %7s %.*s", int(ssid.size()), ssid.data(),
                  *channel, int(fields[2].size()), fields[2].data(), SecurityWord(*code),
                  int(fields[7].size()), fields[7].data());
    *listed = text;
    return true;
}

}  // namespace

std::vector<std::u16string> ScanListing(std::string_view reply) {
    const std::vector<std::string> lines = SplitReplyLines(shell::Trim(reply));
    std::vector<std::u16string> listed;
    bool header = false;
    for (const std::string& line : lines) {
        const std::vector<std::string_view> words = FirstWords(line, 5);
        if (words.size() < 5) {
            continue;
        }
        if (EqualsIgnoringCase(words[0], "num") && EqualsIgnoringCase(words[1], "ssid")) {
            header = true;
            continue;
        }
        if (!header) {
            continue;
        }
        const std::size_t at = line.find(words[0]);
        std::string_view text = line;
        if (at != std::string::npos) {
            const std::size_t after = at + words[0].size() + 2;
            text = after <= line.size() ? text.substr(after) : std::string_view();
        }
        listed.push_back(shell::BytesToWide(text));
    }
    if (header) {
        return listed;
    }
    for (const std::string& line : lines) {
        std::string text;
        if (CommaLine(line, &text)) {
            listed.push_back(shell::BytesToWide(text));
        }
    }
    return listed;
}

bool IsNumberText(std::u16string_view word) {
    std::size_t i = 0;
    while (i < word.size() && IsSpace(word[i])) {
        ++i;
    }
    if (i < word.size() && (word[i] == u'+' || word[i] == u'-')) {
        ++i;
    }
    const std::size_t digits = i;
    while (i < word.size() && IsDigit(word[i])) {
        ++i;
    }
    // At least one digit is required, and the number must end at the end of the text or at white
    // space: "-52" passes, "-" and "5x" do not.
    return i > digits && (i == word.size() || IsSpace(word[i]));
}

// Slides a window of four words along the line until the second and third are numbers and the
// third starts with '-'. For "My Home 06 -52 WPA2PSK" the first window fails on "Home"; the next
// starts there and matches, so the SSID is everything up to and including "Home".
NetworkChoice ParseNetworkLine(std::u16string_view line) {
    NetworkChoice choice;
    std::size_t pos = 0;
    while (true) {
        std::u16string_view w[4];
        std::size_t i = pos;
        int found = 0;
        for (; found < 4; ++found) {
            while (i < line.size() && IsSpace(line[i])) {
                ++i;
            }
            const std::size_t start = i;
            while (i < line.size() && !IsSpace(line[i])) {
                ++i;
            }
            if (i == start) {
                break;
            }
            w[found] = line.substr(start, i - start);
        }
        if (found < 4) {
            // An empty ssid is the sign that nothing matched; security may still hold a word from
            // an earlier window.
            choice.ssid.clear();
            break;
        }
        choice.security = std::u16string(w[3]);
        const std::size_t first = line.find(w[0], pos);
        if (IsNumberText(w[1]) && IsNumberText(w[2]) && w[2][0] == u'-') {
            choice.ssid = std::u16string(shell::Trim(line.substr(0, first + w[0].size())));
            break;
        }
        pos = first + w[0].size();
    }
    return choice;
}

std::u16string DeriveWepKey(std::u16string_view phrase) {
    const std::string bytes = shell::WideToMbyte(phrase);
    if (bytes.empty()) {
        return {};
    }
    constexpr std::size_t kFill = 64;
    std::string filled;
    while (filled.size() < kFill) {
        filled += bytes;
    }
    filled.resize(kFill);
    const auto digest = Md5(filled);
    if (!digest) {
        return {};
    }
    std::u16string key;
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    for (std::size_t i = 0; i < 13; ++i) {
        key.push_back(kHex[(*digest)[i] >> 4]);
        key.push_back(kHex[(*digest)[i] & 0x0F]);
    }
    return key;
}

std::string ClipboardText(const std::vector<std::u16string>& lines) {
    std::string text;
    for (const std::u16string& line : lines) {
        // Only the right end is trimmed, so the padding that aligns the columns survives. Every
        // line, the last included, ends in LF.
        text += shell::WideToMbyte(shell::TrimRight(line)) + "\n";
    }
    return text;
}

std::u16string AuthModeText(std::u16string_view word) {
    const std::u16string_view trimmed = shell::Trim(word);
    std::u16string text(shell::PickText(MessageOf(WifiMessage::AuthMode)));
    text += u"   ";
    text += trimmed.empty() ? std::u16string_view(u"n/a") : trimmed;
    return text;
}

bool IsWepAuthMode(std::u16string_view authModeText) {
    std::u16string upper(shell::Trim(authModeText));
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') {
            c = char16_t(c - u'a' + u'A');
        }
    }
    // Searches the whole text, so it also works on AuthModeText's result, where the mode follows a
    // label.
    return upper.find(u"WEP") != std::u16string::npos;
}

}  // namespace meshwarden

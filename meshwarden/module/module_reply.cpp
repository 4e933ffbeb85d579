#include "meshwarden/module/module_reply.h"

#include <algorithm>

#include "meshwarden/module/module_command.h"
#include "shell/text/byte_text.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {

namespace {

// White space allowed after an end token: no tab, as the module never prints one there.
constexpr std::string_view kTokenTail = " \r\n";
constexpr std::string_view kCommandModeToken = "$$$";
constexpr std::string_view kCommandModeAnswer = "CMD";

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Where `part` starts in `text` at or after `from`, ignoring ASCII case; npos when nowhere.
std::size_t FindNoCase(std::string_view text, std::string_view part, std::size_t from) {
    for (std::size_t at = from; at + part.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < part.size() && Lower(text[at + i]) == part[i]) {
            ++i;
        }
        if (i == part.size()) {
            return at;
        }
    }
    return std::string::npos;
}

constexpr std::string_view kMask = "****";
constexpr std::string_view kSecretVerbs[] = {"set wlan pass ", "set wlan phrase ", "set wlan key ",
                                             "set ftp pass "};
// The fields of "get ftp" and "get wlan" that hold a secret, at the start of a line.
constexpr std::string_view kSecretFields[] = {"pass=", "passphrase=", "key="};

}  // namespace

std::string MaskSecrets(std::string_view reply, const std::vector<std::string>& secrets) {
    std::string masked(reply);
    for (const std::string& secret : secrets) {
        if (!secret.empty()) {
            ReplaceAll(masked, secret, kMask);
            ReplaceAll(masked, BlanksToDollars(secret), kMask);
        }
    }
    for (std::string_view verb : kSecretVerbs) {
        for (std::size_t at = FindNoCase(masked, verb, 0); at != std::string::npos;
             at = FindNoCase(masked, verb, at + verb.size() + kMask.size())) {
            const std::size_t start = at + verb.size();
            const std::size_t end = std::min(masked.find_first_of("\r\n", start), masked.size());
            masked.replace(start, end - start, kMask);
        }
    }
    for (std::string_view field : kSecretFields) {
        for (std::size_t at = FindNoCase(masked, field, 0); at != std::string::npos;
             at = FindNoCase(masked, field, at + field.size())) {
            const std::size_t start = at + field.size();
            const std::size_t end = std::min(masked.find_first_of("\r\n", start), masked.size());
            const bool lineStart = at == 0 || masked[at - 1] == '\r' || masked[at - 1] == '\n';
            if (lineStart && end > start) {
                masked.replace(start, end - start, kMask);
            }
        }
    }
    return masked;
}

std::u16string ReplyDetail(std::string_view reply, const std::vector<std::string>& secrets) {
    std::string detail(shell::Trim(MaskSecrets(reply, secrets)));
    std::replace(detail.begin(), detail.end(), '\r', '\n');
    while (detail.find("\n\n") != std::string::npos) {
        ReplaceAll(detail, "\n\n", "\n");
    }
    return shell::BytesToWide(detail);
}

bool ReplyEndsWithToken(std::string_view reply, std::string_view token) {
    if (token.empty()) {
        return false;
    }
    const std::string_view body = shell::TrimRight(reply, kTokenTail);
    // The text must be longer than the token, so a lone prompt does not end a read: with the token
    // "<4.41>", "AOK\r\n<4.41> " matches after trimming, while "<4.41>" alone does not.
    if (body.size() > token.size() && EndsWith(body, token)) {
        return true;
    }
    return token == kCommandModeToken && EndsWith(body, kCommandModeAnswer);
}

bool IsModuleError(std::string_view reply) {
    return reply.empty() || reply.find("ERR") != std::string_view::npos ||
           reply.find("FAILED") != std::string_view::npos;
}

std::string_view KnownModuleName(std::string_view reply) {
    for (std::string_view name : {"RN-171", "RN-174", "RN-XV"}) {
        if (reply.find(name) != std::string_view::npos) {
            return name;
        }
    }
    return {};
}

bool IsKnownModule(std::string_view reply) {
    return !KnownModuleName(reply).empty();
}

std::vector<std::string> SplitReplyLines(std::string_view reply) {
    // A run of CR and LF is one break, so the only empty line is one before the first break:
    // a reply that starts with a break has no lines. One pass, no copy of the whole reply.
    constexpr std::string_view kBreaks = "\r\n";
    std::vector<std::string> lines;
    std::size_t start = reply.empty() || kBreaks.find(reply[0]) != std::string_view::npos
                            ? std::string_view::npos
                            : 0;
    while (start != std::string_view::npos) {
        const std::size_t end = std::min(reply.find_first_of(kBreaks, start), reply.size());
        lines.emplace_back(reply.substr(start, end - start));
        start = reply.find_first_not_of(kBreaks, end);
    }
    return lines;
}

std::string ConsoleCommandBytes(std::u16string_view text) {
    std::u16string line(shell::Trim(text));
    if (line.empty()) {
        return {};  // an empty box sends nothing
    }
    const auto endsTyped = [&line](std::u16string_view escape) {
        const std::size_t at = line.find(escape);
        return at != std::u16string::npos && at + escape.size() == line.size();
    };
    // The escape is two typed characters, a backslash and a letter, so a typed "ver\r" shrinks
    // from five characters to three and then gains one real CR.
    if (endsTyped(u"\\r")) {
        line.resize(line.size() - 2);
        line.push_back(u'\r');
    } else if (endsTyped(u"\\0")) {
        line.resize(line.size() - 2);
    } else {
        line.push_back(u'\r');
    }
    return shell::WideToMbyte(line);
}

std::string VersionTagOf(std::string_view trimmedReply) {
    const std::size_t open = trimmedReply.find('<');
    if (open == std::string_view::npos || open == 0 || open + 1 >= trimmedReply.size()) {
        return {};
    }
    const std::size_t close = trimmedReply.find('>', open + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    // For "ver 4.41\r\n<4.41>" open is 10 and close is 15, so six characters are taken.
    return std::string(trimmedReply.substr(open, close - open + 1));
}

}  // namespace meshwarden

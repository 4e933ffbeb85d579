#include "meshwarden/module/module_reply.h"

#include <algorithm>

#include "shell/text_convert.h"
#include "shell/text_helpers.h"

namespace meshwarden {

namespace {

// White space allowed after an end token: no tab, as the module never prints one there.
constexpr std::string_view kTokenTail = " \r\n";
constexpr std::string_view kCommandModeToken = "$$$";
constexpr std::string_view kCommandModeAnswer = "CMD";

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

bool ReplyEndsWithToken(std::string_view reply, std::string_view token) {
    if (token.empty()) {
        return false;
    }
    const std::string_view body = shell::TrimRight(reply, kTokenTail);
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
    return std::string(trimmedReply.substr(open, close - open + 1));
}

}  // namespace meshwarden

/*
 * Opens the module's command mode, sends commands and collects their replies. SendModuleCommand is
 * the common path: it writes through WriteText, pauses, then lets ReadModuleReply gather the
 * answer; the version query and the console are built on it. The version tag and the known-module
 * flag sit in globals, which OpenDirectMode clears and QueryModuleVersion fills. OpenDirectMode
 * comes before other commands, and it returns at once while the link's m_bDirectMode is set.
 */
#include "meshwarden/module_channel.h"

#include <cstring>

#include "platform/time.h"
#include "shell/text_convert.h"

std::string g_strModuleVersion;
bool g_bKnownModule = false;

namespace meshwarden {

namespace {

constexpr std::size_t kReadBuffer = 132;
constexpr int32_t kReadChunk = 128;
constexpr std::string_view kCommandMode = "$$$";
constexpr std::string_view kEmptyLine = "\r";
constexpr std::string_view kVersionCommand = "ver\r";

bool StartsWithP(const char* text) {
    return text != nullptr && (text[0] == 'P' || text[0] == 'p');
}

}  // namespace

int32_t ModuleChannel::WriteText(std::string_view text) {
    if (m_link.m_pLink == nullptr || text.empty()) {
        return 0;
    }
    return m_link.m_pLink->WriteRaw(reinterpret_cast<const uint8_t*>(text.data()),
                                    static_cast<int32_t>(text.size()));
}

bool ModuleChannel::ReadModuleReply(std::string& reply, int tries, std::string_view token) {
    reply.clear();
    if (m_link.m_pLink == nullptr) {
        return false;
    }
    bool tokenSeen = false;
    int32_t k = 0;
    do {
        // Zero-filled and four bytes larger than the largest read, so the text is terminated;
        // strnlen then keeps what comes before the first zero byte.
        char buffer[kReadBuffer] = {};
        k = m_link.m_pLink->ReadRaw(reinterpret_cast<uint8_t*>(buffer), kReadChunk);
        if (k > 0) {
            reply.append(buffer, strnlen(buffer, std::size_t(kReadChunk)));
            if (!token.empty() && ReplyEndsWithToken(reply, token)) {
                tokenSeen = true;
            }
        } else if (tokenSeen) {
            tries = 0;
        } else if (tries > 0) {
            // Data neither spends nor refills the budget: with tries at 20 and no token seen,
            // twenty empty reads in total end the call, however many chunks came between them.
            // With 0, one read is still made.
            --tries;
        }
    } while (k > 0 || tries > 0);
    return k >= 0;
}

bool ModuleChannel::SendModuleCommand(std::string_view command, std::string* reply, int tries,
                                      std::string_view token) {
    const int32_t written = WriteText(command);
    platform::Sleep(kAfterWriteMs);
    if (reply != nullptr) {
        reply->clear();
    }
    if (written < static_cast<int32_t>(command.size())) {
        return false;
    }
    return reply == nullptr || ReadModuleReply(*reply, tries, token);
}

bool ModuleChannel::QueryModuleVersion(std::string& reply, int tries, bool parseOnly) {
    if (!parseOnly) {
        // The token is copied: a tag found by this very reply must not change it mid-read.
        const std::string token = g_strModuleVersion;
        if (!SendModuleCommand(kVersionCommand, &reply, tries, token) || IsModuleError(reply)) {
            return false;
        }
    }
    reply = std::string(Trim(reply));
    m_versionReply = reply;
    g_bKnownModule = IsKnownModule(reply);
    // A reply without a tag keeps the old one and still returns true, so a caller that needs a tag
    // tests for it separately.
    if (std::string tag = VersionTagOf(reply); !tag.empty()) {
        g_strModuleVersion = std::move(tag);
    }
    return true;
}

bool ModuleChannel::OpenDirectMode(std::optional<WifiMessage>& message) {
    message.reset();
    if (m_link.m_bDirectMode) {
        return true;
    }
    iKOBRI* link = m_link.m_pLink;
    if (link == nullptr) {
        message = WifiMessage::LibraryNotFound;
        return false;
    }
    // With the tag emptied, the probe has no end token and reads on its budget alone, about 1.2
    // seconds of silence, and a tag found afterwards must come from this reply.
    g_strModuleVersion.clear();
    g_bKnownModule = false;
    std::string reply;
    if (QueryModuleVersion(reply, kProbeTries, false) && !g_strModuleVersion.empty()) {
        m_link.m_bDirectMode = true;
        return true;
    }

    bool passed = false;
    // A second attempt follows a failed first one; its success clears the message the first one
    // set.
    for (int attempt = 0; attempt < 2 && !passed; ++attempt) {
        const int32_t result = link->SendCommand(CMD_WIFI_DIAGNOSTIC, "");
        platform::Sleep(kAfterWriteMs);
        if (result != 0) {
            LeaveDirectMode();
            message = WifiMessage::DiagnosticFailed;
        } else if (!StartsWithP(link->GetResponse(nullptr))) {
            LeaveDirectMode();
            message = WifiMessage::ModuleError;
        } else {
            message.reset();
            passed = true;
        }
    }
    if (!passed) {
        return false;
    }

    const auto fail = [&message]() {
        if (!message) {
            message = WifiMessage::OpenDirectFailed;
        }
        return false;
    };
    bool opened = false;
    for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
        opened = link->SendCommand(CMD_DIRECT_MODE, "") == 0;
        platform::Sleep(kAfterWriteMs);
    }
    if (!opened) {
        return fail();
    }
    m_link.m_bDirectMode = true;

    ReadModuleReply(reply, kOpenTries, {});  // whatever the module had queued
    if (!SendModuleCommand(kCommandMode, &reply, kOpenTries, kCommandMode) || reply.empty() ||
        IsModuleError(reply)) {
        return fail();
    }
    // The answer to a bare CR is parsed as it stands. If it is only the prompt, the trimmed text
    // starts with "<", VersionTagOf finds no tag, and the version is asked for below.
    if (SendModuleCommand(kEmptyLine, &reply, kOpenTries, {}) && g_strModuleVersion.empty()) {
        QueryModuleVersion(reply, 0, true);
    }
    if (g_strModuleVersion.empty()) {
        QueryModuleVersion(reply, kVersionTries, false);
    }
    message.reset();
    return true;
}

std::vector<std::u16string> ModuleChannel::SendConsoleCommand(std::u16string_view text) {
    const std::string command = ConsoleCommandBytes(text);
    if (command.empty()) {
        return {};
    }
    std::string reply;
    std::u16string failure;
    if (!SendModuleCommand(command, &reply, kConsoleTries, {})) {
        failure = kConsoleSendFailed;
    } else if (reply.empty()) {
        failure = kConsoleNoResponse;
    } else if (command.rfind("ftp ", 0) == 0) {
        // An ftp command is read twice without a token: 50 empty reads, about 5 seconds, then 100
        // more, about 10. A failure of the second read is ignored and what it gathered is kept.
        std::string more;
        ReadModuleReply(more, kConsoleFtpTries, {});
        reply += more;
    }
    if (!failure.empty()) {
        return {failure};
    }
    std::vector<std::u16string> lines;
    for (const std::string& line : SplitReplyLines(reply)) {
        std::u16string wide = shell::MbyteToWide(line);
        const std::size_t end = wide.find_last_not_of(u" \r\n\t");
        // A line of nothing but blanks is trimmed to nothing, then listed as one blank so it keeps
        // its row.
        wide.resize(end == std::u16string::npos ? 0 : end + 1);
        lines.push_back(wide.empty() ? std::u16string(u" ") : wide);
    }
    return lines;
}

}  // namespace meshwarden

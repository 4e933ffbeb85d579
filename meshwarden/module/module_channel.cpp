#include "meshwarden/module/module_channel.h"

#include <cstring>

#include "kobri/obx_response.h"

#include "platform/time.h"
#include "shell/text/byte_text.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {

namespace {

// Four bytes more than one read asks for; with the buffer zeroed, a full 128-byte chunk is still
// followed by zeros.
constexpr std::size_t kReadBuffer = 132;
constexpr int32_t kReadChunk = 128;
constexpr std::string_view kCommandMode = "$$$";
constexpr std::string_view kEmptyLine = "\r";
constexpr std::string_view kVersionCommand = "ver\r";

bool StartsWithP(const char* text) {
    return text != nullptr && (text[0] == 'P' || text[0] == 'p');
}

}  // namespace

// Returns 0 for a null link, empty text or a stop, otherwise the driver's count. Callers compare
// it with the text's length to detect failure.
int32_t ModuleChannel::WriteText(std::string_view text) {
    if (m_link.m_pLink == nullptr || text.empty() || Stopped()) {
        return 0;
    }
    const int32_t written = m_link.m_pLink->WriteRaw(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<int32_t>(text.size()));
    if (written < static_cast<int32_t>(text.size())) {
        m_link.CheckDevice();
    }
    return written;
}

int32_t ModuleChannel::Framed(uint16_t command) {
    return m_link.m_pLink->SendCommand(command, "");
}

// Only reads without data use up tries. With tries 2, a chunk followed by two empty reads ends the
// loop; with tries 0 there is still one read, and it goes on while data comes. Silence also
// returns true with an empty reply, so callers that need an answer test for that.
bool ModuleChannel::ReadModuleReply(std::string& reply, int tries, std::string_view token) {
    reply.clear();
    if (m_link.m_pLink == nullptr) {
        return false;
    }
    bool tokenSeen = false;
    int32_t k = 0;
    do {
        if (Stopped()) {
            return false;
        }
        char buffer[kReadBuffer] = {};
        k = m_link.m_pLink->ReadRaw(reinterpret_cast<uint8_t*>(buffer), kReadChunk);
        if (k > 0) {
            // Takes the chunk up to its first zero byte, and never beyond 128 bytes.
            reply.append(buffer, strnlen(buffer, std::size_t(kReadChunk)));
            if (!token.empty() && ReplyEndsWithToken(reply, token)) {
                tokenSeen = true;
            }
        } else if (tokenSeen) {
            // The token has arrived and the line is quiet, so the remaining tries are dropped and
            // the loop ends here.
            tries = 0;
        } else if (tries > 0) {
            --tries;
        }
    } while (k > 0 || tries > 0);
    if (k < 0) {
        m_link.CheckDevice();
    }
    return k >= 0;
}

bool ModuleChannel::SendModuleCommand(std::string_view command, std::string* reply, int tries,
                                      std::string_view token) {
    const int32_t written = WriteText(command);
    // The pause follows failed writes as well, and comes before any reading.
    platform::Sleep(kAfterWriteMs);
    if (reply != nullptr) {
        reply->clear();
    }
    if (written < static_cast<int32_t>(command.size())) {
        return false;
    }
    // A null reply means the caller wants no answer, so a complete write is already success.
    return reply == nullptr || ReadModuleReply(*reply, tries, token);
}

bool ModuleChannel::QueryModuleVersion(std::string& reply, int tries, bool parseOnly) {
    if (!parseOnly) {
        // The token is copied: a tag found by this very reply must not change it mid-read.
        const std::string token = m_link.m_module.ModuleVersion();
        if (!SendModuleCommand(kVersionCommand, &reply, tries, token) || IsModuleError(reply)) {
            return false;
        }
    }
    reply = std::string(shell::Trim(reply));
    m_link.m_module.SetLastVersionReply(reply);
    m_link.m_module.m_bKnownModule = IsKnownModule(reply);
    if (std::string tag = VersionTagOf(reply); !tag.empty()) {
        m_link.m_module.SetModuleVersion(std::move(tag));
    }
    return true;
}

DirectModeGuard ModuleChannel::OpenDirectMode(std::optional<WifiMessage>& message) {
    message.reset();
    DirectModeGuard guard = m_link.DirectMode();
    if (m_link.DirectModeStillOpen()) {
        guard.SetOpened(true);
        return guard;
    }
    iKOBRI* link = m_link.m_pLink;
    if (link == nullptr) {
        message = WifiMessage::LibraryNotFound;
        return guard;
    }
    m_link.NoteOpening();
    m_link.m_module.SetModuleVersion({});
    m_link.m_module.m_bKnownModule = false;
    std::string reply;
    if (QueryModuleVersion(reply, kProbeTries, false) && !m_link.m_module.ModuleVersion().empty()) {
        m_link.m_module.m_bDirectMode = true;
        guard.SetOpened(true);
        return guard;
    }

    bool passed = false;
    for (int attempt = 0; attempt < 2 && !passed && !Stopped(); ++attempt) {
        const int32_t result = Framed(CMD_WIFI_DIAGNOSTIC);
        platform::Sleep(kAfterWriteMs);
        if (result != 0) {
            guard.Leave();
            message = WifiMessage::DiagnosticFailed;
        } else if (!StartsWithP(link->GetResponse(nullptr))) {
            guard.Leave();
            message = WifiMessage::ModuleError;
        } else {
            message.reset();
            passed = true;
        }
    }
    const auto fail = [&message, &guard]() {
        if (!message) {
            message = WifiMessage::OpenDirectFailed;  // stopped before the diagnostic, or no $$$
        }
        return std::move(guard);
    };
    if (!passed) {
        return fail();
    }

    bool opened = false;
    for (int attempt = 0; attempt < 2 && !opened && !Stopped(); ++attempt) {
        opened = Framed(CMD_DIRECT_MODE) == 0;
        platform::Sleep(kAfterWriteMs);
    }
    if (!opened) {
        return fail();
    }
    m_link.m_module.m_bDirectMode = true;

    ReadModuleReply(reply, kOpenTries, {});  // whatever the module had queued
    if (!SendModuleCommand(kCommandMode, &reply, kOpenTries, kCommandMode) || reply.empty() ||
        IsModuleError(reply)) {
        return fail();
    }
    if (SendModuleCommand(kEmptyLine, &reply, kOpenTries, {}) &&
        m_link.m_module.ModuleVersion().empty()) {
        QueryModuleVersion(reply, 0, true);
    }
    if (m_link.m_module.ModuleVersion().empty()) {
        QueryModuleVersion(reply, kVersionTries, false);
    }
    if (Stopped()) {
        return fail();
    }
    message.reset();
    guard.SetOpened(true);
    return guard;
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
        std::string more;
        ReadModuleReply(more, kConsoleFtpTries, {});
        reply += more;
    }
    if (!failure.empty()) {
        return {failure};
    }
    std::vector<std::u16string> lines;
    for (const std::string& line : SplitReplyLines(reply)) {
        std::u16string wide = shell::BytesToWide(line);
        wide.resize(shell::TrimRight(wide).size());
        lines.push_back(wide.empty() ? std::u16string(u" ") : wide);
    }
    return lines;
}

}  // namespace meshwarden

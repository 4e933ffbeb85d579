#pragma once
// meshwarden/module/: the way to the WiFi module. LinkChannel binds the link driver and owns the
// direct mode; ModuleChannel (this file) speaks to the module through it; module_reply holds
// the pure rules for the module's replies, module_command the guard on commands that carry a
// typed value.
//
// The command channel to the device's WiFi module, built on the link driver's object.
//
// Opening: OpenDirectMode first asks the module for its version ("ver\r"); a module that answers
// is already in command mode and no framed command is sent. Otherwise the device's diagnostic
// (193) must answer "P"/"p", command 213 opens direct mode, "$$$" puts the module into
// command mode, and the version is asked again. The version tag ("<4.41>") is then the end token
// of every reply read with the tag (SendModuleCommand with m_module.ModuleVersion()).
//
// Reading: ReadModuleReply reads 128 bytes at a time (the driver's raw read waits about 100 ms)
// and counts empty reads against a budget over the whole call. With an end token it stops at the
// first empty read after the reply ended with the token (white space after it allowed; see
// ReplyEndsWithToken); without one it runs until the budget is spent.
//
// Results: SendModuleCommand and ReadModuleReply fail only for a short write or a read that
// reported a negative count; an empty or error reply is the caller's to judge (IsModuleError,
// the token, or a search of the reply).
//
// One operation at a time: the caller holds the link (LinkChannel::Acquire) for the whole
// operation. When the holder is asked to stop, reads and writes end at once (a read reports
// failure, a write writes nothing), so the operation ends at its next read; "QUITTT" still goes
// out through the guard.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meshwarden/device/link_channel.h"
#include "meshwarden/messages.h"
#include "meshwarden/module/module_reply.h"

namespace meshwarden {

// OBX commands of the configurator.
inline constexpr uint16_t CMD_WIFI_DIAGNOSTIC = 193;
inline constexpr uint16_t CMD_DIRECT_MODE = 213;

// Budgets: counts of empty raw reads of about 100 ms each.
inline constexpr int kProbeTries = 12;
inline constexpr int kOpenTries = 20;
inline constexpr int kVersionTries = 40;
inline constexpr int kConsoleTries = 50;
inline constexpr int kConsoleFtpTries = 100;
inline constexpr uint32_t kAfterWriteMs = 10;

// The console's own texts, English only, shown as list lines.
inline constexpr std::u16string_view kConsoleSendFailed = u"Failed to send WiFi request !";
inline constexpr std::u16string_view kConsoleNoResponse = u"No WiFi response.";

class ModuleChannel {
  public:
    // Uses the link's driver object and its state; the link must outlive the channel.
    explicit ModuleChannel(LinkChannel& link) : m_link(link) {}

    // The guard over direct mode, true when the module answers commands. On failure
    // `message` names the reason: LibraryNotFound (no driver object: nothing is touched),
    // DiagnosticFailed or ModuleError (after "QUITTT"), OpenDirectFailed. On success it is
    // empty. Direct mode that opened but did not reach command mode is closed by the guard.
    [[nodiscard]] DirectModeGuard OpenDirectMode(std::optional<WifiMessage>& message);

    // Writes `command` (which carries its own CR), sleeps 10 ms, and with a reply string empties
    // it and reads the answer. An empty token reads on the budget alone.
    bool SendModuleCommand(std::string_view command, std::string* reply, int tries,
                           std::string_view token);
    bool ReadModuleReply(std::string& reply, int tries, std::string_view token);

    // Asks "ver\r" (unless parseOnly) and takes the tag and the module type from the reply.
    // False for a short write, a failed read or an error reply, leaving the tag and the type
    // unchanged.
    bool QueryModuleVersion(std::string& reply, int tries, bool parseOnly);

    // The console: sends the text with its line ending and returns the lines to list (an empty
    // text sends nothing and lists nothing). Commands beginning with "ftp " wait longer for the
    // transfer's output.
    std::vector<std::u16string> SendConsoleCommand(std::u16string_view text);

    // Raw write of the text; the count written, or 0 without a driver object.
    int32_t WriteText(std::string_view text);

    LinkChannel& Link() { return m_link; }

  private:
    // A framed command without argument. It is sent only while direct mode is closed, so
    // an unanswered one leaves no direct mode state to forget.
    int32_t Framed(uint16_t command);
    bool Stopped() const { return m_link.StopRequested(); }

    LinkChannel& m_link;
};

}  // namespace meshwarden

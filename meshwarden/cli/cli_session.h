#pragma once
// One run of the configurator against the device, the same for every command: the link held
// for the run, the terminal's WifiUi, the dialog's operations, and the pass-through closed at
// the end, as the dialog's Exit closes it. Ctrl+C, SIGTERM and SIGHUP end the operation at its
// next read of the module; the pass-through is closed all the same.

#include <cstdio>

#include "meshwarden/cli/console_ui.h"
#include "meshwarden/module/link_channel.h"
#include "meshwarden/wifi/wifi_operations.h"

namespace meshwarden {

class CliSession {
  public:
    // `link` is bound; the session holds it until it ends. `stop` ends waits and reads early
    // (shell::Interrupted by default).
    explicit CliSession(LinkChannel& link, std::FILE* err = stderr, LinkChannel::StopFn stop = {});
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Closes the pass-through; a close that did not go out fails the run, whatever it did.
    int Finish(int code);
    // The device looked for behind the progress line; false (said on the session's error
    // stream, with what to do) when it is not there.
    bool WaitForDevice(std::u16string_view caption);

    LinkChannel& m_link;
    ConsoleUi m_ui;
    WifiOperations m_ops{m_link, m_ui};
    LinkChannel::Hold m_hold;
};

// The pass-through may still be open: said with the failed close.
void ReportCloseFailed(ConsoleUi& ui);

}  // namespace meshwarden

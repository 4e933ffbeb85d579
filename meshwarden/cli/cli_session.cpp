#include "meshwarden/cli/cli_session.h"

#include <string>

#include "meshwarden/cli/cli_commands.h"
#include "meshwarden/messages.h"
#include "meshwarden/module/module_reply.h"
#include "shell/interrupt/interrupt.h"
#include "shell/text/encoding.h"

namespace meshwarden {

CliSession::CliSession(LinkChannel& link, std::FILE* err, LinkChannel::StopFn stop)
    : m_link(link), m_ui(err) {
    m_ops.m_stop = stop ? std::move(stop) : LinkChannel::StopFn(shell::Interrupted);
    m_hold = m_link.Acquire(m_ops.m_stop);
}

int CliSession::Finish(int code) {
    if (m_link.DirectMode().Close()) {
        return code;
    }
    ReportCloseFailed(m_ui);
    return kExitFailure;
}

bool CliSession::WaitForDevice(std::u16string_view caption) {
    m_ui.StartProgress(caption);
    const bool connected = m_link.WaitForDevice(m_ui, m_ops.m_stop);
    m_ui.CloseProgress();
    if (!connected) {
        m_ui.ShowError(std::u16string(shell::PickText(MessageOf(WifiMessage::WifiNotConnected))) +
                       m_link.BusyNote());
    }
    return connected;
}

void ReportCloseFailed(ConsoleUi& ui) {
    ui.ShowError(std::u16string(shell::PickText(MessageOf(WifiMessage::CloseDirectFailed))) +
                 u"\n" + std::u16string(shell::PickText(kMayStillBePassThrough)));
}

}  // namespace meshwarden

#include "quillmount/store/load_session.h"

#include "quillmount/store/obx_commands.h"
#include "shell/interrupt/interrupt.h"

namespace quillmount {

bool LoadSession::Open() {
    // Held from before the open: a signal while it is on its way finds the hold already there.
    shell::SetInterruptHold(shell::InterruptHold::Finish);
    m_held = true;
    m_open = true;
    if (!m_send(CMD_OPEN_LOAD)) {
        m_open = false;
        Release();
        return false;
    }
    return true;
}

bool LoadSession::Close() {
    if (!m_open) {
        Release();
        return true;
    }
    const bool sent = m_send(CMD_CLOSE_LOAD);
    m_open = false;
    Release();
    return sent;
}

void LoadSession::Abandon() {
    m_open = false;
    Release();
}

void LoadSession::Release() {
    if (m_held) {
        shell::SetInterruptHold(shell::InterruptHold::None);
        m_held = false;
    }
}

}  // namespace quillmount

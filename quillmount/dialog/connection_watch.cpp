// The loader dialog's connection watch: a thread that waits in the driver for an attach or a
// detach, so it costs nothing while there is none, and a worker for the reads only when the
// connection changed.

#include <QTimer>

#include "quillmount/dialog/quillmount_dialog.h"

namespace quillmount {

namespace {

// The timer only catches a change that came while a Save or the search had the device.
constexpr int kCatchUpIntervalMs = 5000;
// Woken at once by the dialog going; the bound only keeps a lost wake from hanging it.
constexpr uint32_t kWaitBoundMs = 60000;

}  // namespace

void CQuillmountDlg::StartConnectionWaiter() {
    if (m_link.m_pfnWaitConnection == nullptr || m_link.m_pfnWakeWaiters == nullptr ||
        m_link.m_pfnTestConnection == nullptr) {
        return;
    }
    m_watchTimer->setInterval(kCatchUpIntervalMs);
    m_waiter.Start([this] {
        bool seen = m_link.m_pfnTestConnection() > 0;
        while (!m_waiter.StopRequested()) {
            const bool now = m_link.m_pfnWaitConnection(seen ? 1 : 0, kWaitBoundMs) > 0;
            if (now != seen && !m_waiter.StopRequested()) {
                m_waiter.CallOnGui([this] { OnWatchTick(); });
            }
            seen = now;
        }
    });
}

void CQuillmountDlg::OnWatchTick() {
    // Only a change of connection is worth a worker: the reads it brings wait for the device.
    if (m_bSaving || Searching() || m_watchWorker.Running() || !m_logic.ConnectionChanged()) {
        return;
    }
    m_watchWorker.Start(
        [this] {
            m_watchThread = std::this_thread::get_id();
            if (m_logic.WatchConnection()) {
                ShowDeviceAgainstRecord();
            }
        },
        [this] {
            m_watchWorker.Join();
            m_watchThread = std::thread::id();
        });
}

}  // namespace quillmount

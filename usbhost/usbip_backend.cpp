#include "usbhost/usbip_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "usbhost/net.h"
#include "usbhost/usbip_device.h"
#include "usbhost/usbip_import.h"
#include "usbhost/usbip_wire.h"

namespace usbhost {

namespace {

class UsbipDriver final : public BackendDriver {
  public:
    UsbipDriver(UsbipTarget target, Notifier& notifier)
        : m_target(std::move(target)), m_notifier(notifier), m_thread([this] { Run(); }) {}
    ~UsbipDriver() override { Stop(); }

    // Shuts down whichever socket is in use, so the thread leaves a blocking read, and wakes it
    // from a retry pause. After the join no notification can follow. The destructor calls it
    // again, which the joinable check allows for.
    void Stop() override {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            if (m_device) {
                m_device->Kill();
            } else {
                net::ShutdownSocket(m_fd);
            }
            m_cv.notify_all();
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

  private:
    void Run();
    // One import attempt of `busid`; true when the user took the device (it has run and gone).
    // `busy` is set when the server refused it as in use.
    bool TryBusid(const std::string& busid, bool& busy);
    // Under TALVORIN_DEBUG, why the target gave no device; said again only when it changes, so
    // the retry loop does not repeat it.
    void Say(const std::string& why);
    // False when stopped while waiting.
    bool WaitBeforeRetry(uint32_t ms) {
        std::unique_lock lock(m_mutex);
        return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stop; });
    }

    const UsbipTarget m_target;
    Notifier& m_notifier;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    int m_fd = -1;
    std::shared_ptr<UsbipDevice> m_device;
    std::string m_said;  // the run thread's own
    // Has to stay the last member: the thread starts in the constructor and uses all the others at
    // once.
    std::thread m_thread;
};

void UsbipDriver::Say(const std::string& why) {
    if (why == m_said) {
        return;
    }
    m_said = why;
    if (!why.empty() && platform::DebugEnabled()) {
        const std::string line = "usbhost: usbip " + m_target.host + ":" +
                                 std::to_string(m_target.port) + "/" + m_target.busid + ": " + why;
        platform::DebugOutput(line.c_str());
    }
}

bool UsbipDriver::TryBusid(const std::string& busid, bool& busy) {
    const int fd = net::ConnectTcp(m_target.host, m_target.port, kUsbipConnectTimeoutMs);
    if (fd < 0) {
        Say("the address does not answer (nothing listens there, or no route to it)");
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_fd = fd;
        if (m_stop) {
            m_fd = -1;
            net::CloseSocket(fd);
            return false;
        }
    }
    UsbipImport imported = ImportUsbip(fd, m_target, busid);
    Say(imported.why);
    busy = busy || imported.outcome == UsbipImported::Busy;
    std::shared_ptr<UsbipDevice> device;
    {
        std::lock_guard lock(m_mutex);
        m_fd = -1;
        if (imported.outcome == UsbipImported::Yes) {
            device = std::make_shared<UsbipDevice>(fd, imported.devid, imported.nextSeq);
            m_device = device;
            if (m_stop) {
                device->Kill();
            }
        } else {
            net::CloseSocket(fd);
        }
    }
    if (!device) {
        return false;
    }
    const bool taken = m_notifier.Attach(device, imported.info);
    if (taken) {
        device->ReadReplies();
        m_notifier.Detach(device);
    }
    device->Kill();
    std::lock_guard lock(m_mutex);
    m_device.reset();
    return taken;
}

void UsbipDriver::Run() {
    uint32_t retryMs = kUsbipRetryMs;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) {
                return;
            }
        }
        // Without a bus id, each device the server lists is tried in turn; the user's attach
        // decides (the serial it wants).
        std::vector<std::string> busids{m_target.busid};
        if (m_target.busid.empty()) {
            busids = UsbipBusIds(m_target).value_or(std::vector<std::string>{});
            if (busids.empty()) {
                Say("the server lists no device (or does not answer)");
            }
        }
        bool busy = false;
        bool served = false;
        for (const std::string& busid : busids) {
            served = TryBusid(busid, busy) || served;
            if (served) {
                break;
            }
        }
        m_notifier.Refused(busy && !served ? kStatusBusy : kSuccess);
        if (served) {
            retryMs = kUsbipRetryMs;
        }
        const uint32_t pause = retryMs;
        retryMs = std::min(retryMs * 2, kUsbipRetryMaxMs);
        if (!WaitBeforeRetry(pause)) {
            return;
        }
    }
}

}  // namespace

// The thread starts during construction, so `notifier` may be called before this returns and has
// to outlive the driver.
std::unique_ptr<BackendDriver> MakeUsbipDriver(const UsbipTarget& target, Notifier& notifier) {
    return std::make_unique<UsbipDriver>(target, notifier);
}

}  // namespace usbhost

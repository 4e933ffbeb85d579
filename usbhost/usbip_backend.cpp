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
#include "usbhost/usb_strings.h"
#include "usbhost/usbip_device.h"
#include "usbhost/usbip_wire.h"

namespace usbhost {

namespace {

class UsbipDriver final : public BackendDriver {
  public:
    UsbipDriver(UsbipTarget target, Notifier& notifier)
        : m_target(std::move(target)), m_notifier(notifier), m_thread([this] { Run(); }) {}
    ~UsbipDriver() override { Stop(); }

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
    enum class Imported { Yes, Busy, No };
    Imported Import(int fd, DeviceInfo& info, uint32_t& devid, uint32_t& nextSeq);
    void Run();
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

// One control IN transfer on the freshly imported device, before its reply reader runs: the
// socket is still ours alone. Nothing on a stall (the device has no such descriptor); false only
// when the connection itself failed or the answer is not one, and then it cannot be trusted.
bool SyncControlIn(int fd, uint32_t devid, uint32_t seq, const usbip::SetupPacket& setup,
                   std::vector<uint8_t>& data) {
    data.clear();
    usbip::Header h;
    h.command = usbip::USBIP_CMD_SUBMIT;
    h.seqnum = seq;
    h.devid = devid;
    h.direction = usbip::kDirIn;
    h.ep = 0;
    h.length = setup.wLength;
    usbip::EncodeSetup(setup, h.setup);
    uint8_t wire[usbip::kHeaderSize];
    usbip::EncodeHeader(h, wire);
    if (!net::WriteAll(fd, wire, sizeof(wire)) || !net::ReadExact(fd, wire, sizeof(wire))) {
        return false;
    }
    const usbip::Header reply = usbip::DecodeHeader(wire);
    if (reply.command != usbip::USBIP_RET_SUBMIT || reply.seqnum != seq) {
        return false;
    }
    const uint32_t size = reply.status == 0 ? reply.length : 0;
    if (size > setup.wLength) {
        return false;
    }
    data.resize(size);
    return size == 0 || net::ReadExact(fd, data.data(), size);
}

usbip::SetupPacket GetDescriptor(uint8_t type, uint8_t index, uint16_t language, uint16_t length) {
    usbip::SetupPacket s;
    s.bmRequestType = 0x80;
    s.bRequest = usbip::kReqGetDescriptor;
    s.wValue = static_cast<uint16_t>(type << 8 | index);
    s.wIndex = language;
    s.wLength = length;
    return s;
}

// The serial number string, read from the device descriptor's iSerialNumber.
bool ReadSerial(int fd, uint32_t devid, uint32_t& seq, char* serial, std::size_t capacity) {
    std::vector<uint8_t> data;
    if (!SyncControlIn(fd, devid, seq++,
                       GetDescriptor(kDescriptorTypeDevice, 0, 0, kDeviceDescriptorSize), data)) {
        return false;
    }
    const uint8_t index = data.size() > kSerialIndexOffset ? data[kSerialIndexOffset] : 0;
    if (index == 0) {
        return true;
    }
    if (!SyncControlIn(fd, devid, seq++,
                       GetDescriptor(kDescriptorTypeString, 0, 0, kMaxStringDescriptor), data)) {
        return false;
    }
    const uint16_t language = FirstLanguageId(data.data(), data.size());
    if (!SyncControlIn(fd, devid, seq++,
                       GetDescriptor(kDescriptorTypeString, index, language, kMaxStringDescriptor),
                       data)) {
        return false;
    }
    const std::string text = DecodeStringDescriptor(data.data(), data.size(), capacity - 1);
    std::snprintf(serial, capacity, "%s", text.c_str());
    return true;
}

UsbipDriver::Imported UsbipDriver::Import(int fd, DeviceInfo& info, uint32_t& devid,
                                          uint32_t& nextSeq) {
    uint8_t request[usbip::kOpHeaderSize + usbip::kBusIdSize];
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REQ_IMPORT, 0}, request);
    usbip::EncodeBusId(m_target.busid, request + usbip::kOpHeaderSize);
    if (!net::WriteAll(fd, request, sizeof(request))) {
        Say("the connection broke before the import");
        return Imported::No;
    }
    // A server that never answers must not hold up the retry loop.
    net::SetReceiveTimeout(fd, kUsbipImportTimeoutMs);
    uint8_t op[usbip::kOpHeaderSize];
    uint8_t device[usbip::kDeviceInfoSize];
    if (!net::ReadExact(fd, op, sizeof(op))) {
        Say("no answer to the import");
        return Imported::No;
    }
    const usbip::OpHeader reply = usbip::DecodeOpHeader(op);
    if (reply.code == usbip::OP_REP_IMPORT && reply.status == usbip::kOpStatusDevBusy) {
        Say("busy: the device is imported by another client");
        return Imported::Busy;
    }
    if (reply.code != usbip::OP_REP_IMPORT || reply.status != usbip::kOpStatusOk ||
        !net::ReadExact(fd, device, sizeof(device))) {
        Say("the import was refused (no such bus id, or the device is not exported)");
        return Imported::No;
    }
    const usbip::DeviceInfo d = usbip::DecodeDeviceInfo(device);
    if (d.busid != m_target.busid) {
        Say("the server answered with another bus id");
        return Imported::No;
    }
    devid = d.busnum << 16 | (d.devnum & 0xFFFF);
    info.vendorId = d.idVendor;
    info.productId = d.idProduct;
    info.deviceClass = d.bDeviceClass;
    std::snprintf(info.location, sizeof(info.location), "usbip:%s", d.busid.c_str());
    std::snprintf(info.address, sizeof(info.address), "%s", m_target.url.c_str());
    // The import reply carries no strings; the descriptors do, still under the import's bound.
    nextSeq = 1;
    if (!ReadSerial(fd, devid, nextSeq, info.serial, sizeof(info.serial))) {
        Say("the device's descriptors could not be read after the import");
        return Imported::No;
    }
    net::SetReceiveTimeout(fd, 0);
    Say("");
    return Imported::Yes;
}

void UsbipDriver::Run() {
    uint32_t retryMs = kUsbipRetryMs;
    const auto backOff = [&] {
        const uint32_t pause = retryMs;
        retryMs = std::min(retryMs * 2, kUsbipRetryMaxMs);
        return WaitBeforeRetry(pause);
    };
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) {
                return;
            }
        }
        const int fd = net::ConnectTcp(m_target.host, m_target.port, kUsbipConnectTimeoutMs);
        if (fd < 0) {
            Say("the address does not answer (nothing listens there, or no route to it)");
            m_notifier.Refused(kSuccess);
            if (!backOff()) {
                return;
            }
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            m_fd = fd;
            if (m_stop) {
                net::CloseSocket(fd);
                return;
            }
        }
        DeviceInfo info;
        uint32_t devid = 0;
        uint32_t nextSeq = 1;
        std::shared_ptr<UsbipDevice> device;
        const Imported imported = Import(fd, info, devid, nextSeq);
        m_notifier.Refused(imported == Imported::Busy ? kStatusBusy : kSuccess);
        if (imported == Imported::Yes) {
            std::lock_guard lock(m_mutex);
            m_fd = -1;
            device = std::make_shared<UsbipDevice>(fd, devid, nextSeq);
            m_device = device;
            if (m_stop) {
                device->Kill();
            }
        } else {
            std::lock_guard lock(m_mutex);
            m_fd = -1;
            net::CloseSocket(fd);
        }
        if (device) {
            if (m_notifier.Attach(device, info)) {
                device->ReadReplies();
                m_notifier.Detach(device);
                retryMs = kUsbipRetryMs;
            }
            device->Kill();
            std::lock_guard lock(m_mutex);
            m_device.reset();
        }
        if (!backOff()) {
            return;
        }
    }
}

}  // namespace

std::unique_ptr<BackendDriver> MakeUsbipDriver(const UsbipTarget& target, Notifier& notifier) {
    return std::make_unique<UsbipDriver>(target, notifier);
}

}  // namespace usbhost

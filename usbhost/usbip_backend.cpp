#include "usbhost/usbip_backend.h"

#include <algorithm>
#include <charconv>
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
#include "usbhost/usbip_wire.h"

namespace usbhost {

std::optional<UsbipTarget> ParseUsbipUrl(std::string_view url) {
    const std::string_view whole = url;
    constexpr std::string_view kScheme = "usbip://";
    if (url.substr(0, kScheme.size()) != kScheme) {
        return std::nullopt;
    }
    url.remove_prefix(kScheme.size());
    const auto slash = url.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view authority = url.substr(0, slash);
    const std::string_view busid = url.substr(slash + 1);
    if (busid.empty() || busid.size() >= usbip::kBusIdSize ||
        busid.find_first_of("/ \t") != std::string_view::npos) {
        return std::nullopt;
    }
    UsbipTarget target;
    target.url = std::string(whole);
    target.busid = std::string(busid);
    bool hasPort = false;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        target.host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            hasPort = true;
            portText = rest.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        target.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
    }
    if (target.host.empty()) {
        return std::nullopt;
    }
    if (hasPort) {
        unsigned port = 0;
        const char* end = portText.data() + portText.size();
        const auto [stop, ec] = std::from_chars(portText.data(), end, port);
        if (portText.empty() || ec != std::errc() || stop != end || port == 0 || port > 65535) {
            return std::nullopt;
        }
        target.port = static_cast<uint16_t>(port);
    }
    return target;
}

namespace {

using Clock = std::chrono::steady_clock;

// One imported device: URBs go out under a send lock; replies come back on the driver's thread
// through ReadReplies, which hands each to the transfer waiting for it.
class UsbipDevice final : public BackendDevice {
  public:
    UsbipDevice(int fd, uint32_t devid, uint32_t firstSeq)
        : m_fd(fd), m_devid(devid), m_nextSeq(firstSeq) {}
    ~UsbipDevice() override { net::CloseSocket(m_fd); }

    Status Transfer(uint32_t pipe, bool read, uint8_t* buffer, uint32_t size, uint32_t* transferred,
                    const uint8_t* setupPacket, uint32_t timeoutMs) override;
    Status ResetPipe(uint32_t pipe) override {
        return Control(usbip::ClearHaltSetup(static_cast<uint8_t>(pipe)));
    }
    // Both reset options are the port reset that the exporting host turns into a device reset.
    Status ResetDevice(uint32_t /*options*/) override { return Control(usbip::PortResetSetup()); }

    void ReadReplies();
    void Kill();

  private:
    struct Urb {
        uint32_t seq = 0;
        uint32_t unlinkSeq = 0;
        bool in = false;
        uint8_t* buffer = nullptr;
        uint32_t capacity = 0;
        bool done = false;
        int32_t status = 0;
        uint32_t actual = 0;
        bool unlinked = false;
    };
    // Recent submissions, so the payload of an abandoned URB's late answer can be skipped.
    struct Sent {
        uint32_t seq = 0;
        bool in = false;
        uint32_t capacity = 0;
    };
    static constexpr std::size_t kMaxInFlight = 16;
    static constexpr std::size_t kRecent = 64;

    Status Control(const usbip::SetupPacket& setup) {
        uint8_t raw[8];
        usbip::EncodeSetup(setup, raw);
        uint32_t moved = 0;
        return Transfer(0, false, nullptr, 0, &moved, raw, kUsbipControlTimeoutMs);
    }
    bool Send(const uint8_t* header, const uint8_t* payload, uint32_t size);
    Urb* FindLocked(uint32_t seq);
    void RemoveLocked(const Urb* urb);
    bool LookupSentLocked(uint32_t seq, Sent& sent);

    const int m_fd;
    const uint32_t m_devid;
    std::mutex m_sendMutex;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_dead = false;
    uint32_t m_nextSeq;
    Urb* m_inFlight[kMaxInFlight] = {};
    Sent m_recent[kRecent];
    std::size_t m_recentNext = 0;
};

bool UsbipDevice::Send(const uint8_t* header, const uint8_t* payload, uint32_t size) {
    std::lock_guard lock(m_sendMutex);
    return net::WriteAll(m_fd, header, usbip::kHeaderSize) &&
           (size == 0 || net::WriteAll(m_fd, payload, size));
}

UsbipDevice::Urb* UsbipDevice::FindLocked(uint32_t seq) {
    for (Urb* urb : m_inFlight) {
        if (urb != nullptr && urb->seq == seq) {
            return urb;
        }
    }
    return nullptr;
}

void UsbipDevice::RemoveLocked(const Urb* urb) {
    for (Urb*& slot : m_inFlight) {
        if (slot == urb) {
            slot = nullptr;
        }
    }
}

bool UsbipDevice::LookupSentLocked(uint32_t seq, Sent& sent) {
    for (const Sent& s : m_recent) {
        if (s.seq == seq && seq != 0) {
            sent = s;
            return true;
        }
    }
    return false;
}

Status UsbipDevice::Transfer(uint32_t pipe, bool read, uint8_t* buffer, uint32_t size,
                             uint32_t* transferred, const uint8_t* setupPacket,
                             uint32_t timeoutMs) {
    *transferred = 0;
    const uint32_t ep = pipe & 0x0F;
    if (size > kUsbipMaxTransfer || (ep == 0 && setupPacket == nullptr)) {
        return kStatusInvalidParameter;
    }
    Urb urb;
    urb.in = ep == 0 ? (setupPacket[0] & 0x80) != 0 : read;
    urb.buffer = buffer;
    urb.capacity = size;

    usbip::Header header;
    header.command = usbip::USBIP_CMD_SUBMIT;
    header.devid = m_devid;
    header.direction = urb.in ? usbip::kDirIn : usbip::kDirOut;
    header.ep = ep;
    header.length = size;
    if (setupPacket != nullptr && ep == 0) {
        std::memcpy(header.setup, setupPacket, 8);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_dead) {
            return kStatusNoDevice;
        }
        Urb** slot = nullptr;
        for (Urb*& s : m_inFlight) {
            if (s == nullptr) {
                slot = &s;
                break;
            }
        }
        if (slot == nullptr) {
            return kStatusBusy;
        }
        urb.seq = m_nextSeq++;
        *slot = &urb;
        m_recent[m_recentNext++ % kRecent] = Sent{urb.seq, urb.in, size};
    }
    header.seqnum = urb.seq;
    uint8_t wire[usbip::kHeaderSize];
    usbip::EncodeHeader(header, wire);
    if (!Send(wire, buffer, urb.in ? 0 : size)) {
        {
            std::lock_guard lock(m_mutex);
            RemoveLocked(&urb);
        }
        Kill();
        return kStatusNoDevice;
    }

    std::unique_lock lock(m_mutex);
    const auto finished = [&] { return urb.done || m_dead; };
    if (timeoutMs == 0) {
        m_cv.wait(lock, finished);
    } else {
        m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished);
    }
    if (!urb.done && !m_dead) {
        // Cancel the way the kernel does; the answer may still overtake the cancellation, and
        // then it counts (its data must not be lost).
        usbip::Header unlink;
        unlink.command = usbip::USBIP_CMD_UNLINK;
        unlink.seqnum = urb.unlinkSeq = m_nextSeq++;
        unlink.devid = m_devid;
        unlink.direction = header.direction;
        unlink.ep = ep;
        unlink.unlinkSeqnum = urb.seq;
        usbip::EncodeHeader(unlink, wire);
        lock.unlock();
        const bool sent = Send(wire, nullptr, 0);
        lock.lock();
        if (sent) {
            m_cv.wait_for(lock, std::chrono::milliseconds(kUsbipUnlinkWaitMs),
                          [&] { return urb.done || urb.unlinked || m_dead; });
        } else {
            m_dead = true;
            m_cv.notify_all();
        }
    }
    RemoveLocked(&urb);
    if (urb.done) {
        *transferred = urb.actual;
        return StatusFromErrno(urb.status);
    }
    const bool dead = m_dead;
    lock.unlock();
    if (dead) {
        Kill();
        return kStatusNoDevice;
    }
    return kStatusTimeout;
}

void UsbipDevice::ReadReplies() {
    std::vector<uint8_t> payload(kUsbipMaxTransfer);
    uint8_t wire[usbip::kHeaderSize];
    for (;;) {
        if (!net::ReadExact(m_fd, wire, sizeof(wire))) {
            break;
        }
        const usbip::Header h = usbip::DecodeHeader(wire);
        if (h.command == usbip::USBIP_RET_SUBMIT) {
            Sent sent;
            bool known;
            {
                std::lock_guard lock(m_mutex);
                known = LookupSentLocked(h.seqnum, sent);
            }
            const uint32_t size = sent.in ? h.length : 0;
            if (!known || size > sent.capacity) {
                platform::DebugOutput("usbhost: usbip reply for an unknown or overlong URB");
                break;
            }
            if (size > 0 && !net::ReadExact(m_fd, payload.data(), size)) {
                break;
            }
            std::lock_guard lock(m_mutex);
            Urb* urb = FindLocked(h.seqnum);
            if (urb != nullptr && !urb->done) {
                if (size > 0) {
                    std::memcpy(urb->buffer, payload.data(), size);
                }
                urb->actual = sent.in ? size : std::min(h.length, urb->capacity);
                urb->status = h.status;
                urb->done = true;
                m_cv.notify_all();
            }
        } else if (h.command == usbip::USBIP_RET_UNLINK) {
            std::lock_guard lock(m_mutex);
            for (Urb* urb : m_inFlight) {
                if (urb != nullptr && urb->unlinkSeq == h.seqnum) {
                    urb->unlinked = true;
                    m_cv.notify_all();
                }
            }
        } else {
            platform::DebugOutput("usbhost: unexpected usbip reply");
            break;
        }
    }
    Kill();
}

void UsbipDevice::Kill() {
    {
        std::lock_guard lock(m_mutex);
        m_dead = true;
        m_cv.notify_all();
    }
    net::ShutdownSocket(m_fd);
}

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

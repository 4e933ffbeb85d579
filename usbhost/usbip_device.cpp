#include "usbhost/usbip_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/debug.h"

namespace usbhost {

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

}  // namespace usbhost

/*
 * Runs transfers and resets on one claimed device and turns libusb's results into the layer's
 * statuses. Calls count themselves in m_users under m_mutex while they use the handle; Close sets
 * m_closing, cancels what is in m_inFlight and waits for the count to reach zero. Transfer submits
 * asynchronously, so that Close can cancel it, then handles libusb's events on its own thread
 * until the callback reports completion. A device found gone is marked lost, which wakes the watch
 * thread to drop it.
 */
#include "usbhost/libusb_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/debug.h"
#include "usbhost/libusb_backend.h"

namespace usbhost {

// Codes without a case of their own, such as LIBUSB_ERROR_ACCESS, come back as kStatusIoError.
Status StatusFromLibusbError(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
            return kSuccess;
        case LIBUSB_ERROR_INVALID_PARAM:
            return kStatusInvalidParameter;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return kStatusNoDevice;
        case LIBUSB_ERROR_BUSY:
            return kStatusBusy;
        case LIBUSB_ERROR_TIMEOUT:
            return kStatusTimeout;
        case LIBUSB_ERROR_OVERFLOW:
            return kStatusOverflow;
        case LIBUSB_ERROR_PIPE:
            return kStatusStall;
        case LIBUSB_ERROR_INTERRUPTED:
            return kStatusCancelled;
        default:
            return kStatusIoError;
    }
}

Status StatusFromLibusbTransfer(int transferStatus) {
    switch (transferStatus) {
        case LIBUSB_TRANSFER_COMPLETED:
            return kSuccess;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return kStatusTimeout;
        case LIBUSB_TRANSFER_STALL:
            return kStatusStall;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return kStatusNoDevice;
        case LIBUSB_TRANSFER_OVERFLOW:
            return kStatusOverflow;
        case LIBUSB_TRANSFER_CANCELLED:
            return kStatusCancelled;
        default:
            return kStatusIoError;
    }
}

// A non-null result must be matched by one Leave; on null nothing was counted, so Leave must not
// be called.
libusb_device_handle* LibusbDevice::Enter() {
    std::lock_guard lock(m_mutex);
    if (m_closing || m_handle == nullptr) {
        return nullptr;
    }
    ++m_users;
    return m_handle;
}

void LibusbDevice::Leave() {
    {
        std::lock_guard lock(m_mutex);
        --m_users;
    }
    m_idle.notify_all();
}

void LibusbDevice::Close() {
    std::unique_lock lock(m_mutex);
    m_closing = true;
    // Holding the lock keeps these pointers valid: Transfer takes its entry out under the same
    // lock before it frees the transfer.
    for (libusb_transfer* t : m_inFlight) {
        libusb_cancel_transfer(t);
    }
    // The cancelled transfers complete on their own threads, which handle libusb's events.
    if (!m_idle.wait_for(lock, std::chrono::milliseconds(kLibusbCloseWaitMs),
                         [&] { return m_users == 0; })) {
        // m_closing stays set and the handle stays open, so new calls are refused and a later
        // Close, such as the destructor's, tries again.
        platform::DebugOutput("usbhost: libusb device still in use; closed when released");
        return;
    }
    libusb_device_handle* handle = m_handle;
    // Cleared under the lock, so a second Close finds null and releases nothing twice.
    m_handle = nullptr;
    lock.unlock();
    if (handle != nullptr) {
        libusb_release_interface(handle, m_interface);
        libusb_close(handle);
    }
}

Status LibusbDevice::Transfer(uint32_t pipe, bool read, uint8_t* buffer, uint32_t size,
                              uint32_t* transferred, const uint8_t* setupPacket,
                              uint32_t timeoutMs) {
    *transferred = 0;
    constexpr uint32_t kSetupSize = LIBUSB_CONTROL_SETUP_SIZE;
    const bool control = (pipe & 0x0F) == 0;
    if (size > kLibusbMaxTransfer || (control && setupPacket == nullptr)) {
        return kStatusInvalidParameter;
    }
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (t == nullptr) {
        return kStatusIoError;
    }
    Waiter waiter;
    std::vector<uint8_t> controlBuffer;
    // For a control transfer the direction bit of the setup packet replaces `read`.
    bool in = read;
    {
        // The check, the submission and the entry into m_inFlight share one lock: either Close
        // came first and the transfer is refused, or Close comes later and finds it to cancel.
        std::lock_guard lock(m_mutex);
        if (m_closing || m_handle == nullptr) {
            libusb_free_transfer(t);
            return kStatusNoDevice;
        }
        if (control) {
            in = (setupPacket[0] & LIBUSB_ENDPOINT_IN) != 0;
            controlBuffer.assign(kSetupSize + size, 0);
            std::memcpy(controlBuffer.data(), setupPacket, kSetupSize);
            if (!in && size > 0) {
                std::memcpy(controlBuffer.data() + kSetupSize, buffer, size);
            }
            // The setup packet's wLength must agree with the buffer libusb is given.
            controlBuffer[6] = static_cast<uint8_t>(size);
            // Low byte first: a size of 300 is 0x012C, so byte 6 gets 0x2C and byte 7 gets 0x01.
            controlBuffer[7] = static_cast<uint8_t>(size >> 8);
            libusb_fill_control_transfer(t, m_handle, controlBuffer.data(), &OnTransferDone,
                                         &waiter, timeoutMs);
        } else {
            const auto endpoint =
                static_cast<uint8_t>((pipe & 0x0F) | (read ? LIBUSB_ENDPOINT_IN : 0));
            libusb_fill_bulk_transfer(t, m_handle, endpoint, buffer, static_cast<int>(size),
                                      &OnTransferDone, &waiter, timeoutMs);
        }
        const int r = libusb_submit_transfer(t);
        if (r != LIBUSB_SUCCESS) {
            libusb_free_transfer(t);
            if (r == LIBUSB_ERROR_NO_DEVICE) {
                MarkLost();
            }
            return StatusFromLibusbError(r);
        }
        m_inFlight.push_back(t);
        // Counts as Enter would, which cannot be called here because it locks m_mutex itself; the
        // Leave further down undoes it.
        ++m_users;
    }
    // Must go on until the callback has run, since libusb holds pointers to `waiter` and to the
    // data buffer until then. Another thread may handle the completion; waiter.completed lets
    // libusb notice that instead of blocking.
    while (!waiter.done.load()) {
        const int r = libusb_handle_events_completed(m_context->Get(), &waiter.completed);
        if (r < 0 && r != LIBUSB_ERROR_INTERRUPTED) {
            // libusb cannot wait for events any more; get the transfer back by cancelling it.
            libusb_cancel_transfer(t);
        }
    }
    bool closing;
    {
        std::lock_guard lock(m_mutex);
        m_inFlight.erase(std::find(m_inFlight.begin(), m_inFlight.end(), t));
        closing = m_closing;
    }
    // Kept within 0 and `size`, and reported for failed transfers too: a 64-byte read that times
    // out after 18 bytes still gives 18.
    const uint32_t moved =
        std::min<uint32_t>(static_cast<uint32_t>(std::max(t->actual_length, 0)), size);
    if (control && in && moved > 0) {
        std::memcpy(buffer, controlBuffer.data() + kSetupSize, moved);
    }
    *transferred = moved;
    const int transferStatus = t->status;
    libusb_free_transfer(t);
    Leave();
    if (transferStatus == LIBUSB_TRANSFER_NO_DEVICE) {
        MarkLost();
    }
    // Cancelled because the device is being closed, so the caller is told that it is gone; other
    // cancellations stay kStatusCancelled.
    if (transferStatus == LIBUSB_TRANSFER_CANCELLED && closing) {
        return kStatusNoDevice;
    }
    return StatusFromLibusbTransfer(transferStatus);
}

Status LibusbDevice::ResetPipe(uint32_t pipe) {
    libusb_device_handle* handle = Enter();
    if (handle == nullptr) {
        return kStatusNoDevice;
    }
    // libusb wants the full endpoint address with its direction bit, 0x81 for example, whereas
    // Transfer takes the low four bits and `read`.
    const int r = libusb_clear_halt(handle, static_cast<uint8_t>(pipe));
    Leave();
    if (r == LIBUSB_ERROR_NO_DEVICE) {
        MarkLost();
    }
    return StatusFromLibusbError(r);
}

Status LibusbDevice::ResetDevice(uint32_t /*options*/) {
    libusb_device_handle* handle = Enter();
    if (handle == nullptr) {
        return kStatusNoDevice;
    }
    const int r = libusb_reset_device(handle);
    Leave();
    // After a reset, NOT_FOUND means the device has to be enumerated again, so this handle is
    // finished as well.
    if (r == LIBUSB_ERROR_NOT_FOUND || r == LIBUSB_ERROR_NO_DEVICE) {
        MarkLost();
    }
    return StatusFromLibusbError(r);
}

}  // namespace usbhost

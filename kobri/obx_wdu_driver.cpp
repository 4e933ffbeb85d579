#include "kobri/obx_wdu_driver.h"

#include <chrono>

#include <algorithm>
#include <cstdio>

#include "platform/debug.h"
#include "platform/time.h"

namespace kobri {

namespace {

void TraceStatus(const char* what, uint32_t status) {
    if (platform::DebugEnabled()) {
        // snprintf cuts a longer text to 95 characters and the terminator, so a long name cannot
        // overrun the line.
        char line[96];
        std::snprintf(line, sizeof(line), "kobri: %s failed: 0x%08X %s", what, status,
                      usbhost::StatusName(status));
        platform::DebugOutput(line);
    }
}

}  // namespace

cOBXWDUDriver::cOBXWDUDriver() = default;

cOBXWDUDriver::~cOBXWDUDriver() {
    if (m_hDriver != nullptr) {
        usbhost::Uninit(m_hDriver);
    }
}

// Port and baud mean nothing on USB, and no device is opened here: the result says whether the
// attach callback has delivered one so far.
bool cOBXWDUDriver::Open(int32_t, int32_t) {
    return m_bAttached;
}

void cOBXWDUDriver::Close() {
    if (m_hDriver != nullptr) {
        usbhost::Uninit(m_hDriver);
        m_hDriver = nullptr;
        m_hDriverSeen = nullptr;
    }
}

uint32_t cOBXWDUDriver::DriverInit() {
    m_context.owner = this;
    if (usbhost::DriverName(kKernelDriverName) == nullptr) {
        return usbhost::kStatusDriverNameRefused;
    }
    usbhost::EventTable events;
    events.attach = &cOBXWDUDriver::OnDeviceAttach;
    events.detach = &cOBXWDUDriver::OnDeviceDetach;
    events.userData = &m_context;
    const uint32_t status = usbhost::Init(&m_hDriver, &m_matchTable, 1, &events);
    m_hDriverSeen = m_hDriver;
    return status;
}

bool cOBXWDUDriver::OnDeviceAttach(usbhost::DeviceHandle device, const usbhost::DeviceInfo* info,
                                   void* userData) {
    cOBXWDUDriver* self =
        userData != nullptr ? static_cast<NotificationContext*>(userData)->owner : nullptr;
    if (self == nullptr) {
        return false;
    }
    {
        std::lock_guard lock(self->m_identityMutex);
        self->m_info = info != nullptr ? *info : usbhost::DeviceInfo{};
    }
    self->m_hDevice = device;
    {
        std::lock_guard lock(self->m_changeMutex);
        self->m_bAttached = true;
    }
    self->m_changed.notify_all();
    self->m_attachedEvent.Set();
    return true;
}

void cOBXWDUDriver::OnDeviceDetach(usbhost::DeviceHandle, void* userData) {
    cOBXWDUDriver* self =
        userData != nullptr ? static_cast<NotificationContext*>(userData)->owner : nullptr;
    if (self == nullptr) {
        return;
    }
    // Whichever device went, the transport has none afterwards.
    {
        std::lock_guard lock(self->m_identityMutex);
        self->m_info = usbhost::DeviceInfo{};
    }
    {
        std::lock_guard lock(self->m_changeMutex);
        self->m_bAttached = false;
    }
    self->m_changed.notify_all();
    self->m_hDevice = nullptr;
    ++self->m_detachCount;
    self->m_attachedEvent.Reset();
}

bool cOBXWDUDriver::WaitWhileConnected(bool connected, uint32_t timeoutMs) {
    std::unique_lock lock(m_changeMutex);
    const uint64_t wakes = m_wakes;
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return m_bAttached.load() != connected || m_wakes != wakes; });
    return m_bAttached;
}

void cOBXWDUDriver::WakeWaiters() {
    {
        std::lock_guard lock(m_changeMutex);
        ++m_wakes;
    }
    m_changed.notify_all();
}

bool cOBXWDUDriver::Identity(KobriDeviceIdentity& identity) const {
    identity = KobriDeviceIdentity{};
    if (!m_bAttached) {
        return false;
    }
    std::lock_guard lock(m_identityMutex);
    identity.vendorId = m_info.vendorId;
    identity.productId = m_info.productId;
    std::snprintf(identity.serial, sizeof(identity.serial), "%s", m_info.serial);
    std::snprintf(identity.address, sizeof(identity.address), "%s", m_info.address);
    return true;
}

int32_t cOBXWDUDriver::Write(const uint8_t* buffer, int32_t length) {
    // Nothing written must read as a failure, or a re-send after an unplug would count as sent
    // and the engine would wait a full time-out for an answer to it.
    if (m_hDevice.load() == nullptr) {
        m_writeStatus = usbhost::kStatusNoDevice;
        TraceStatus("write", m_writeStatus);
        return 0;
    }
    if (length < 0) {
        m_writeStatus = usbhost::kStatusInvalidParameter;
        return 0;
    }
    int32_t sent = 0;
    uint32_t transferred = 0;
    int32_t chunk = std::min(length, kWriteChunk);
    int attempt = 0;
    while (attempt < kTransferAttempts) {
        const uint32_t status = usbhost::Transfer(
            m_hDevice.load(), kPipeOut, 0, const_cast<uint8_t*>(buffer + sent),
            static_cast<uint32_t>(chunk), &transferred, nullptr, kTransferTimeoutMs);
        const int32_t moved =
            static_cast<int32_t>(std::min<uint32_t>(transferred, static_cast<uint32_t>(chunk)));
        // A "success" that moves nothing of a non-empty chunk would loop for ever: it fails.
        const bool progress = status == 0 && (moved > 0 || chunk == 0);
        m_writeStatus = progress || status != 0 ? status : usbhost::kStatusIoError;
        if (progress) {
            sent += moved;
            if (sent == length) {
                return sent;
            }
            chunk = std::min(length - sent, kWriteChunk);
            attempt = 0;
            continue;
        }
        TraceStatus("write", m_writeStatus);
        usbhost::ResetPipe(m_hDevice.load(), kPipeOut);
        ++attempt;
    }
    return sent;
}

int32_t cOBXWDUDriver::Read(uint8_t* buffer, int32_t capacity) {
    if (m_hDevice.load() == nullptr) {
        m_readStatus = usbhost::kStatusNoDevice;
        return 0;
    }
    if (capacity < 0) {
        return 0;
    }
    uint32_t transferred = 0;
    for (int attempt = 0; attempt < kTransferAttempts; ++attempt) {
        const uint32_t status =
            usbhost::Transfer(m_hDevice.load(), kPipeIn, 1, buffer, static_cast<uint32_t>(capacity),
                              &transferred, nullptr, kTransferTimeoutMs);
        m_readStatus = status;
        if (status == 0) {
            break;
        }
        usbhost::ResetPipe(m_hDevice.load(), kPipeIn);
    }
    return static_cast<int32_t>(std::min<uint32_t>(transferred, static_cast<uint32_t>(capacity)));
}

int32_t cOBXWDUDriver::ReadOnce(uint8_t* buffer, int32_t capacity, uint32_t timeoutMs) {
    const usbhost::DeviceHandle device = m_hDevice.load();
    if (device == nullptr || capacity <= 0) {
        return 0;
    }
    uint32_t transferred = 0;
    usbhost::Transfer(device, kPipeIn, 1, buffer, static_cast<uint32_t>(capacity), &transferred,
                      nullptr, timeoutMs);
    return static_cast<int32_t>(std::min<uint32_t>(transferred, static_cast<uint32_t>(capacity)));
}

void cOBXWDUDriver::Reset() {
    const usbhost::DeviceHandle device = m_hDevice.load();
    if (device == nullptr) {
        return;
    }
    usbhost::ResetDevice(device, usbhost::kResetOptionReset);
    usbhost::ResetDevice(device, usbhost::kResetOptionCycle);
    // Let go of the device before the USB layer does: between its end and the detach report,
    // the receive thread would otherwise spin through reads that fail at once, and more than 20
    // of those count as re-send requests and end its reading.
    m_bAttached = false;
    m_hDevice = nullptr;
    ++m_detachCount;
    m_attachedEvent.Reset();
    usbhost::Uninit(m_hDriver);
    DriverInit();
    for (int i = 0; i < kReattachPolls && m_hDevice.load() == nullptr; ++i) {
        platform::Sleep(kReattachPollMs);
    }
    platform::Sleep(kAfterResetSleepMs);
}

}  // namespace kobri

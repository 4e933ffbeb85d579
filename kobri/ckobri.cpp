#include "kobri/ckobri.h"

#include <cstring>

#include "platform/time.h"

namespace kobri {

cKOBRI::cKOBRI(LinkEngine& link, cOBXWDUDriver& transport) : m_link(link), m_transport(transport) {
    m_link.WatchDevice(&m_transport.AttachedEvent());
    m_link.LinkStart(&m_transport);
}

bool cKOBRI::IsConnected() {
    return m_transport.IsConnected();
}

int32_t cKOBRI::SendCommand(uint16_t command, const char* argument) {
    std::memset(&m_response, 0, sizeof(m_response));
    if (m_link.Transport() == nullptr) {
        return kTransactFailed;
    }
    const int32_t result = m_link.Transact(command, argument, m_response);
    if (result != kTransactOk) {
        return result;
    }
    return (m_response.status[0] & kObxStatusCommandFailed) != 0 ? kTransactFailed : kTransactOk;
}

const char* cKOBRI::GetResponse(int32_t* length) {
    if (length != nullptr) {
        *length = static_cast<int32_t>(strnlen(m_response.data, sizeof(m_response.data)));
    }
    return m_response.data;
}

int32_t cKOBRI::WriteRaw(const uint8_t* buffer, int32_t length) {
    // Keep the receive thread from eating the raw reply before the caller reads it.
    m_link.StopReceiving();
    platform::Sleep(1);
    return m_transport.Write(buffer, length);
}

int32_t cKOBRI::ReadRaw(uint8_t* buffer, int32_t capacity) {
    if (!m_transport.HasDevice() || capacity <= 0) {
        return 0;
    }
    // After a failed exchange the receive thread may still be inside a read that takes the
    // module's reply; two reads on one pipe would also split the reply out of order.
    int32_t taken = 0;
    uint32_t remainingMs = kRawReadTimeoutMs;
    switch (m_link.TakeRawInput(buffer, capacity, kRawReadTimeoutMs, taken, remainingMs)) {
        case RawInput::Taken:
            return taken;
        case RawInput::InFlight:
            return 0;
        case RawInput::None:
            break;
    }
    return remainingMs > 0 ? m_transport.ReadOnce(buffer, capacity, remainingMs) : 0;
}

}  // namespace kobri

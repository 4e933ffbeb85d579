#pragma once

#include <cstdint>

namespace kobri {

// Byte transport under the request engine. The slot order is fixed; there is deliberately no
// virtual destructor because the transport is never deleted through this interface.
class iCOMDriver {
  public:
    virtual bool Open(int32_t port, int32_t baud) = 0;
    virtual void Close() = 0;
    virtual int32_t Write(const uint8_t* buffer, int32_t length) = 0;
    // 0 means nothing arrived within the transport's own time-out.
    virtual int32_t Read(uint8_t* buffer, int32_t capacity) = 0;
    // Status of the last Write; 0 is success. Reads keep theirs apart, so that a read ending
    // between a write and this call cannot change the write's outcome.
    virtual uint32_t GetLastStatus() = 0;
    // Recovers a device that stopped answering; may be called while another thread is in Read.
    virtual void Reset() = 0;
    virtual bool IsConnected() = 0;

  protected:
    ~iCOMDriver() = default;
};

}  // namespace kobri

#pragma once
// The link driver's interface, shared by libkobri and the programs that load it. The order of
// the five operations is a layout contract across the library boundary: never reorder, insert or
// remove one. There is deliberately no virtual destructor: the object belongs to the library.

#include <cstdint>

class iKOBRI {
  public:
    virtual bool IsConnected() = 0;
    // 0 answered; -1 no device, time-outs, or status bit 0x20 of byte 0 set; 2 gave up after
    // re-send requests; other values a USB transfer status.
    virtual int32_t SendCommand(uint16_t command, const char* argument) = 0;
    // The data text of the last response (empty after a failure). It is the start of the
    // 262-byte response record, so the six status bytes follow at offset 256.
    virtual const char* GetResponse(int32_t* length) = 0;
    virtual int32_t WriteRaw(const uint8_t* buffer, int32_t length) = 0;
    virtual int32_t ReadRaw(uint8_t* buffer, int32_t capacity) = 0;

  protected:
    ~iKOBRI() = default;
};

extern "C" {
// The library's entry: the address of its one interface object. Never free it.
iKOBRI* _ikobri_entry(void);
typedef iKOBRI* (*PFN_IKOBRI_ENTRY)(void);
}

#define KOBRI_ENTRY_NAME "_ikobri_entry"

extern "C" {
// For a program that is being stopped (a signal): the framed exchange in progress ends at once,
// however long the device keeps answering SYN, and later ones fail unsent. Raw writes still go
// out. Safe from any thread. A library without it simply cannot be stopped early.
void _ikobri_stop(void);
typedef void (*PFN_IKOBRI_STOP)(void);
}
#define KOBRI_STOP_NAME "_ikobri_stop"

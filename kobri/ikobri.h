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

// The exports are declared, not left to the linker's defaults: on Windows dllexport makes them
// the DLL's only exports, and elsewhere they are the only symbols not hidden.
#if defined(_WIN32)
#ifdef KOBRI_BUILD
#define KOBRI_API __declspec(dllexport)
#else
#define KOBRI_API __declspec(dllimport)
#endif
#else
#define KOBRI_API __attribute__((visibility("default")))
#endif

extern "C" {
// The address of the library's one interface object. Never free it.
KOBRI_API iKOBRI* _ikobri_entry(void);
typedef iKOBRI* (*PFN_IKOBRI_ENTRY)(void);
// 1 while no device is connected because the one found is in use by another program (its
// interface claimed, or its USB/IP import refused as busy); 0 otherwise. Looked up by name and
// optional, so a program still runs with a library that lacks it.
KOBRI_API int _ikobri_device_busy(void);
typedef int (*PFN_IKOBRI_DEVICE_BUSY)(void);
}

#define KOBRI_ENTRY_NAME "_ikobri_entry"
#define KOBRI_DEVICE_BUSY_NAME "_ikobri_device_busy"

// The file the programs load.
#ifdef _WIN32
#define KOBRI_LIBRARY_FILE "kobri.dll"
#else
#define KOBRI_LIBRARY_FILE "libkobri.so"
#endif

extern "C" {
// Which device the link driver talks to, for the service record. A second export, because the
// interface object's slots are a contract and cannot grow.
struct KobriDeviceIdentity {
    uint16_t vendorId;
    uint16_t productId;
    char serial[128];   // the USB serial number string, empty when the device has none
    char address[256];  // the KOBRI_USB value, or the USB bus path (usb:1-1.4)
};
// 1 with `identity` filled while a device is attached; 0 with it cleared otherwise.
KOBRI_API int32_t _ikobri_identity(KobriDeviceIdentity* identity);
typedef int32_t (*PFN_IKOBRI_IDENTITY)(KobriDeviceIdentity*);
}

#define KOBRI_IDENTITY_NAME "_ikobri_identity"

extern "C" {
// For a program that is being stopped (a signal): the framed exchange in progress ends at once,
// however long the device keeps answering SYN, and later ones fail unsent. Raw writes still go
// out. Safe from any thread. A library without it simply cannot be stopped early.
KOBRI_API void _ikobri_stop(void);
typedef void (*PFN_IKOBRI_STOP)(void);
}
#define KOBRI_STOP_NAME "_ikobri_stop"

extern "C" {
// How many times a device has gone since the library was loaded (unplugged, or reset by the
// driver). A device that is gone and back between two IsConnected calls still counts, so a
// program that remembers device state (an open pass-through) compares the count, not only the
// connection. Any thread.
KOBRI_API uint32_t _ikobri_detach_count(void);
typedef uint32_t (*PFN_IKOBRI_DETACH_COUNT)(void);
}
#define KOBRI_DETACH_COUNT_NAME "_ikobri_detach_count"

extern "C" {
// Waits up to `timeoutMs` while the connection is `connected` (1 or 0) and returns it then: a
// watcher blocks here instead of asking again and again, and hears of an attach or a detach the
// moment the USB layer reports it. _ikobri_wake_waiters ends every wait at once (a watcher that
// is being stopped). Any thread; optional, looked up by name.
KOBRI_API int32_t _ikobri_wait_connection(int32_t connected, uint32_t timeoutMs);
KOBRI_API void _ikobri_wake_waiters(void);
typedef int32_t (*PFN_IKOBRI_WAIT_CONNECTION)(int32_t, uint32_t);
typedef void (*PFN_IKOBRI_WAKE_WAITERS)(void);
}
#define KOBRI_WAIT_CONNECTION_NAME "_ikobri_wait_connection"
#define KOBRI_WAKE_WAITERS_NAME "_ikobri_wake_waiters"

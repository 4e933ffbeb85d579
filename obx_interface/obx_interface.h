#pragma once
// The device-access library of the certificate loader: plain C exports, the two the loader
// needs and whether the device is in use by another program.

#include <stdint.h>

#if defined(_WIN32)
#ifdef OBX_INTERFACE_BUILD
#define OBX_API __declspec(dllexport)
#else
#define OBX_API __declspec(dllimport)
#endif
#else
#define OBX_API __attribute__((visibility("default")))
#endif

// The file the certificate loader loads.
#ifdef _WIN32
#define OBX_INTERFACE_LIBRARY_FILE "obx_interface.dll"
#else
#define OBX_INTERFACE_LIBRARY_FILE "libobx_interface.so"
#endif

#ifdef __cplusplus
extern "C" {
#endif

// > 0: a device is attached and can take requests; 0: no usable device.
OBX_API int obx_test_connection(void);

// One request. `response` (256 bytes) receives the data text, `status` (at least 6 bytes) the
// device's status bytes. Negative: failed without a usable response. 0: the device answered;
// bit 0x20 of status[0] then says whether the command itself failed.
OBX_API int obx_request(uint16_t command, const char* argument, char* response, uint8_t* status);

// 1 while obx_test_connection is 0 because the device is in use by another program; 0
// otherwise. Optional: callers look it up by name.
OBX_API int obx_device_busy(void);

// The attached device, for the service record: its ids, USB serial number string (empty when it
// has none) and address (the KOBRI_USB value or the USB bus path), NUL-terminated.
typedef struct ObxDeviceIdentity {
    uint16_t vendor_id;
    uint16_t product_id;
    char serial[128];
    char address[256];
} ObxDeviceIdentity;

// 1 with `identity` filled while a device is attached; 0 with it cleared otherwise.
OBX_API int obx_device_identity(ObxDeviceIdentity* identity);

// Waits up to `timeout_ms` while obx_test_connection would answer `connected` (1 or 0), and
// returns its answer then; an attach or a detach ends the wait at once, and so does
// obx_wake_waiters (for a watcher being stopped). Optional: callers look them up by name.
OBX_API int obx_wait_connection(int connected, uint32_t timeout_ms);
OBX_API void obx_wake_waiters(void);

typedef int (*PFN_OBX_TEST_CONNECTION)(void);
typedef int (*PFN_OBX_WAIT_CONNECTION)(int, uint32_t);
typedef void (*PFN_OBX_WAKE_WAITERS)(void);
typedef int (*PFN_OBX_DEVICE_BUSY)(void);
typedef int (*PFN_OBX_REQUEST)(uint16_t, const char*, char*, uint8_t*);
typedef int (*PFN_OBX_DEVICE_IDENTITY)(ObxDeviceIdentity*);

#ifdef __cplusplus
}
#endif

// Negative results of obx_request.
#define OBX_ERR_NO_DEVICE (-1) /* no device, time-outs, or no link driver */
#define OBX_ERR_REJECTED (-2)  /* the device kept asking for the frame again */
#define OBX_ERR_TRANSPORT (-3) /* the request could not be written */
#define OBX_ERR_ARGUMENT (-4)  /* the argument cannot be framed; nothing sent */

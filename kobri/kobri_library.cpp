// The library's three statics, built in this order when it is loaded and torn down in reverse
// when it is unloaded: the USB transport, the request engine, the interface object. The engine's
// teardown closes the transport (which also ends a read in flight) and joins its thread, so no
// code of the library runs once unloading has finished.

#include "kobri/ckobri.h"

namespace {

using kobri::cKOBRI;
using kobri::cOBXWDUDriver;
using kobri::LinkEngine;

struct TransportStatic {
    cOBXWDUDriver driver;
    TransportStatic() { driver.DriverInit(); }
};

TransportStatic s_transport;
LinkEngine s_link;
cKOBRI s_kobri(s_link, s_transport.driver);

}  // namespace

extern "C" KOBRI_API iKOBRI* _ikobri_entry(void) {
    return &s_kobri;
}

extern "C" KOBRI_API int _ikobri_device_busy(void) {
    return s_transport.driver.DeviceBusy() ? 1 : 0;
}

extern "C" KOBRI_API int32_t _ikobri_identity(KobriDeviceIdentity* identity) {
    if (identity == nullptr) {
        return 0;
    }
    return s_transport.driver.Identity(*identity) ? 1 : 0;
}

extern "C" KOBRI_API uint32_t _ikobri_detach_count(void) {
    return s_transport.driver.DetachCount();
}

extern "C" KOBRI_API void _ikobri_stop(void) {
    s_link.RequestStop();
}

extern "C" KOBRI_API int32_t _ikobri_wait_connection(int32_t connected, uint32_t timeoutMs) {
    return s_transport.driver.WaitWhileConnected(connected != 0, timeoutMs) ? 1 : 0;
}

extern "C" KOBRI_API void _ikobri_wake_waiters(void) {
    s_transport.driver.WakeWaiters();
}

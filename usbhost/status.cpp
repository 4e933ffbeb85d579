#include "usbhost/status.h"

#include "usbhost/usbip_wire.h"

namespace usbhost {

// Returns string literals, so the caller may keep the pointer and must not free it.
const char* StatusName(Status status) {
    switch (status) {
        case kSuccess:
            return "success";
        case kStatusInvalidHandle:
            return "invalid handle";
        case kStatusInvalidParameter:
            return "invalid parameter";
        case kStatusNoDevice:
            return "no device";
        case kStatusNotInitialized:
            return "not initialised";
        case kStatusBusy:
            return "too many transfers in flight";
        case kStatusDriverNameRefused:
            return "driver name refused";
        case kStatusTimeout:
            return "time-out";
        case kStatusIoError:
            return "I/O error";
        case kStatusCancelled:
            return "cancelled";
        case kStatusOverflow:
            return "overflow";
        case kStatusProtocolError:
            return "protocol error";
        case kStatusStall:
            return "stall";
        default:
            return "unknown status";
    }
}

Status StatusFromErrno(int negativeErrno) {
    switch (-negativeErrno) {
        case 0:
            return kSuccess;
        case usbip::kErrnoPipe:
            return kStatusStall;
        case usbip::kErrnoConnReset:
        case usbip::kErrnoNoEntry:
            return kStatusCancelled;
        case usbip::kErrnoNoDevice:
        case usbip::kErrnoShutdown:
            return kStatusNoDevice;
        case usbip::kErrnoOverflow:
            return kStatusOverflow;
        case usbip::kErrnoTimedOut:
            return kStatusTimeout;
        default:
            return kStatusIoError;
    }
}

}  // namespace usbhost

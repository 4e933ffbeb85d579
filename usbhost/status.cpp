/*
 * Turns status codes into text and completion codes into statuses, with two stateless switches
 * whose defaults absorb the values they do not list.
 */
#include "usbhost/status.h"

#include <cerrno>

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

// The sign is flipped to compare with the errno constants: on Linux -32 becomes 32, EPIPE, which
// is how a stalled endpoint is reported. A positive argument matches no case and ends as an I/O
// error.
Status StatusFromErrno(int negativeErrno) {
    switch (-negativeErrno) {
        case 0:
            return kSuccess;
        case EPIPE:
            return kStatusStall;
        // The kernel completes a cancelled URB with one of these two, depending on how it was
        // unlinked.
        case ECONNRESET:
        case ENOENT:
            return kStatusCancelled;
        case ENODEV:
        case ESHUTDOWN:
            return kStatusNoDevice;
        case EOVERFLOW:
            return kStatusOverflow;
        case ETIMEDOUT:
            return kStatusTimeout;
        default:
            return kStatusIoError;
    }
}

}  // namespace usbhost

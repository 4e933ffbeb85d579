#pragma once

#include <cstdint>

namespace usbhost {

using Status = uint32_t;

// Every status the USB layer reports, in one place. 0 is success; the rest are failures.
inline constexpr Status kSuccess = 0;
inline constexpr Status kStatusInvalidHandle = 0x20000001;
inline constexpr Status kStatusInvalidParameter = 0x20000002;
inline constexpr Status kStatusNoDevice = 0x20000003;
inline constexpr Status kStatusNotInitialized = 0x20000004;
inline constexpr Status kStatusBusy = 0x20000005;
inline constexpr Status kStatusDriverNameRefused = 0x20000007;
inline constexpr Status kStatusTimeout = 0x2000000F;
inline constexpr Status kStatusIoError = 0x20000010;
inline constexpr Status kStatusCancelled = 0x20000011;
inline constexpr Status kStatusOverflow = 0x20000012;
inline constexpr Status kStatusProtocolError = 0x20000013;
inline constexpr Status kStatusStall = 0xC0000004;

// A short name for traces and messages; "unknown status" for anything not listed above.
const char* StatusName(Status status);

// The status for a USB/IP completion code (0 or a negative Linux errno, as the wire carries it).
Status StatusFromErrno(int negativeErrno);

}  // namespace usbhost

#pragma once
// One store, one device: the device a store began with is the one it ends in. A cable moved to
// the next register on the bench between the two would put the rest of one taxpayer's texts
// into another's device, so the store looks again before its last step.

#include <string>

#include "quillmount/device/device_link.h"

namespace quillmount {

// The attached device as the service record names it: its serial, or its address when it has
// none. Empty with no device (or a library that cannot tell).
std::string AttachedDeviceName(const DeviceLink& link);

// "The device changed during the store: it began in A and is now B. ...", both languages; with
// `verify` the same for a verification.
std::u16string DeviceChangedText(const std::string& before, const std::string& after,
                                 bool verify = false);

// The status line after a good Save: "Stored and verified in the device DEVSIM0002.", without
// the name when the device gave none.
std::u16string StoredAndVerifiedText(const std::string& device);

}  // namespace quillmount

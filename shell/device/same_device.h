#pragma once
// One operation, one device: the name a device goes by, and whether another one answers now.
// Both programs' bindings and their operations take the rule from here.

#include <string>

namespace shell {

// An identity's name as the service record keeps it: its serial, or its address when it has
// none. `Identity` is either library's identity record (char arrays `serial` and `address`).
template <class Identity>
std::string DeviceNameOf(Identity& identity) {
    identity.serial[sizeof(identity.serial) - 1] = '\0';
    identity.address[sizeof(identity.address) - 1] = '\0';
    return identity.serial[0] != '\0' ? identity.serial : identity.address;
}

// True when a device other than the one an operation began with answers now. No name at either
// end is no change: a device gone fails the next step by itself.
inline bool AnotherDevice(const std::string& start, const std::string& now) {
    return !now.empty() && !start.empty() && now != start;
}

}  // namespace shell

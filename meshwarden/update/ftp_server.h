#pragma once
// The update panel's host field: an IPv4 address and an optional ":" port.

#include <string>
#include <string_view>

namespace meshwarden {

// The host field split into address and port. False when the address is neither empty,
// "0.0.0.0", nor an IPv4 address other than 0 and 255.255.255.255; an empty address becomes
// "0.0.0.0".
bool ParseFtpServer(std::string_view hostField, std::string& address, int& port);

}  // namespace meshwarden

#pragma once
// The FTP server's host field, "address[:port]", as the update panel and meshwarden-cli's --host
// read it: one rule, in a lenient and an exact reading.

#include <string>
#include <string_view>

namespace meshwarden {

enum class FtpHostProblem {
    None,
    Address,  // not an address the module can use
    Port,     // a port given that is not 1 to 65535 (the exact reading only)
};

// The host field split into address and port. The address must be empty, "0.0.0.0", or an IPv4
// address other than 0 and 255.255.255.255; an empty address becomes "0.0.0.0".
//
// The lenient reading (the panel) takes every form inet_addr reads and a bad or missing port as
// 21. The exact reading (a command line, where nothing may be guessed: the module is given the
// address as it stands and cannot look a name up) takes only a dotted decimal a.b.c.d without
// leading zeros, never an empty one, and refuses a port it would not use.
FtpHostProblem ReadFtpServer(std::string_view hostField, bool exact, std::string& address,
                             int& port);

// The lenient reading; false when the address is refused.
bool ParseFtpServer(std::string_view hostField, std::string& address, int& port);

}  // namespace meshwarden

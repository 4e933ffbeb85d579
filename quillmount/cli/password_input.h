#pragma once
// The client file's password for the command line: from QUILLMOUNT_PASSWORD when set, else one
// line of standard input (without echo on a terminal). Never from the command line, where other
// users can read it.

#include <cstddef>
#include <string>

namespace quillmount_cli {

inline constexpr const char* kPasswordVariable = "QUILLMOUNT_PASSWORD";
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// A password kept in UTF-16, as the loader's dialog hands it over; wiped on the way out.
struct Password {
    std::u16string text;
    ~Password();
};

// False when the input is not UTF-8 or longer than kMaxPasswordBytes, or when Ctrl+C or SIGTERM
// came while it was read (shell::Interrupted tells).
bool GetPassword(Password& password);

}  // namespace quillmount_cli

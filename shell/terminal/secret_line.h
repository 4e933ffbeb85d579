#pragma once
// The one way both command lines read a secret: a line of input, without echo on a terminal,
// that Ctrl+C, SIGTERM or SIGHUP ends with the echo given back.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace shell {

enum class SecretLine {
    Read,         // a line, possibly empty
    End,          // the input ended before any byte
    TooLong,      // more than the bytes allowed before the line's end; nothing is kept
    Interrupted,  // a signal ended the read (Interrupted tells); nothing is kept
};

// One line of `in`, read a byte at a time from its descriptor so no stdio buffer keeps a copy.
// On a terminal the echo goes off before `prompt` shows on `err`, and comes back, with a line
// break, however the read ends. A CR before the LF is dropped.
SecretLine ReadSecretLine(std::FILE* in, std::FILE* err, std::string_view prompt,
                          std::size_t maxBytes, std::string& line);

// A secret as both command lines take one: `fromEnvironment`, the value of the program's
// environment variable for it, when that is set (not null); else ReadSecretLine. Either way at
// most `maxBytes`.
SecretLine TakeSecret(const char* fromEnvironment, std::FILE* in, std::FILE* err,
                      std::string_view prompt, std::size_t maxBytes, std::string& secret);

// Overwrites the text in place, so a secret is gone before its memory is given back.
void WipeSecret(std::string& text);

}  // namespace shell

#pragma once
// The one line-ending form in which certificate and key texts are uploaded and fingerprinted.

#include <cstddef>
#include <string>

namespace quillmount {

// Replaces `output` with `bytes` (up to `length` or an earlier NUL) trimmed of blanks, CR, LF and
// tab at both ends; unless the text already holds a CR LF, empty lines are dropped and every line
// ends in CR LF, the last one included. Null bytes or a length below 1 give an empty output.
void PemToText(const char* bytes, std::ptrdiff_t length, std::string& output);

}  // namespace quillmount

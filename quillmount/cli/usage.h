#pragma once
// quillmount-cli's wrong-usage answers: one line that says what is wrong and a pointer to
// --help, in the language of --language.

#include <string>
#include <string_view>

#include "shell/text/language.h"

namespace quillmount_cli {

// Prints "quillmount-cli: PROBLEM" and the line that points at --help to standard error;
// returns the wrong-usage exit status.
int UsageError(const std::string& problem);

// The problem's text in the current language, with each "%s" replaced by the next of `args`.
std::string UsageText(const shell::MessagePair& text,
                      std::initializer_list<std::string_view> args = {});

// The exit when GetPassword failed: a signal's status when one ended the read, else UsageError
// for a password that cannot be used (not UTF-8, or too long).
int PasswordFailureExit();

}  // namespace quillmount_cli

#pragma once
// The command line's own texts, in both languages; the loader's messages come from its table.

#include <cstddef>
#include <string>

#include "shell/language.h"

namespace quillmount_cli {

enum class CliText : std::size_t {
    VerifiedInDevice,
    ClientCertificate,
    ClientKey,
    RootCertificate,
    Url,
    Oib,
    NothingStored,
    LinesSent,  // followed by the lines sent, LinesOf and the lines in all
    LinesOf,
    YesNo,
    AnsweredYes,
    NoTerminal,
    PasswordPrompt,
    Count
};

shell::MessagePair CliTextOf(CliText text);

// The text in the current language, as UTF-8.
std::string Say(CliText text);

// The label followed by blanks up to a common column, counted in characters, not bytes.
std::string Label(CliText text);

// Whether a typed answer means yes: y or yes, or the Croatian d or da, in either case.
bool IsYes(std::string answer);

}  // namespace quillmount_cli

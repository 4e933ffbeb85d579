#pragma once
// The command line's own texts, in both languages; the loader's messages come from its table.

#include <cstddef>
#include <string>

#include "shell/text/language.h"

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
    // status: a slot whose check request failed
    NoCheckRecord,
    // store: a signal during the load
    FinishingLoad,
    LoadNotVerified,
    // check and verify: field labels
    Subject,
    Issuer,
    Serial,
    ValidFrom,
    ValidUntil,
    Ca,
    Md5OfCertificate,
    Md5OfKey,
    DeviceSide,
    FilesSide,
    // store: the certificate warnings' question
    AnsweredIgnoreWarnings,
    NoTerminalForWarnings,
    // the password given cannot be used; %s is the longest allowed, in bytes
    PasswordUnusable,
    // after "Device not connected or busy !": what to look at
    NotConnectedHint,
    Count
};

shell::MessagePair CliTextOf(CliText text);

// The text in the current language, as UTF-8.
std::string Say(CliText text);

// The label followed by blanks up to a common column, counted in characters, not bytes.
std::string Label(CliText text);

// The label padded with blanks to a common column for the certificate details: one past the
// longest detail label of the language, at column 14 or later.
std::string DetailLabel(CliText text);

// Whether a typed answer means yes: y or yes, or the Croatian d or da, in either case.
bool IsYes(std::string answer);

}  // namespace quillmount_cli

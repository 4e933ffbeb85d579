#pragma once
// The network values save, test and update take from the command line, refused or taken the
// same way by all three.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace meshwarden {

// --ssid as save, test and update take it: without blanks at either end, UTF-8 of at most 128
// characters, no control character. Nothing, with `problem` said in the current language, when
// it cannot be used.
std::optional<std::string> CheckSsid(std::string_view typed, std::string& problem);

// What standard input or a variable may give for a secret; a longer one is refused unread.
inline constexpr std::size_t kMaxSecretBytes = 1024;

// The network's passphrase: `fromEnvironment` (MESHWARDEN_PASSPHRASE) when set, else one line
// of `in`; the end of the input is an empty passphrase, that of an open network. It must be
// UTF-8 of at most 64 characters, as the dialog's field and the module take it. kExitOk when
// taken, else the exit to end with, said on `err`.
int TakePassphrase(const char* fromEnvironment, std::FILE* in, std::FILE* err,
                   std::string_view prompt, std::string& passphrase);

// Refuses an SSID or passphrase the module cannot be sent (kExitUsage, said on `err`); kExitOk
// when they may go.
int RefuseUnsendable(std::FILE* err, std::string_view ssid, std::string_view passphrase);
// Warns on `err` of a "$" in either, which the module reads as a blank.
void WarnOfDollars(std::FILE* err, std::string_view ssid, std::string_view passphrase);

}  // namespace meshwarden

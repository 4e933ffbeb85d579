#pragma once
// The loader's own second lines, in both languages: what a failure means for the device or for
// the file, shown under the message the technician knows, and the status line after a good Save.
// They are kept apart from the known messages, whose table stays as the manuals quote it.

#include <cstddef>
#include <string>

#include "shell/text/language.h"

namespace quillmount {

enum class DetailMessage : std::size_t {
    PartialLoad,
    StoredAndVerified,
    // Why a URL was refused.
    UrlNotHttps,
    UrlHasBlank,
    UrlTooLong,
    UrlCodePage,
    UrlHasControl,
    // Why the client or root file could not be read.
    WrongPassword,
    NotPkcs12,
    PemNotPkcs12,
    NoClientKey,
    NoMatchingCertificate,
    RootNotCertificate,
    Count
};

shell::MessagePair DetailOf(DetailMessage message);

// The message's text with the detail on a line under it, in the current language.
std::u16string WithDetail(const shell::MessagePair& message, const shell::MessagePair& detail);

}  // namespace quillmount

#pragma once
// The certificate loader's message pairs, named by position.

#include <cstddef>

#include "shell/language.h"

namespace quillmount {

enum class LoaderMessage : std::size_t {
    OpenClientFailed,
    ParseClientFailed,
    ExtractClientFailed,
    MissingClientAttributes,
    OpenRootFailed,
    ParseRootFailed,
    ExtractRootFailed,
    Count
};

const shell::MessagePair& MessageOf(LoaderMessage message);

}  // namespace quillmount

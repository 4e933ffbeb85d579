#pragma once

#include <optional>
#include <string>

namespace quillmount_cli {

struct StoreOptions {
    std::string client;
    std::string root;
    std::string oib;  // the digits, as the OIB field takes them
    std::optional<std::string> url;
    std::optional<std::string> mode;  // "production" or "test"
    bool yes = false;
    bool ignoreWarnings = false;
};

// quillmount-cli store: checks the inputs and reads the files before it waits for the device,
// then stores as Save does, reads everything back and prints the verified MD5s.
int RunStore(const StoreOptions& options);

}  // namespace quillmount_cli

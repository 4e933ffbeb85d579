#pragma once
// `meshwarden-cli update`'s options: its entry of the command table and the values checked
// into UpdateOptions.

#include <optional>
#include <string>
#include <vector>

#include "shell/terminal/command_table.h"

namespace meshwarden {

struct UpdateOptions {
    std::string ssid;     // as TakeSsid gives it
    std::string profile;  // "", "default" or "custom"
    std::optional<std::string> host;
    std::optional<std::string> user;
    std::optional<std::string> file;
    std::optional<std::string> dir;
    std::optional<int> timeout;
    bool ftpPasswordFromStdin = false;
};

// The table's entry of update, without its function.
shell::Command UpdateEntry();

// The values of a read line checked as the panel's fields would take them; false with `error`
// set (in the current language) on wrong usage.
bool UpdateOptionsFrom(const shell::CommandLine& line, UpdateOptions& options, std::string& error);

// `args` after "update", read by the command table as the program reads them.
bool ParseUpdateOptions(const std::vector<std::string>& args, UpdateOptions& options,
                        std::string& error);

}  // namespace meshwarden

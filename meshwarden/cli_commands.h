#pragma once
// The commands of meshwarden-cli, each a short run of the dialog's own operations. Each binds
// the link driver, waits for the device and closes the pass-through on the way out.

#include <cstdio>
#include <string>

namespace meshwarden {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The device's connection text, then "Version: <tag>" and "Type: <name>|unknown".
int CliStatus(std::FILE* out);
// The console command of the dialog's command mode; the reply lines to `out`.
int CliConsole(const std::string& text, std::FILE* out);

}  // namespace meshwarden

#pragma once
// The commands of meshwarden-cli, each one operation of the dialog on its own logic classes.
// Each binds the link driver, waits for the device and closes the pass-through on the way out.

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
// Scan: the list lines to `out`.
int CliScan(std::FILE* out);

// The "Selected Network" fields as the dialog would hold them. `auth` plays label 1030: a word
// containing WEP sends the key derived from the passphrase.
struct NetworkFields {
    std::string ssid;
    std::string auth;
    std::string passphrase;
};
int CliSave(const NetworkFields& fields);
int CliTest(const NetworkFields& fields);

}  // namespace meshwarden

#pragma once
// meshwarden/cli/: meshwarden-cli. The command table and main() (cli_main), the commands (this
// file, network_commands, update_command with its options in update_options), the one session
// shape they share (cli_session), the terminal's WifiUi (console_ui), the network values taken
// alike by save, test and update (network_input) and the --json results (cli_json).
//
// The commands of meshwarden-cli, each one operation of the dialog on its own logic classes.
// Each binds the link driver, waits for the device and closes the pass-through on the way out.

#include <cstdio>
#include <string>
#include <vector>

#include "shell/terminal/command_table.h"
#include "shell/text/language.h"

namespace meshwarden {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// "meshwarden-cli: PROBLEM" and the line that points at --help, on `err`; returns kExitUsage.
int CliUsage(const std::string& problem, std::FILE* err = stderr);

// After "meshwarden-cli: " when the SSID or the passphrase holds a "$".
inline constexpr shell::MessagePair kDollarWarning = {
    u"warning: the module reads \"$\" as a blank; a \"$\" in the SSID or passphrase reaches it "
    u"as a blank",
    u"upozorenje: modul čita \"$\" kao razmak; \"$\" u SSID-u ili lozinci stiže do njega kao "
    u"razmak"};
// The custom profile has no stored FTP password: which one the update uses instead.
inline constexpr shell::MessagePair kModulePasswordUsed = {
    u"No FTP password is stored for the custom profile: the module's own password is used.",
    u"Za prilagođeni profil nije spremljena FTP lozinka: koristi se vlastita lozinka modula."};
inline constexpr shell::MessagePair kShippedPasswordUsed = {
    u"No FTP password is stored for the custom profile: the profile's shipped default password "
    u"is used.",
    u"Za prilagođeni profil nije spremljena FTP lozinka: koristi se isporučena zadana lozinka "
    u"profila."};

// The device's connection text, then "Version: <tag>" and "Type: <name>|unknown"; with `json`
// the same facts as one JSON document.
int CliStatus(std::FILE* out, bool json = false);
// The console command of the dialog's command mode; the reply lines to `out`. A reply that is a
// module error ("ERR", "FAILED") fails.
int CliConsole(const std::string& text, std::FILE* out);
// Scan: the list lines to `out`; with `json` the networks' columns as one JSON document.
int CliScan(std::FILE* out, bool json = false);

// The "Selected Network" fields as the dialog would hold them. `auth` plays label 1030: a word
// containing WEP sends the key derived from the passphrase.
struct NetworkFields {
    std::string ssid;
    std::string auth;
    std::string passphrase;
};
// Each says on `out` what it achieved, in the chosen language.
int CliSave(const NetworkFields& fields, std::FILE* out = stdout);
int CliTest(const NetworkFields& fields, std::FILE* out = stdout);
// save (with --test: then test) or test, from the line the command table read.
int CliNetworkCommand(const shell::CommandLine& line, bool save);

// Save, then (when it was stored) the connection test in the same pass-through; both results
// are printed. Fails when either fails.
int CliSaveAndTest(const NetworkFields& fields, std::FILE* out = stdout);

}  // namespace meshwarden

// meshwarden-cli: the WiFi configurator from a terminal, on the dialog's logic classes. Its
// commands are the rows of the table below.
// Exit 0 success, 1 failure, 2 wrong usage, 130/143/129 when SIGINT/SIGTERM/SIGHUP ended it.
// Direct mode is closed ("QUITTT") on the way out, as the dialog's Exit does, whichever
// way the program ends. The passphrase never comes from the command line.

#include <cstdio>
#include <string>

#include "meshwarden/cli/cli_commands.h"
#include "meshwarden/cli/update_command.h"
#include "meshwarden/device/link_channel.h"
#include "meshwarden/messages.h"
#include "meshwarden/module/module_reply.h"
#include "meshwarden/module/service_record_rows.h"
#include "record/history_entry.h"
#include "record/shared/shared_record.h"
#include "record/shared/sync_command.h"
#include "shell/device/device_entries.h"
#include "shell/interrupt/interrupt.h"
#include "shell/terminal/command_table.h"
#include "shell/text/encoding.h"

namespace {

constexpr const char* kVersion = MESHWARDEN_CLI_VERSION;

constexpr shell::MessagePair kNotes = {
    u"--auth is the network's security word as scan prints it (Open, WEP, WPAv1, WPA2PSK,\n"
    u"MIXED); with WEP the key derived from the passphrase is sent. The passphrase is read from\n"
    u"the environment variable MESHWARDEN_PASSPHRASE, else from standard input (one line; empty\n"
    u"for none). A \"$\" in the SSID or passphrase reaches the module as a blank (a warning says\n"
    u"so). What the module sends is printed with control bytes, bytes that are not UTF-8 and\n"
    u"the backslash as \\xNN. --json keys are in meshwarden-cli(1). The device is reached\n"
    u"through libkobri.so beside this program (KOBRI_USB selects a USB/IP device, e.g.\n"
    u"usbip://127.0.0.1:3240/1-1).\n",
    u"--auth je sigurnosna riječ mreže kako je scan ispisuje (Open, WEP, WPAv1, WPA2PSK,\n"
    u"MIXED); uz WEP šalje se ključ izveden iz lozinke. Lozinka se čita iz varijable okoline\n"
    u"MESHWARDEN_PASSPHRASE, inače sa standardnog ulaza (jedan redak; prazan ako je nema).\n"
    u"\"$\" u SSID-u ili lozinci stiže do modula kao razmak (upozorenje to kaže). Što modul\n"
    u"pošalje ispisuje se s kontrolnim bajtovima, bajtovima koji nisu UTF-8 i obrnutom kosom\n"
    u"crtom kao \\xNN. Ključevi za --json su u meshwarden-cli(1). Uređaju se pristupa preko\n"
    u"libkobri.so uz ovaj program (KOBRI_USB bira USB/IP uređaj, npr.\n"
    u"usbip://127.0.0.1:3240/1-1).\n"};

constexpr shell::CommandOption kSsid = {
    "--ssid", {u"SSID", u"SSID"}, {u"the network's name", u"ime mreže"}, true};
constexpr shell::CommandOption kAuth = {
    "--auth",
    {u"WORD", u"RIJEČ"},
    {u"the security word as scan prints it", u"sigurnosna riječ kako je scan ispisuje"}};

shell::Program Table() {
    shell::Program program;
    program.name = "meshwarden-cli";
    program.version = kVersion;
    program.notes = kNotes;
    program.beforeRun = [](const shell::Command&) {
        // A signal only sets a flag: the operation stops at its next read, closes the
        // direct mode on its way out, and the exit code then says which signal ended it. The
        // commands that talk to the device start the watchdog themselves (cli_signals.h).
        shell::InstallInterruptHandlers();
    };
    program.commands.push_back({
        .name = "status",
        .summary = {u"the device's connection, the module's version tag and type",
                    u"veza uređaja, oznaka inačice i vrsta modula"},
        .example = {u"status --json", u"status --json"},
        .outputs = shell::kJsonOutput,
        .run =
            [](const shell::CommandLine& line) {
                return meshwarden::CliStatus(stdout, line.Json());
            },
    });
    program.commands.push_back({
        .name = "console",
        .summary = {u"sends TEXT to the module as the dialog's command box does",
                    u"šalje TEKST modulu kao okvir za naredbe dijaloga"},
        .example = {u"console ver", u"console ver"},
        .positional = {u"TEXT", u"TEKST"},
        .run =
            [](const shell::CommandLine& line) {
                return meshwarden::CliConsole(line.Positional(), stdout);
            },
    });
    program.commands.push_back({
        .name = "scan",
        .summary = {u"prints the networks the module finds", u"ispisuje mreže koje modul nađe"},
        .example = {u"scan --json", u"scan --json"},
        .outputs = shell::kJsonOutput,
        .run =
            [](const shell::CommandLine& line) { return meshwarden::CliScan(stdout, line.Json()); },
    });
    program.commands.push_back({
        .name = "save",
        .summary = {u"stores the network in the module", u"sprema mrežu u modul"},
        .example = {u"save --ssid Workshop --auth WPA2PSK --test",
                    u"save --ssid Radiona --auth WPA2PSK --test"},
        .options = {kSsid,
                    kAuth,
                    {"--test",
                     {},
                     {u"then joins it, pings and leaves in the same pass-through",
                      u"zatim se spaja, šalje ping i odlazi u istom prolazu"}}},
        .run =
            [](const shell::CommandLine& line) {
                return meshwarden::CliNetworkCommand(line, true);
            },
    });
    program.commands.push_back({
        .name = "test",
        .summary = {u"joins the network, pings and leaves",
                    u"spaja se na mrežu, šalje ping i odlazi"},
        .example = {u"test --ssid Workshop", u"test --ssid Radiona"},
        .options = {kSsid, kAuth},
        .run =
            [](const shell::CommandLine& line) {
                return meshwarden::CliNetworkCommand(line, false);
            },
    });
    shell::Command update = meshwarden::UpdateEntry();
    update.run = [](const shell::CommandLine& line) {
        meshwarden::UpdateOptions options;
        std::string error;
        if (!meshwarden::UpdateOptionsFrom(line, options, error)) {
            return meshwarden::CliUsage(error);
        }
        return meshwarden::CliUpdate(options);
    };
    program.commands.push_back(std::move(update));
    program.commands.push_back(shell::DevicesEntry());
    record::HistoryCommand history{
        meshwarden::kProgramDialog, false,
        [](const std::string& problem) { return meshwarden::CliUsage(problem); }};
    record::shared::OfferShared(history);
    program.commands.push_back(record::HistoryEntry(history));
    program.commands.push_back(record::shared::SyncEntry(meshwarden::kProgramCli));
    // Nothing reaches a device the technician has not named while several are attached.
    shell::AddDeviceChoice(program, {"status", "console", "scan", "save", "test", "update"});
    return program;
}

}  // namespace

int main(int argc, char** argv) {
    const int code = shell::RunProgram(Table(), argc, argv);
    return shell::Interrupted() ? shell::InterruptExitCode() : code;
}

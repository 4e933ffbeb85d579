// meshwarden-cli: the WiFi configurator from a terminal, on the dialog's logic classes.
// Exit 0 success, 1 failure, 2 wrong usage, 130/143/129 when SIGINT/SIGTERM/SIGHUP ended it.
// The pass-through is closed ("QUITTT") on the way out, as the dialog's Exit does, whichever
// way the program ends. The passphrase never comes from the command line.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "meshwarden/cli_commands.h"
#include "meshwarden/update_command.h"
#include "shell/interrupt.h"
#include "shell/language.h"
#include "shell/text_convert.h"

namespace {

const char kUsage[] =
    "usage: meshwarden-cli [--lang en|hr] COMMAND\n"
    "  status                          device connection, module version tag and type\n"
    "  console TEXT                    send TEXT to the module as the dialog's command box does\n"
    "                                  (a typed \\r at the end sends CR, a typed \\0 no line\n"
    "                                  end) and print the reply lines\n"
    "  scan                            print the networks the module finds\n"
    "  save --ssid SSID [--auth WORD]  store the network in the module\n"
    "  test --ssid SSID [--auth WORD]  join the network, ping, leave\n"
    "--auth is the network's security word as scan prints it (Open, WEP, WPA2PSK, ...); with\n"
    "WEP the key derived from the passphrase is sent. The passphrase is read from the\n"
    "environment variable MESHWARDEN_PASSPHRASE, else from standard input (one line; empty for\n"
    "none). A \"$\" in the SSID or passphrase reaches the module as a blank.\n"
    "  update --ssid SSID [...]        update the module's firmware over FTP (update --help)\n"
    "The device is reached through libkobri.so beside this program (KOBRI_USB selects a USB/IP\n"
    "device, e.g. usbip://127.0.0.1:3240/1-1).\n";

// Both limits count UTF-16 units, as FieldLength returns them, not bytes.
constexpr std::size_t kMaxSsid = 128;
constexpr std::size_t kMaxPassphrase = 64;

int Usage(const std::string& problem) {
    // The problem comes first, then the full help, both on standard error so that standard output
    // stays free for results.
    std::fprintf(stderr, "meshwarden-cli: %s\n%s", problem.c_str(), kUsage);
    return meshwarden::kExitUsage;
}

// One line from standard input, without echo when it is a terminal.
std::string ReadPassphrase() {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fputs("Passphrase: ", stderr);
        // The settings are saved before echo is cleared in a copy, so that the exact earlier state
        // can be put back after the read.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // At the end of input the line stays empty, which the command takes as no passphrase.
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    // getline removes the newline but leaves the carriage return of a CRLF line.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The UTF-16 length the dialog's field limits count in; -1 for text that is not UTF-8.
long FieldLength(const std::string& text) {
    const std::u16string wide = shell::MbyteToWide(text);
    // Empty text is valid and gives 0; text that converts to nothing although it has bytes gives
    // -1. A character outside the basic plane takes two UTF-16 units and counts as 2.
    return wide.empty() && !text.empty() ? -1 : long(wide.size());
}

// Serves both save and test, which take the same options. The arguments are checked before a
// passphrase is asked for, and the device is reached only once everything has passed.
int NetworkCommand(const std::string& command, const std::vector<std::string>& args) {
    meshwarden::NetworkFields fields;
    bool haveSsid = false;
    // args[0] is the command, so the pairs start at 1. With "save --ssid Home --auth" there are 4
    // entries; at i = 3 the value would be entry 4, and --auth is reported as lacking one.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return Usage(args[i] + " needs a value");
        }
        if (args[i] == "--ssid") {
            fields.ssid = args[i + 1];
            // Kept apart from the text, so that an SSID given as empty differs from one not given.
            haveSsid = true;
        } else if (args[i] == "--auth") {
            fields.auth = args[i + 1];
        } else {
            return Usage("unknown option " + args[i]);
        }
    }
    if (!haveSsid) {
        return Usage(command + " needs --ssid");
    }
    const long ssidLength = FieldLength(fields.ssid);
    // The sign is tested first because the cast would turn -1 into a huge number, which would pass
    // for a length.
    if (ssidLength < 0 || std::size_t(ssidLength) > kMaxSsid) {
        return Usage("the SSID must be UTF-8 of at most 128 characters");
    }
    const char* fromEnvironment = std::getenv("MESHWARDEN_PASSPHRASE");
    // A variable that is set but empty is used as it is; the prompt appears only when it is not
    // set at all.
    fields.passphrase = fromEnvironment != nullptr ? fromEnvironment : ReadPassphrase();
    const long phraseLength = FieldLength(fields.passphrase);
    if (phraseLength < 0 || std::size_t(phraseLength) > kMaxPassphrase) {
        return Usage("the passphrase must be UTF-8 of at most 64 characters");
    }
    // Run lets only "save" and "test" through to here, so anything that is not "save" is a test.
    return command == "save" ? meshwarden::CliSave(fields) : meshwarden::CliTest(fields);
}

// Picks the command and returns its exit code. Forms with a fixed number of arguments are matched
// on the count as well, so a surplus argument ends in the usage text at the bottom.
int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Accepted only in front of the command. A lone "--lang" does not match and is later refused
    // as an unknown command.
    if (args.size() >= 2 && args[0] == "--lang") {
        if (args[1] != "en" && args[1] != "hr") {
            return Usage("--lang takes en or hr");
        }
        g_wLanguage = args[1] == "hr" ? shell::kLanguageCroatian : shell::kLanguageEnglish;
        // Removes the option and its value, so that "--lang hr status" leaves "status" as args[0]
        // for the code below.
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        return Usage("no command");
    }
    // A reference into args, valid because the vector is not changed after this point.
    const std::string& command = args[0];
    if (command == "status" && args.size() == 1) {
        return meshwarden::CliStatus(stdout);
    }
    if (command == "console" && args.size() == 2) {
        return meshwarden::CliConsole(args[1], stdout);
    }
    if (command == "update") {
        // Help is recognised only as the sole argument and goes to standard output with exit code
        // 0, unlike the same text after an error.
        if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
            std::fputs(meshwarden::kUpdateUsage, stdout);
            return 0;
        }
        meshwarden::UpdateOptions options;
        std::string error;
        // The parser gets only what follows the word "update".
        if (!meshwarden::ParseUpdateOptions({args.begin() + 1, args.end()}, options, error)) {
            std::fprintf(stderr, "meshwarden-cli update: %s\n%s", error.c_str(),
                         meshwarden::kUpdateUsage);
            return meshwarden::kExitUsage;
        }
        return meshwarden::CliUpdate(options);
    }
    if (command == "scan" && args.size() == 1) {
        return meshwarden::CliScan(stdout);
    }
    // No count is tested here, since NetworkCommand checks its own option pairs.
    if (command == "save" || command == "test") {
        return NetworkCommand(command, args);
    }
    return Usage("unknown command or wrong arguments: " + command);
}

}  // namespace

int main(int argc, char** argv) {
    // A signal only sets a flag: the operation stops at its next read, closes the pass-through
    // on its way out, and the exit code then says which signal ended it.
    shell::InstallInterruptHandlers();
    // The session and link objects live inside this call, so their cleanup is finished before the
    // signal is looked at.
    const int code = Run(argc, argv);
    // The signal's code replaces even a success code, so a caller can see that the run was
    // interrupted.
    return shell::Interrupted() ? shell::InterruptExitCode() : code;
}

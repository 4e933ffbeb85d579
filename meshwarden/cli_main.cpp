// meshwarden-cli: the WiFi configurator from a terminal, on the dialog's logic classes.
//   meshwarden-cli [--lang en|hr] status
//   meshwarden-cli [--lang en|hr] console 'TEXT'
// Exit 0 success, 1 failure, 2 wrong usage. The pass-through is closed ("QUITTT") on the way
// out, as the dialog's Exit does.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "meshwarden/cli_commands.h"
#include "meshwarden/update_command.h"
#include "shell/language.h"

namespace {

const char kUsage[] =
    "usage: meshwarden-cli [--lang en|hr] COMMAND\n"
    "  status              device connection, module version tag and type\n"
    "  console TEXT        send TEXT to the module as the dialog's command box does (a typed\n"
    "                      \\r at the end sends CR, a typed \\0 no line end) and print the reply\n"
    "  update --ssid SSID [...]  update the module's firmware over FTP (update --help)\n"
    "The device is reached through libkobri.so beside this program (KOBRI_USB selects a USB/IP\n"
    "device, e.g. usbip://127.0.0.1:3240/1-1).\n";

int Usage(const char* problem) {
    if (problem != nullptr) {
        std::fprintf(stderr, "meshwarden-cli: %s\n", problem);
    }
    std::fputs(kUsage, stderr);
    return meshwarden::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--lang") {
        if (args[1] != "en" && args[1] != "hr") {
            return Usage("--lang takes en or hr");
        }
        g_wLanguage = args[1] == "hr" ? shell::kLanguageCroatian : shell::kLanguageEnglish;
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        return Usage("no command");
    }
    const std::string& command = args[0];
    if (command == "status" && args.size() == 1) {
        return meshwarden::CliStatus(stdout);
    }
    if (command == "console" && args.size() == 2) {
        return meshwarden::CliConsole(args[1], stdout);
    }
    if (command == "update") {
        if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
            std::fputs(meshwarden::kUpdateUsage, stdout);
            return 0;
        }
        meshwarden::UpdateOptions options;
        std::string error;
        if (!meshwarden::ParseUpdateOptions({args.begin() + 1, args.end()}, options, error)) {
            std::fprintf(stderr, "meshwarden-cli update: %s\n%s", error.c_str(),
                         meshwarden::kUpdateUsage);
            return meshwarden::kExitUsage;
        }
        return meshwarden::CliUpdate(options);
    }
    return Usage(("unknown command or wrong arguments: " + command).c_str());
}

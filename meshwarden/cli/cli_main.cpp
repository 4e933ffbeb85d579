// meshwarden-cli: the WiFi configurator from a terminal, on the dialog's logic classes.
// Exit 0 success, 1 failure, 2 wrong usage, 130/143/129 when SIGINT/SIGTERM/SIGHUP ended it.
// The pass-through is closed ("QUITTT") on the way out, as the dialog's Exit does, whichever
// way the program ends. The passphrase never comes from the command line.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "meshwarden/cli/cli_commands.h"
#include "meshwarden/cli/network_input.h"
#include "meshwarden/cli/update_command.h"
#include "meshwarden/messages.h"
#include "meshwarden/module/link_channel.h"
#include "meshwarden/module/module_reply.h"
#include "shell/interrupt/interrupt.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"
#include "shell/text/trim.h"

namespace {

const char kUsage[] =
    "usage: meshwarden-cli [--language en|hr] COMMAND [--language en|hr]\n"
    "  status [--json]                 device connection, module version tag and type\n"
    "  console TEXT                    send TEXT to the module as the dialog's command box does\n"
    "                                  (a typed \\r at the end sends CR, a typed \\0 no line\n"
    "                                  end) and print the reply lines\n"
    "  scan [--json]                   print the networks the module finds\n"
    "  save --ssid SSID [--auth WORD] [--test]\n"
    "                                  store the network in the module; with --test then join\n"
    "                                  it, ping and leave in the same pass-through\n"
    "  test --ssid SSID [--auth WORD]  join the network, ping, leave\n"
    "--auth is the network's security word as scan prints it (Open, WEP, WPAv1, WPA2PSK,\n"
    "MIXED); with WEP the key derived from the passphrase is sent. The passphrase is read from\n"
    "the environment variable MESHWARDEN_PASSPHRASE, else from standard input (one line; empty\n"
    "for none). A \"$\" in the SSID or passphrase reaches the module as a blank (a warning says\n"
    "so). What the module sends is printed with control bytes, bytes that are not UTF-8 and\n"
    "the backslash as \\xNN.\n"
    "  --version, -V                   print the program's version\n"
    "  update --ssid SSID [...]        update the module's firmware over FTP (update --help)\n"
    "  history [--json|--csv] [--oib OIB] [--device ID] [--since DATE]\n"
    "                                  the service record's rows of Save, Test and update,\n"
    "                                  newest first\n"
    "--language (or --lang) picks English or Croatian messages. --json prints one JSON\n"
    "document (keys in meshwarden-cli(1)). The device is reached through libkobri.so beside\n"
    "this program (KOBRI_USB selects a USB/IP device, e.g. usbip://127.0.0.1:3240/1-1).\n";

constexpr const char* kVersion = MESHWARDEN_CLI_VERSION;
constexpr std::size_t kMaxSsid = 128;

// The security words scan prints, as --auth takes them.
constexpr const char* kAuthWords[] = {"Open", "WEP", "WPAv1", "WPA2PSK", "MIXED"};

// The word as scan prints it, whatever its case; empty when it is none of them.
std::string KnownAuthWord(const std::string& word) {
    for (const char* known : kAuthWords) {
        const std::string k(known);
        if (k.size() == word.size() &&
            std::equal(k.begin(), k.end(), word.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return k;
        }
    }
    return {};
}

// The module reads "$" as a blank: a "$" typed on purpose would not arrive as typed.
// Takes "--language X" (or "--lang X", or either with "=X") out of args[from...] and sets the
// messages' language; with `leadingOnly` it stops at the first other argument. False with
// `error` set for a value other than en or hr.
bool TakeLanguage(std::vector<std::string>& args, std::size_t from, bool leadingOnly,
                  std::string& error) {
    for (std::size_t i = from; i < args.size();) {
        const std::string& arg = args[i];
        const std::string name = arg.substr(0, arg.find('='));
        if (name != "--language" && name != "--lang") {
            if (leadingOnly) {
                break;
            }
            ++i;
            continue;
        }
        std::size_t taken = 1;
        std::string value;
        if (name.size() < arg.size()) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < args.size()) {
            value = args[i + 1];
            taken = 2;
        }
        if (value != "en" && value != "hr") {
            error = name + " takes en or hr";
            return false;
        }
        g_wLanguage = value == "hr" ? shell::kLanguageCroatian : shell::kLanguageEnglish;
        args.erase(args.begin() + long(i), args.begin() + long(i + taken));
    }
    return true;
}

// "--json" once among the command's arguments; taken out when found.
bool TakeJson(std::vector<std::string>& args) {
    const auto it = std::find(args.begin() + 1, args.end(), "--json");
    if (it == args.end()) {
        return false;
    }
    args.erase(it);
    return true;
}

// The UTF-16 length the dialog's field limits count in; -1 for text that is not UTF-8.
long FieldLength(const std::string& text) {
    const std::u16string wide = shell::MbyteToWide(text);
    return wide.empty() && !text.empty() ? -1 : long(wide.size());
}

int NetworkCommand(const std::string& command, const std::vector<std::string>& args) {
    meshwarden::NetworkFields fields;
    bool haveSsid = false;
    bool thenTest = false;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (command == "save" && args[i] == "--test") {
            thenTest = true;
            --i;
            continue;
        }
        if (args[i] != "--ssid" && args[i] != "--auth") {
            return meshwarden::CliUsage("unknown option " + args[i]);
        }
        if (i + 1 >= args.size()) {
            return meshwarden::CliUsage(args[i] + " needs a value");
        }
        if (args[i] == "--ssid") {
            fields.ssid = args[i + 1];
            haveSsid = true;
        } else {
            fields.auth = KnownAuthWord(args[i + 1]);
            if (fields.auth.empty()) {
                std::string words;
                for (const char* word : kAuthWords) {
                    words += std::string(words.empty() ? "" : ", ") + word;
                }
                return meshwarden::CliUsage("--auth " + args[i + 1] +
                                            ": not a security word scan prints (" + words + ")");
            }
        }
    }
    if (!haveSsid) {
        return meshwarden::CliUsage(command + " needs --ssid");
    }
    if (shell::Trim(fields.ssid).empty()) {
        // Before the device is waited for and before a passphrase is asked.
        std::fprintf(
            stderr, "%s\n",
            shell::WideToMbyte(shell::PickText(MessageOf(meshwarden::WifiMessage::SsidEmpty)))
                .c_str());
        return meshwarden::kExitUsage;
    }
    const long ssidLength = FieldLength(fields.ssid);
    if (ssidLength < 0 || std::size_t(ssidLength) > kMaxSsid) {
        return meshwarden::CliUsage("the SSID must be UTF-8 of at most 128 characters");
    }
    if (const int refused = meshwarden::TakePassphrase(std::getenv("MESHWARDEN_PASSPHRASE"), stdin,
                                                       stderr, "Passphrase: ", fields.passphrase);
        refused != meshwarden::kExitOk) {
        return refused;
    }
    // Refused before the device is touched; the SSID is checked as the operations trim it.
    if (const int refused =
            meshwarden::RefuseUnsendable(stderr, shell::Trim(fields.ssid), fields.passphrase);
        refused != meshwarden::kExitOk) {
        return refused;
    }
    meshwarden::WarnOfDollars(stderr, fields.ssid, fields.passphrase);
    if (thenTest) {
        return meshwarden::CliSaveAndTest(fields);
    }
    return command == "save" ? meshwarden::CliSave(fields) : meshwarden::CliTest(fields);
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
        std::printf("meshwarden-cli %s\n", kVersion);
        return 0;
    }
    // The language may stand before the command and among its options; the console's TEXT is
    // sent as typed, whatever it looks like.
    std::string error;
    if (!TakeLanguage(args, 0, true, error) ||
        (!args.empty() && !TakeLanguage(args, args[0] == "console" ? 2 : 1, false, error))) {
        return meshwarden::CliUsage(error);
    }
    if (args.empty()) {
        return meshwarden::CliUsage("no command");
    }
    const std::string& command = args[0];
    const bool json = (command == "status" || command == "scan") && TakeJson(args);
    if (command == "status" && args.size() == 1) {
        return meshwarden::CliStatus(stdout, json);
    }
    if (command == "history") {
        return meshwarden::CliHistory({args.begin() + 1, args.end()});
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
        if (!meshwarden::ParseUpdateOptions({args.begin() + 1, args.end()}, options, error)) {
            return meshwarden::CliUsage("update: " + error);
        }
        return meshwarden::CliUpdate(options);
    }
    if (command == "scan" && args.size() == 1) {
        return meshwarden::CliScan(stdout, json);
    }
    if ((command == "status" || command == "scan") && args.size() > 1) {
        return meshwarden::CliUsage(args[1].rfind("-", 0) == 0
                                        ? "unknown option " + args[1]
                                        : command + " takes no argument " + args[1]);
    }
    if (command == "save" || command == "test") {
        return NetworkCommand(command, args);
    }
    return meshwarden::CliUsage("unknown command or wrong arguments: " + command);
}

}  // namespace

int main(int argc, char** argv) {
    // A signal only sets a flag: the operation stops at its next read, closes the pass-through
    // on its way out, and the exit code then says which signal ended it.
    shell::InstallInterruptHandlers();
    const int code = Run(argc, argv);
    return shell::Interrupted() ? shell::InterruptExitCode() : code;
}

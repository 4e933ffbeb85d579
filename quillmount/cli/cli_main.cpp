// quillmount-cli: the certificate loader without a screen. The same logic classes and messages
// as the dialog; the device is chosen as for the programs (KOBRI_USB, KOBRI_USB_ID).

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmount/certificates/crypto_init.h"
#include "quillmount/cli/certificate_details.h"
#include "quillmount/cli/check_command.h"
#include "quillmount/cli/cli_texts.h"
#include "quillmount/cli/stored_endpoints.h"
#include "quillmount/cli/terminal/console_ui.h"
#include "quillmount/cli/terminal/password_input.h"
#include "quillmount/cli/verify_command.h"
#include "quillmount/messages.h"
#include "quillmount/store/loader_logic.h"
#include "quillmount/store/oib_text.h"
#include "shell/interrupt.h"
#include "shell/language.h"
#include "shell/terminal_text.h"
#include "shell/text_convert.h"

namespace {

// The program ends within 3 s of a signal, whatever the device does.
constexpr unsigned kSignalBoundMs = 2500;
constexpr shell::MessagePair kStoppedMidRequest = {
    u"quillmount-cli: stopped before the device answered; a load may be unfinished: run "
    u"quillmount-cli status.",
    u"quillmount-cli: zaustavljeno prije odgovora uređaja; učitavanje je možda nedovršeno: "
    u"pokrenite quillmount-cli status."};

using namespace quillmount_cli;

void PrintUsage(std::FILE* to) {
    std::fprintf(
        to,
        "Usage:\n"
        "  quillmount-cli check [--client FILE] [--root FILE] [--oib OIB] [--json]\n"
        "                       [--language en|hr]\n"
        "  quillmount-cli status [--json] [--language en|hr]\n"
        "  quillmount-cli store --oib OIB --client FILE --root FILE\n"
        "                       (--url URL | --mode production|test) [--yes]\n"
        "                       [--ignore-warnings] [--language en|hr]\n"
        "  quillmount-cli verify --client FILE --root FILE [--oib OIB] [--json]\n"
        "                       [--language en|hr]\n"
        "\n"
        "check   reads the client certificate (PKCS#12) and the root certificate (PEM or DER)\n"
        "        as the loader does and prints each certificate (subject, issuer, serial,\n"
        "        validity, the OIB it names; for the root whether it is a CA), the MD5\n"
        "        fingerprints of the texts the device will hold, and the failed certificate\n"
        "        checks as \"warning:\" lines (exit 0); or the message the loader would show.\n"
        "status  waits for the device (about 8 s at most) and prints the connection, the OIB\n"
        "        and URL the device holds and its three check records.\n"
        "store   checks the inputs and the certificates and stores the certificates, key, OIB\n"
        "        and URL into the device as Save does, reads everything back and prints the\n"
        "        verified MD5s. When a certificate check fails it asks \"Store anyway ?\" on the\n"
        "        terminal; --ignore-warnings answers yes; without a terminal the answer is no\n"
        "        and nothing is sent. The two \"already loaded\" questions are asked too (y/N);\n"
        "        --yes answers them, and only them, with yes.\n"
        "verify  compares the device's three check records with the files' MD5s (and --oib)\n"
        "        and prints per slot \"matches\" or \"differs\"; exit 0 only when all match.\n"
        "        Nothing is stored.\n"
        "--json  check, status and verify print one JSON document instead (keys in the man\n"
        "        page).\n"
        "\n"
        "The client file's password is taken from %s when set, else read from\n"
        "standard input; never from the command line. --language picks the messages and the\n"
        "password's code page (default en). The device: KOBRI_USB=usbip://HOST:PORT/BUSID, or\n"
        "KOBRI_USB_ID=vvvv:pppp, or the first device with the OBX endpoints.\n"
        "Exit status: 0 success, 1 failure, 2 wrong usage. Ctrl+C or SIGTERM ends a store at\n"
        "its next request, closing a load it opened: 130 or 143.\n",
        kPasswordVariable);
}

int Usage(const char* problem) {
    std::fprintf(stderr, "quillmount-cli: %s\n", problem);
    PrintUsage(stderr);
    return kExitUsage;
}

struct Options {
    const char* client = nullptr;
    const char* root = nullptr;
    const char* oib = nullptr;
    const char* url = nullptr;
    const char* mode = nullptr;
    bool yes = false;
    bool ignoreWarnings = false;
    bool json = false;
};

// Parses the options after the subcommand; the language takes effect at once. Empty on success.
std::string ParseOptions(int argc, char** argv, int first, Options& options) {
    for (int i = first; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        const char** target = arg == "--client" ? &options.client
                              : arg == "--root" ? &options.root
                              : arg == "--oib"  ? &options.oib
                              : arg == "--url"  ? &options.url
                              : arg == "--mode" ? &options.mode
                                                : nullptr;
        if (target != nullptr && value != nullptr) {
            *target = value;
            ++i;
        } else if (arg == "--yes") {
            options.yes = true;
        } else if (arg == "--ignore-warnings") {
            options.ignoreWarnings = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--language" && value != nullptr &&
                   (std::strcmp(value, "en") == 0 || std::strcmp(value, "hr") == 0)) {
            g_wLanguage =
                std::strcmp(value, "hr") == 0 ? shell::kLanguageCroatian : shell::kLanguageEnglish;
            ++i;
        } else {
            return "unexpected argument '" + std::string(arg) + "'";
        }
    }
    return {};
}

// The link driver starts its threads when it is loaded. They inherit a mask without the three
// signals, so Ctrl+C and SIGTERM reach this thread, whose reads and requests notice them.
void LoadDeviceLibrary(quillmount::DeviceLink& link) {
    sigset_t signals;
    sigset_t before;
    sigemptyset(&signals);
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&signals, signo);
    }
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    link.LoadObxLibrary();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool Stop() {
    return shell::Interrupted();
}

// What the device sent, with its control characters shown, after a label of our own.
void PrintDeviceText(CliText label, const std::string& text) {
    std::printf("%s%s\n", Label(label).c_str(), shell::ShowControlCharacters(text).c_str());
}

// One check record, or the message the loader shows when it cannot be read.
struct Record {
    bool read = false;
    std::string text;
};

Record ReadRecord(quillmount::LoaderLogic& logic, uint8_t command) {
    Record record;
    record.read = logic.SendSimpleRequest(command, &record.text);
    if (!record.read) {
        record.text = shell::WideToMbyte(shell::PickText(
            quillmount::MessageOf(quillmount::LoaderMessage::CertificateReadFailed)));
    }
    return record;
}

nlohmann::json RecordJson(const Record& record) {
    if (!record.read) {
        return nullptr;
    }
    std::string oib;
    std::string md5;
    quillmount::ParseCheckRecord(record.text, oib, md5);
    return {{"record", record.text}, {"oib", oib}, {"md5", md5}};
}

int RunStatus(bool json) {
    ConsoleUi ui(false);
    ui.printStatus = !json;
    quillmount::DeviceLink link;
    LoadDeviceLibrary(link);
    quillmount::LoaderLogic logic(link, ui);
    if (!link.WaitForDevice(ui, Stop)) {
        if (shell::Interrupted()) {
            return shell::InterruptExitCode();
        }
        if (json) {
            PrintJson({{"connected", false},
                       {"status", shell::WideToMbyte(ui.GetText(quillmount::kIdStatus))}});
        }
        return kExitFailed;
    }
    logic.ReadOibFromDevice();
    std::string url;
    logic.SendSimpleRequest(quillmount::CMD_READ_URL, &url);
    const std::string oib = shell::WideToMbyte(ui.GetText(quillmount::kIdOib));
    const Record root = ReadRecord(logic, quillmount::CMD_CHECK_ROOT_CERT);
    const Record client = ReadRecord(logic, quillmount::CMD_CHECK_CLIENT_CERT);
    const Record key = ReadRecord(logic, quillmount::CMD_CHECK_CLIENT_KEY);
    if (shell::Interrupted()) {
        return shell::InterruptExitCode();
    }
    if (json) {
        // The JSON library escapes control characters itself.
        PrintJson({{"connected", true},
                   {"status", shell::WideToMbyte(ui.GetText(quillmount::kIdStatus))},
                   {"oib", oib},
                   {"url", url},
                   {"records",
                    {{"root_certificate", RecordJson(root)},
                     {"client_certificate", RecordJson(client)},
                     {"client_key", RecordJson(key)}}}});
        return kExitOk;
    }
    PrintDeviceText(CliText::Oib, oib);
    PrintDeviceText(CliText::Url, url);
    PrintDeviceText(CliText::RootCertificate, root.text);
    PrintDeviceText(CliText::ClientCertificate, client.text);
    PrintDeviceText(CliText::ClientKey, key.text);
    return kExitOk;
}

int RunStore(const Options& options) {
    if (options.oib == nullptr || options.client == nullptr || options.root == nullptr ||
        (options.url == nullptr) == (options.mode == nullptr)) {
        return Usage("store needs --oib, --client, --root and one of --url and --mode");
    }
    const std::string_view mode = options.mode != nullptr ? options.mode : "";
    if (options.mode != nullptr && mode != "production" && mode != "test") {
        return Usage("--mode is production or test");
    }
    Password password;
    if (!GetPassword(password)) {
        if (shell::Interrupted()) {
            return shell::InterruptExitCode();
        }
        std::fprintf(stderr,
                     "quillmount-cli: the password must be UTF-8 text of at most %zu bytes\n",
                     kMaxPasswordBytes);
        return kExitUsage;
    }
    ConsoleUi ui(options.yes);
    ui.ignoreWarnings = options.ignoreWarnings;
    quillmount::DeviceLink link;
    LoadDeviceLibrary(link);
    quillmount::LoaderLogic logic(link, ui);
    logic.m_endpoints = StoredEndpoints();
    const std::u16string url = options.url != nullptr ? shell::MbyteToWide(options.url)
                               : mode == "test"       ? logic.m_endpoints.TestUrl()
                                                      : logic.m_endpoints.ProductionUrl();
    if (options.url != nullptr && url.empty() && options.url[0] != '\0') {
        return Usage("--url must be UTF-8 text");
    }
    ui.SetText(quillmount::kIdOib, shell::MbyteToWide(options.oib));  // trimmed in main
    ui.SetText(quillmount::kIdUrl, url);
    ui.SetText(quillmount::kIdPassword, password.text);
    const quillmount::SaveResult result = logic.Save({options.client}, {options.root}, Stop);
    if (shell::Interrupted()) {
        return shell::InterruptExitCode();
    }
    if (!result.ok) {
        if (ui.Declined()) {
            std::fprintf(stderr, "%s\n", Say(CliText::NothingStored).c_str());
        }
        return kExitFailed;
    }
    std::printf("%s\n", Say(CliText::VerifiedInDevice).c_str());
    std::printf("  %s%s\n", Label(CliText::ClientCertificate).c_str(), result.clientMd5.c_str());
    std::printf("  %s%s\n", Label(CliText::ClientKey).c_str(), result.keyMd5.c_str());
    std::printf("  %s%s\n", Label(CliText::RootCertificate).c_str(), result.rootMd5.c_str());
    std::printf("  %s%s\n", Label(CliText::Url).c_str(),
                shell::ShowControlCharacters(result.url).c_str());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage("a command is needed");
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        PrintUsage(stdout);
        return kExitOk;
    }
    Options options;
    const std::string problem = ParseOptions(argc, argv, 2, options);
    if (!problem.empty()) {
        return Usage(problem.c_str());
    }
    // What the dialog's OIB field takes, typed or pasted, for every command that takes one.
    std::string oibDigits;
    if (options.oib != nullptr) {
        const std::u16string typedOib = shell::MbyteToWide(options.oib);
        const std::optional<std::u16string> oib = quillmount::OibFieldText(typedOib);
        if (!oib || typedOib.empty() != (options.oib[0] == '\0')) {
            return Usage("--oib takes at most 11 digits");
        }
        oibDigits = shell::WideToMbyte(*oib);
        options.oib = oibDigits.c_str();
    }
    quillmount::InitCrypto();
    // From here Ctrl+C, SIGTERM and SIGHUP only set a flag: the password prompt gives the echo
    // back, and a store ends at its next request, closing an open load, with 128 + the signal.
    shell::InstallInterruptHandlers();
    // A device that keeps answering SYN holds a request beyond any read boundary, and the
    // device library offers no way to cut it short: past the bound the program ends anyway.
    shell::StartInterruptWatchdog(
        kSignalBoundMs, {}, [] { return shell::WideToMbyte(shell::PickText(kStoppedMidRequest)); });
    if (command == "check") {
        if (options.url || options.mode || options.yes || options.ignoreWarnings) {
            return Usage("check takes --client, --root, --oib, --json and --language");
        }
        if (options.client == nullptr && options.root == nullptr) {
            return Usage("check needs --client or --root");
        }
        return RunCheck(options.client, options.root, options.oib, options.json);
    }
    if (command == "status") {
        if (options.client || options.root || options.oib || options.url || options.mode ||
            options.yes || options.ignoreWarnings) {
            return Usage("status takes only --json and --language");
        }
        return RunStatus(options.json);
    }
    if (command == "store") {
        if (options.json) {
            return Usage("store does not take --json");
        }
        return RunStore(options);
    }
    if (command == "verify") {
        if (options.url || options.mode || options.yes || options.ignoreWarnings) {
            return Usage("verify takes --client, --root, --oib, --json and --language");
        }
        if (options.client == nullptr || options.root == nullptr) {
            return Usage("verify needs --client and --root");
        }
        return RunVerify(options.client, options.root, options.oib, options.json);
    }
    return Usage("unknown command");
}

// quillmount-cli: the certificate loader without a screen. The same logic classes and messages
// as the dialog; the device is chosen as for the programs (KOBRI_USB, KOBRI_USB_ID).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmount/certificates/crypto_init.h"
#include "quillmount/cli/certificate_details.h"
#include "quillmount/cli/check_command.h"
#include "quillmount/cli/cli_signals.h"
#include "quillmount/cli/cli_texts.h"
#include "quillmount/cli/console_ui.h"
#include "quillmount/cli/password_input.h"
#include "quillmount/cli/record_commands.h"
#include "quillmount/cli/stored_endpoints.h"
#include "quillmount/cli/usage.h"
#include "quillmount/cli/verify_command.h"
#include "quillmount/detail_messages.h"
#include "quillmount/messages.h"
#include "quillmount/store/loader_logic.h"
#include "quillmount/store/oib_text.h"
#include "quillmount/store/service_record_rows.h"
#include "shell/interrupt/interrupt.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"
#include "shell/text/trim.h"

namespace {

using namespace quillmount_cli;

constexpr const char* kUsageEnglish =
    "Usage:\n"
    "  quillmount-cli check [--client FILE] [--root FILE] [--oib OIB] [--url URL] [--json]\n"
    "                       [--language en|hr]\n"
    "  quillmount-cli status [--json] [--language en|hr]\n"
    "  quillmount-cli store --oib OIB --client FILE --root FILE\n"
    "                       (--url URL | --mode production|test) [--yes]\n"
    "                       [--ignore-warnings] [--language en|hr]\n"
    "  quillmount-cli verify --client FILE --root FILE [--oib OIB] [--json]\n"
    "                       [--language en|hr]\n"
    "  quillmount-cli history [--json | --csv] [--oib OIB] [--device ID] [--since DATE]\n"
    "                       [--expiring DAYS]\n"
    "  quillmount-cli --version | --help\n"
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
    "history lists the service record's rows of the loader, newest first; --expiring DAYS\n"
    "        gives per device the newest successful store whose client certificate ends\n"
    "        within DAYS days. status and verify also compare the device with its newest\n"
    "        recorded store.\n"
    "--json  check, status and verify print one JSON document instead (keys in the man\n"
    "        page).\n"
    "\n"
    "The client file's password is taken from %s when set, else read from\n"
    "standard input; never from the command line. --language picks the messages and the\n"
    "password's code page (default en). The device: KOBRI_USB=usbip://HOST:PORT/BUSID, or\n"
    "KOBRI_USB_ID=vvvv:pppp, or the first device with the OBX endpoints.\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage. Ctrl+C, SIGTERM or SIGHUP during\n"
    "the load (from its open to its close, about 4 s) is held until the load is closed, so\n"
    "the device is not left half-loaded; the read-back is then skipped and it exits 130,\n"
    "143 or 129. A second signal stops at the next request and closes the load; the device\n"
    "may then hold part of the new texts: store again. Before or after the load a signal\n"
    "ends the store at its next request.\n"
    "--version (-V) prints the program's version.\n";

constexpr const char* kUsageCroatian =
    "Uporaba:\n"
    "  quillmount-cli check [--client DATOTEKA] [--root DATOTEKA] [--oib OIB] [--url URL]\n"
    "                       [--json] [--language en|hr]\n"
    "  quillmount-cli status [--json] [--language en|hr]\n"
    "  quillmount-cli store --oib OIB --client DATOTEKA --root DATOTEKA\n"
    "                       (--url URL | --mode production|test) [--yes]\n"
    "                       [--ignore-warnings] [--language en|hr]\n"
    "  quillmount-cli verify --client DATOTEKA --root DATOTEKA [--oib OIB] [--json]\n"
    "                       [--language en|hr]\n"
    "  quillmount-cli history [--json | --csv] [--oib OIB] [--device ID] [--since DATE]\n"
    "                       [--expiring DAYS]\n"
    "  quillmount-cli --version | --help\n"
    "\n"
    "check   čita certifikat klijenta (PKCS#12) i glavni certifikat (PEM ili DER) kao\n"
    "        program za unos i ispisuje svaki certifikat (subjekt, izdavatelj, serijski broj,\n"
    "        valjanost, OIB koji navodi; za glavni je li CA), MD5 otiske tekstova koje će\n"
    "        uređaj sadržavati i neuspjele provjere certifikata kao retke \"upozorenje:\"\n"
    "        (izlaz 0); ili poruku koju bi program za unos prikazao.\n"
    "status  čeka uređaj (najviše oko 8 s) i ispisuje vezu, OIB i URL koje uređaj sadrži\n"
    "        te njegova tri zapisa provjere.\n"
    "store   provjerava unose i certifikate, sprema certifikate, ključ, OIB i URL u uređaj\n"
    "        kao Save, sve čita natrag i ispisuje potvrđene MD5 otiske. Kad provjera\n"
    "        certifikata ne uspije, pita \"Ipak spremiti ?\" na terminalu;\n"
    "        --ignore-warnings odgovara da; bez terminala odgovor je ne i ništa se ne šalje.\n"
    "        Postavljaju se i dva pitanja \"već unešen\" (d/N); --yes odgovara da samo na njih.\n"
    "verify  uspoređuje tri zapisa provjere uređaja s MD5 otiscima datoteka (i s --oib) i\n"
    "        ispisuje za svako mjesto \"odgovara\" ili \"razlikuje se\"; izlaz 0 samo kad sve\n"
    "        odgovara. Ništa se ne sprema.\n"
    "history ispisuje retke servisnog zapisa programa za unos, najnovije prve; --expiring\n"
    "        DANA daje po uređaju najnovije uspješno spremanje čiji certifikat klijenta istječe\n"
    "        za najviše DANA dana. status i verify uspoređuju uređaj i s njegovim najnovijim\n"
    "        zabilježenim spremanjem.\n"
    "--json  check, status i verify umjesto redaka ispisuju jedan JSON dokument (ključevi\n"
    "        su u man stranici).\n"
    "\n"
    "Zaporka datoteke klijenta uzima se iz %s kad je postavljena, inače se čita sa\n"
    "standardnog ulaza; nikad iz naredbenog retka. --language bira poruke i kodnu stranicu\n"
    "zaporke (zadano en). Uređaj: KOBRI_USB=usbip://HOST:PORT/BUSID, ili\n"
    "KOBRI_USB_ID=vvvv:pppp, ili prvi uređaj s OBX krajnjim točkama.\n"
    "Izlazni status: 0 uspjeh, 1 neuspjeh, 2 pogrešna uporaba. Ctrl+C, SIGTERM ili SIGHUP\n"
    "tijekom unosa (od otvaranja do zatvaranja, oko 4 s) čeka dok se unos ne zatvori, da\n"
    "uređaj ne ostane napola napunjen; čitanje natrag se tada preskače, a izlaz je 130, 143\n"
    "ili 129. Drugi signal zaustavlja na sljedećem zahtjevu i zatvara unos; uređaj tada može\n"
    "sadržavati dio novih tekstova: spremite ponovno. Prije ili nakon unosa signal završava\n"
    "spremanje na sljedećem zahtjevu.\n"
    "--version (-V) ispisuje inačicu programa.\n";

void PrintUsage(std::FILE* to) {
    std::fprintf(to, g_wLanguage == shell::kLanguageCroatian ? kUsageCroatian : kUsageEnglish,
                 kPasswordVariable);
}

int Usage(const shell::MessagePair& problem, std::initializer_list<std::string_view> args = {}) {
    return UsageError(UsageText(problem, args));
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

// What an option without its value says.
shell::MessagePair MissingValue(std::string_view option) {
    if (option == "--oib") {
        return {u"--oib needs an OIB", u"--oib traži OIB"};
    }
    if (option == "--url") {
        return {u"--url needs a URL", u"--url traži URL"};
    }
    if (option == "--mode") {
        return {u"--mode needs production or test", u"--mode traži production ili test"};
    }
    if (option == "--language") {
        return {u"--language needs en or hr", u"--language traži en ili hr"};
    }
    return {u"%s needs a file", u"%s traži datoteku"};
}

// Parses the options after the subcommand; the language takes effect at once. Empty on success,
// else the problem in the current language.
std::string ParseOptions(int argc, char** argv, int first, Options& options) {
    for (int i = first; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option's value never starts with "--": that is the next option, the value is missing.
        const char* value =
            i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0 ? argv[i + 1] : nullptr;
        const char** target = arg == "--client" ? &options.client
                              : arg == "--root" ? &options.root
                              : arg == "--oib"  ? &options.oib
                              : arg == "--url"  ? &options.url
                              : arg == "--mode" ? &options.mode
                                                : nullptr;
        if (target != nullptr || arg == "--language") {
            if (value == nullptr || (arg == "--language" && std::strcmp(value, "en") != 0 &&
                                     std::strcmp(value, "hr") != 0)) {
                return UsageText(MissingValue(arg), {arg});
            }
            if (target != nullptr) {
                *target = value;
            } else {
                g_wLanguage = std::strcmp(value, "hr") == 0 ? shell::kLanguageCroatian
                                                            : shell::kLanguageEnglish;
            }
            ++i;
        } else if (arg == "--yes") {
            options.yes = true;
        } else if (arg == "--ignore-warnings") {
            options.ignoreWarnings = true;
        } else if (arg == "--json") {
            options.json = true;
        } else {
            return UsageText({u"unexpected argument '%s'", u"neočekivani argument '%s'"}, {arg});
        }
    }
    return {};
}

bool Stop() {
    return shell::Interrupted();
}

// What the device sent, with its control characters shown, after a label of our own.
void PrintDeviceText(CliText label, const std::string& text) {
    std::printf("%s%s\n", Label(label).c_str(), shell::ShowControlCharacters(text).c_str());
}

// One check record, or what stands in its place when the request failed.
struct Record {
    bool read = false;
    std::string text;
};

Record ReadRecord(quillmount::LoaderLogic& logic, uint8_t command) {
    Record record;
    record.read = logic.SendSimpleRequest(command, &record.text);
    if (!record.read) {
        // A fresh device refuses the check of an empty slot, so this is no failure of the device.
        record.text = Say(CliText::NoCheckRecord);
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
    nlohmann::json json = {{"oib", oib}, {"md5", md5}};
    PutOutsideText(json, "record", record.text);
    return json;
}

std::string MessageText(quillmount::LoaderMessage message) {
    return shell::WideToMbyte(shell::PickText(quillmount::MessageOf(message)));
}

int RunStatus(bool json) {
    ConsoleUi ui(false);
    ui.printStatus = !json;
    WatchSignals();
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
    const bool urlRead = logic.SendSimpleRequest(quillmount::CMD_READ_URL, &url);
    const std::string oib = shell::WideToMbyte(ui.GetText(quillmount::kIdOib));
    const Record root = ReadRecord(logic, quillmount::CMD_CHECK_ROOT_CERT);
    const Record client = ReadRecord(logic, quillmount::CMD_CHECK_CLIENT_CERT);
    const Record key = ReadRecord(logic, quillmount::CMD_CHECK_CLIENT_KEY);
    if (shell::Interrupted()) {
        return shell::InterruptExitCode();
    }
    const record::Comparison against = CompareWithRecord(
        link,
        {client.read ? client.text : "", key.read ? key.text : "", root.read ? root.text : ""});
    if (json) {
        nlohmann::json errors = nlohmann::json::array();
        const auto failed = [&errors](const char* slot, quillmount::LoaderMessage message) {
            errors.push_back({{"slot", slot}, {"message", MessageText(message)}});
        };
        if (!urlRead) {
            failed("url", quillmount::LoaderMessage::UrlReadFailed);
        }
        for (const auto& [slot, record] :
             {std::pair<const char*, const Record*>{"root_certificate", &root},
              {"client_certificate", &client},
              {"client_key", &key}}) {
            if (!record->read) {
                failed(slot, quillmount::LoaderMessage::CertificateReadFailed);
            }
        }
        // The JSON library escapes control characters itself.
        PrintJson({{"connected", true},
                   {"service_record", ComparisonJson(against)},
                   {"status", shell::WideToMbyte(ui.GetText(quillmount::kIdStatus))},
                   {"oib", oib},
                   {"url", urlRead ? nlohmann::json(url) : nlohmann::json()},
                   {"records",
                    {{"root_certificate", RecordJson(root)},
                     {"client_certificate", RecordJson(client)},
                     {"client_key", RecordJson(key)}}},
                   {"errors", errors}});
        return kExitOk;
    }
    if (!urlRead) {
        url = MessageText(quillmount::LoaderMessage::UrlReadFailed);
    }
    PrintDeviceText(CliText::Oib, oib);
    PrintDeviceText(CliText::Url, url);
    PrintDeviceText(CliText::RootCertificate, root.text);
    PrintDeviceText(CliText::ClientCertificate, client.text);
    PrintDeviceText(CliText::ClientKey, key.text);
    PrintComparison(against);
    return kExitOk;
}

// The URL --mode makes from a setting is checked before anything else, so that a refusal can
// name the setting to mend.
bool ModeUrlUsable(const std::u16string& url, std::string_view mode, ConsoleUi& ui) {
    const std::optional<quillmount::DetailMessage> problem = quillmount::UrlProblem(url, nullptr);
    if (!problem) {
        return true;
    }
    ui.ShowErrorDetail(quillmount::MessageOf(quillmount::LoaderMessage::InvalidUrl),
                       quillmount::DetailOf(*problem));
    std::fprintf(stderr, "%s\n",
                 UsageText({u"The URL is made from the setting %s in Quillmount.conf: correct it "
                            u"there.",
                            u"URL je sastavljen iz postavke %s u Quillmount.conf: ispravite je "
                            u"ondje."},
                           {mode == "test" ? "TestHost" : "ProductionHost"})
                     .c_str());
    return false;
}

int RunStore(const Options& options) {
    if (options.oib == nullptr || options.client == nullptr || options.root == nullptr ||
        (options.url == nullptr) == (options.mode == nullptr)) {
        return Usage({u"store needs --oib, --client, --root and one of --url and --mode",
                      u"store traži --oib, --client, --root i jedno od --url i --mode"});
    }
    const std::string_view mode = options.mode != nullptr ? options.mode : "";
    if (options.mode != nullptr && mode != "production" && mode != "test") {
        return Usage({u"--mode is production or test", u"--mode je production ili test"});
    }
    ConsoleUi ui(options.yes);
    ui.ignoreWarnings = options.ignoreWarnings;
    const quillmount::Endpoints endpoints = StoredEndpoints();
    const std::u16string url = options.url != nullptr ? shell::MbyteToWide(options.url)
                               : mode == "test"       ? endpoints.TestUrl()
                                                      : endpoints.ProductionUrl();
    if (options.url != nullptr && url.empty() && options.url[0] != '\0') {
        return Usage({u"--url must be UTF-8 text", u"--url mora biti UTF-8 tekst"});
    }
    if (options.mode != nullptr && !ModeUrlUsable(url, mode, ui)) {
        return kExitFailed;
    }
    Password password;
    if (!GetPassword(password)) {
        return PasswordFailureExit();
    }
    const auto progress = std::make_shared<StoreProgress>();
    WatchSignals(progress);
    quillmount::DeviceLink link;
    LoadDeviceLibrary(link);
    quillmount::LoaderLogic logic(link, ui);
    logic.m_endpoints = endpoints;
    logic.m_checkSettings = StoredCheckSettings();
    ui.SetText(quillmount::kIdOib, shell::MbyteToWide(options.oib));  // trimmed in main
    ui.SetText(quillmount::kIdUrl, url);
    ui.SetText(quillmount::kIdPassword, password.text);
    // Cutting the load short leaves the device with part of a key, which fails every receipt
    // until someone stores again. So the first signal inside it waits for the close (the load
    // holds it); a second one is the technician insisting.
    const auto stop = [&] {
        progress->opened = progress->opened || logic.LoadOpen();
        progress->closed = logic.LoadClosed();
        const int signals = shell::InterruptCount();
        if (signals == 0) {
            return false;
        }
        if (logic.LoadOpen() && signals == 1) {
            ui.CloseProgress();
            SayFinishing(*progress);
            return false;
        }
        return true;
    };
    const quillmount::SaveResult result = logic.Save({options.client}, {options.root}, stop);
    progress->closed = result.loadClosed;
    const bool interrupted = shell::Interrupted();
    if (interrupted && !progress->told.exchange(true)) {
        // What the device holds comes first, before the record, which may be busy.
        ui.CloseProgress();
        if (result.partialLoad) {
            std::fprintf(stderr, "%s\n",
                         shell::WideToMbyte(shell::PickText(quillmount::DetailOf(
                                                quillmount::DetailMessage::PartialLoad)))
                             .c_str());
        } else if (result.loadClosed && !result.ok) {
            std::fprintf(stderr, "%s\n", Say(CliText::LoadNotVerified).c_str());
        }
    }
    record::ServiceRow row =
        quillmount::StoreRow(result, link, quillmount::kProgramCli, interrupted);
    if (!result.ok && row.message.empty()) {
        row.message = ui.Declined() ? Say(CliText::NothingStored) : ui.lastError;
    }
    progress->recording = true;
    RecordRow(row);
    progress->recorded = true;
    if (interrupted) {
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
    TakeLanguageEarly(argc, argv);
    if (argc < 2) {
        return Usage({u"a command is needed", u"potrebna je naredba"});
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (command == "--version" || command == "-V") {
        std::printf("quillmount-cli %s\n", TALVORIN_VERSION);
        return kExitOk;
    }
    if (command == "history") {
        return RunHistoryCommand(argc, argv);
    }
    if (command != "check" && command != "status" && command != "store" && command != "verify") {
        return Usage({u"unknown command '%s'; did you mean '%s'?",
                      u"nepoznata naredba '%s'; jeste li mislili '%s'?"},
                     {command, ClosestCommand(command)});
    }
    Options options;
    const std::string problem = ParseOptions(argc, argv, 2, options);
    if (!problem.empty()) {
        return UsageError(problem);
    }
    // What the dialog's OIB field takes, typed or pasted, for every command that takes one.
    std::string oibDigits;
    if (options.oib != nullptr) {
        const std::u16string typedOib = shell::MbyteToWide(options.oib);
        const std::optional<std::u16string> oib = quillmount::OibFieldText(typedOib);
        if (!oib || typedOib.empty() != (options.oib[0] == '\0')) {
            const std::u16string trimmed(shell::Trim(typedOib, shell::kTrimSet));
            const bool digitsOnly =
                !typedOib.empty() && std::all_of(trimmed.begin(), trimmed.end(),
                                                 [](char16_t c) { return c >= u'0' && c <= u'9'; });
            return digitsOnly ? Usage({u"--oib takes at most 11 digits",
                                       u"--oib prima najviše 11 znamenaka"})
                              : Usage({u"--oib takes only digits", u"--oib prima samo znamenke"});
        }
        oibDigits = shell::WideToMbyte(*oib);
        options.oib = oibDigits.c_str();
    }
    quillmount::InitCrypto();
    // From here Ctrl+C, SIGTERM and SIGHUP only set a flag: the password prompt gives the echo
    // back, and a store ends at its next request (inside the load: at its close), with 128 + the
    // signal.
    shell::InstallInterruptHandlers();
    if (command == "check") {
        if (options.mode || options.yes || options.ignoreWarnings) {
            return Usage({u"check takes --client, --root, --oib, --url, --json and --language",
                          u"check prima --client, --root, --oib, --url, --json i --language"});
        }
        if (options.client == nullptr && options.root == nullptr) {
            return Usage({u"check needs --client or --root", u"check traži --client ili --root"});
        }
        return RunCheck(options.client, options.root, options.oib, options.url, options.json);
    }
    if (command == "status") {
        if (options.client || options.root || options.oib || options.url || options.mode ||
            options.yes || options.ignoreWarnings) {
            return Usage({u"status takes only --json and --language",
                          u"status prima samo --json i --language"});
        }
        return RunStatus(options.json);
    }
    if (command == "store") {
        if (options.json) {
            return Usage({u"store does not take --json", u"store ne prima --json"});
        }
        return RunStore(options);
    }
    if (options.url || options.mode || options.yes || options.ignoreWarnings) {
        return Usage({u"verify takes --client, --root, --oib, --json and --language",
                      u"verify prima --client, --root, --oib, --json i --language"});
    }
    if (options.client == nullptr || options.root == nullptr) {
        return Usage({u"verify needs --client and --root", u"verify traži --client i --root"});
    }
    return RunVerify(options.client, options.root, options.oib, options.json);
}

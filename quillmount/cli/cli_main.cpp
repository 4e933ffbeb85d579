// quillmount-cli: the certificate loader without a screen. The same logic classes and messages
// as the dialog; the device is chosen as for the programs (KOBRI_USB, KOBRI_USB_ID). Its
// commands are the rows of the table below.

#include <string>

#include "quillmount/certificates/crypto_init.h"
#include "quillmount/cli/check_command.h"
#include "quillmount/cli/devices_details.h"
#include "quillmount/cli/help_notes.h"
#include "quillmount/cli/input_files.h"
#include "quillmount/cli/status_command.h"
#include "quillmount/cli/store_command.h"
#include "quillmount/cli/usage.h"
#include "quillmount/cli/verify_command.h"
#include "quillmount/store/service_record_rows.h"
#include "record/history_entry.h"
#include "record/shared/shared_record.h"
#include "record/shared/sync_command.h"
#include "shell/device/device_entries.h"
#include "shell/interrupt/interrupt.h"
#include "shell/terminal/command_table.h"
#include "shell/text/encoding.h"

namespace {

using namespace quillmount_cli;

// The constants below are shared by several commands, so an option reads the same in the help of
// each. They are optional as they stand, and a command that insists on one wraps it in Required.
constexpr shell::MessagePair kFile = {u"FILE", u"DATOTEKA"};
constexpr shell::CommandOption kClient = {
    "--client", kFile, {u"the client certificate (PKCS#12)", u"certifikat klijenta (PKCS#12)"}};
constexpr shell::CommandOption kRoot = {
    "--root", kFile, {u"the root certificate (PEM or DER)", u"glavni certifikat (PEM ili DER)"}};
constexpr shell::CommandOption kOib = {
    "--oib",
    {u"OIB", u"OIB"},
    {u"the taxpayer's OIB (11 digits)", u"OIB obveznika (11 znamenaka)"}};
constexpr shell::CommandOption kUrl = {
    "--url",
    {u"URL", u"URL"},
    {u"the fiscalization service's URL (https://)", u"URL servisa za fiskalizaciju (https://)"}};

// Takes the option by value and marks the copy, so --client can be required in "store" and
// "verify" and stay optional in "check".
shell::CommandOption Required(shell::CommandOption option) {
    option.required = true;
    return option;
}

// The pointer leads into the caller's string, so the optional must outlive its use. Null stands
// for an option that was not given, which is different from one given as empty text.
const char* OrNull(const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
}

// Builds the whole command table. Each row's `run` turns the parsed line into a plain call and
// returns the exit code. The rows are added before AddDeviceChoice, which refers to three of them
// by name; a new command that talks to the device belongs in that list too.
shell::Program Table() {
    shell::Program program;
    program.name = "quillmount-cli";
    program.version = TALVORIN_VERSION;
    program.notes = kHelpNotes;
    program.beforeRun = [](const shell::Command&) {
        quillmount::InitCrypto();
        // From here Ctrl+C, SIGTERM and SIGHUP only set a flag: the password prompt gives the
        // echo back, and a store ends at its next request (inside the load: at its close), with
        // 128 + the signal. The commands that talk to the device start the watchdog themselves
        // (cli_signals.h), so help, history and a usage error never have it.
        shell::InstallInterruptHandlers();
    };
    program.commands.push_back({
        .name = "check",
        .summary = {u"prints what the certificate files hold and the failed certificate checks",
                    u"ispisuje što datoteke certifikata sadrže i neuspjele provjere certifikata"},
        .example = {u"check --client client.p12 --root root.cer",
                    u"check --client klijent.p12 --root root.cer"},
        .options = {kClient, kRoot, kOib, kUrl},
        .outputs = shell::kJsonOutput,
        .run =
            [](const shell::CommandLine& line) {
                // One file is enough for this command, so neither option is marked required and
                // the case of both missing is caught here.
                if (!line.Has("--client") && !line.Has("--root")) {
                    return UsageError(UsageText(
                        {u"check needs --client or --root", u"check traži --client ili --root"}));
                }
                std::string oib;
                int exit = 0;
                // On false, `exit` holds the code to end with and nothing has been read yet.
                if (!OibOption(line, oib, exit)) {
                    return exit;
                }
                // Kept as named variables because OrNull hands out pointers into them, which must
                // stay valid until RunCheck returns.
                const std::optional<std::string> client = line.Value("--client");
                const std::optional<std::string> root = line.Value("--root");
                const std::optional<std::string> url = line.Value("--url");
                // An absent --oib leaves `oib` as an empty string, so the option itself is asked
                // for and null is passed instead of "".
                return RunCheck(OrNull(client), OrNull(root),
                                line.Has("--oib") ? oib.c_str() : nullptr, OrNull(url),
                                line.Json());
            },
    });
    // Takes no options of its own in this row; the choice of device is added to it at the end of
    // the table.
    program.commands.push_back({
        .name = "status",
        .summary = {u"waits for the device (about 8 s at most) and prints what it holds",
                    u"čeka uređaj (najviše oko 8 s) i ispisuje što sadrži"},
        .example = {u"status --json", u"status --json"},
        .outputs = shell::kJsonOutput,
        .run = [](const shell::CommandLine& line) { return RunStatus(line.Json()); },
    });
    // The one command here that writes certificates to the device. It offers no JSON form, and
    // --url excludes --mode, as both say which URL to store.
    program.commands.push_back({
        .name = "store",
        .summary = {u"stores certificates, key, OIB and URL into the device and reads them back",
                    u"sprema certifikate, ključ, OIB i URL u uređaj i čita ih natrag"},
        .example = {u"store --oib 12345678903 --client client.p12 --root root.cer --mode test",
                    u"store --oib 12345678903 --client klijent.p12 --root root.cer --mode test"},
        .options = {Required(kOib),
                    Required(kClient),
                    Required(kRoot),
                    kUrl,
                    {"--mode",
                     {u"production|test", u"production|test"},
                     {u"the URL of this mode from Quillmount.conf",
                      u"URL ovog načina iz Quillmount.conf"}},
                    {"--yes",
                     {},
                     {u"answers the \"already loaded\" questions yes",
                      u"na pitanja \"već unešen\" odgovara da"}},
                    {"--ignore-warnings",
                     {},
                     {u"answers \"Store anyway ?\" yes", u"na \"Ipak spremiti ?\" odgovara da"}}},
        .excludes = {{"--url", "--mode"}},
        .run =
            [](const shell::CommandLine& line) {
                StoreOptions options;
                int exit = 0;
                // Fills options.oib directly; when it returns false the command ends before
                // anything is stored.
                if (!OibOption(line, options.oib, exit)) {
                    return exit;
                }
                // Both options are marked required in this row, so the empty text is just a
                // fallback.
                options.client = line.Value("--client").value_or("");
                options.root = line.Value("--root").value_or("");
                // These two stay optional values, so RunStore can tell an option that was not
                // given from an empty one.
                options.url = line.Value("--url");
                options.mode = line.Value("--mode");
                // The two answers are separate: --yes covers the "already loaded" questions and
                // does not accept warnings, which needs --ignore-warnings.
                options.yes = line.Has("--yes");
                options.ignoreWarnings = line.Has("--ignore-warnings");
                return RunStore(options);
            },
    });
    // Reads the same two files as "store" but takes no URL or mode. Here --oib may be left out,
    // and null is then passed on.
    program.commands.push_back({
        .name = "verify",
        .summary = {u"compares the device's check records with the files; stores nothing",
                    u"uspoređuje zapise provjere uređaja s datotekama; ništa ne sprema"},
        .example = {u"verify --client client.p12 --root root.cer",
                    u"verify --client klijent.p12 --root root.cer"},
        .options = {Required(kClient), Required(kRoot), kOib},
        .outputs = shell::kJsonOutput,
        .run =
            [](const shell::CommandLine& line) {
                std::string oib;
                int exit = 0;
                if (!OibOption(line, oib, exit)) {
                    return exit;
                }
                // The values are dereferenced without a test, which relies on both options being
                // marked required above. The temporary strings live until the full call ends, so
                // the pointers hold while RunVerify runs but must not be kept after it.
                return RunVerify(line.Value("--client")->c_str(), line.Value("--root")->c_str(),
                                 line.Has("--oib") ? oib.c_str() : nullptr, line.Json());
            },
    });
    program.commands.push_back(shell::DevicesEntry(ReadDeviceDetails));
    // OfferShared gets this object before HistoryEntry makes a row from it, so the order of these
    // lines matters. The history is set up with the dialog's program name, while the sync row
    // below uses this program's own.
    record::HistoryCommand history{quillmount::kProgramDialog, true, UsageError};
    record::shared::OfferShared(history);
    program.commands.push_back(record::HistoryEntry(history));
    program.commands.push_back(record::shared::SyncEntry(quillmount::kProgramCli));
    // Nothing reaches a device the technician has not named while several are attached.
    shell::AddDeviceChoice(program, {"status", "store", "verify"});
    return program;
}

}  // namespace

// The result of RunProgram, such as the code a command's `run` returned, becomes the exit code of
// the process.
int main(int argc, char** argv) {
    return shell::RunProgram(Table(), argc, argv);
}

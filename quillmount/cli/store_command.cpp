#include "quillmount/cli/store_command.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "quillmount/certificates/certificate_reader.h"
#include "quillmount/cli/check_command.h"
#include "quillmount/cli/cli_signals.h"
#include "quillmount/cli/cli_texts.h"
#include "quillmount/cli/console_ui.h"
#include "quillmount/cli/device_library.h"
#include "quillmount/cli/input_files.h"
#include "quillmount/cli/password_input.h"
#include "quillmount/cli/record_commands.h"
#include "quillmount/cli/stored_endpoints.h"
#include "quillmount/cli/usage.h"
#include "quillmount/detail_messages.h"
#include "quillmount/messages.h"
#include "quillmount/store/loader_logic.h"
#include "quillmount/device/same_device.h"
#include "quillmount/store/service_record_rows.h"
#include "shell/interrupt/interrupt.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/encoding.h"

namespace quillmount_cli {

namespace {

// A URL --mode makes from a setting is refused with the setting to mend.
bool UrlUsable(const std::u16string& url, const std::optional<std::string>& mode, ConsoleUi& ui) {
    const std::optional<quillmount::DetailMessage> problem = quillmount::UrlProblem(url, nullptr);
    if (!problem) {
        return true;
    }
    ui.ShowErrorDetail(quillmount::MessageOf(quillmount::LoaderMessage::InvalidUrl),
                       quillmount::DetailOf(*problem));
    if (mode) {
        std::fprintf(stderr, "%s\n",
                     UsageText({u"The URL is made from the setting %s in Quillmount.conf: correct "
                                u"it there.",
                                u"URL je sastavljen iz postavke %s u Quillmount.conf: ispravite "
                                u"je ondje."},
                               {*mode == "test" ? "TestHost" : "ProductionHost"})
                         .c_str());
    }
    return false;
}

// The two files read as Save will read them, before the device is waited for: a wrong password
// or a file that is no certificate is said at once.
bool FilesReadAsSaveReadsThem(ConsoleUi& ui, const StoreOptions& options,
                              const Password& password) {
    std::string certText;
    std::string keyText;
    std::string rootText;
    const bool read =
        quillmount::ReadClientCertificate(options.client, password.text, &certText, &keyText, ui) &&
        quillmount::ReadRootCertificate(options.root, rootText, ui);
    quillmount::WipeText(keyText);
    return read;
}

// A store refused before the device was touched is still a store the technician tried: its row
// keeps the inputs it was given, so the record says which OIB and URL were refused.
int RefusedBeforeTheDevice(const ConsoleUi& ui, const StoreOptions& options,
                           const std::u16string& url) {
    quillmount::SaveResult refused;
    refused.oib = options.oib;
    refused.url = shell::WideToMbyte(url);
    record::ServiceRow row =
        quillmount::StoreRow(refused, quillmount::DeviceLink{}, quillmount::kProgramCli, false);
    row.message = ui.lastError;
    RecordRow(row);
    return kExitFailed;
}

}  // namespace

int RunStore(const StoreOptions& options) {
    if (options.url.has_value() == options.mode.has_value()) {
        return UsageError(UsageText(
            {u"store needs one of --url and --mode", u"store traži jedno od --url i --mode"}));
    }
    const std::string mode = options.mode.value_or("");
    if (options.mode && mode != "production" && mode != "test") {
        return UsageError(
            UsageText({u"--mode is production or test", u"--mode je production ili test"}));
    }
    ConsoleUi ui(options.yes);
    ui.ignoreWarnings = options.ignoreWarnings;
    const quillmount::Endpoints endpoints = StoredEndpoints();
    const std::u16string url = options.url      ? shell::MbyteToWide(*options.url)
                               : mode == "test" ? endpoints.TestUrl()
                                                : endpoints.ProductionUrl();
    if (options.url && url.empty() && !options.url->empty()) {
        return UsageError(UsageText({u"--url must be UTF-8 text", u"--url mora biti UTF-8 tekst"}));
    }
    // Everything the store takes is checked before the device is waited for, so that a wrong
    // input is said at once and nothing is sent.
    if (!UrlUsable(url, options.mode, ui)) {
        return RefusedBeforeTheDevice(ui, options, url);
    }
    if (options.oib.empty()) {
        ui.ShowError(quillmount::MessageOf(quillmount::LoaderMessage::InvalidOib));
        return RefusedBeforeTheDevice(ui, options, url);
    }
    if (!InputFilesReadable(ui, options.client, options.root)) {
        return RefusedBeforeTheDevice(ui, options, url);
    }
    Password password;
    if (!GetPassword(password)) {
        return PasswordFailureExit();
    }
    if (!FilesReadAsSaveReadsThem(ui, options, password)) {
        return RefusedBeforeTheDevice(ui, options, url);
    }
    const auto progress = std::make_shared<StoreProgress>();
    WatchSignals(progress);
    quillmount::DeviceLink link;
    LoadDeviceLibrary(link);
    quillmount::LoaderLogic logic(link, ui);
    logic.m_endpoints = endpoints;
    logic.m_checkSettings = StoredCheckSettings();
    ui.SetText(quillmount::kIdOib, shell::MbyteToWide(options.oib));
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
    if (row.outcome == record::kOutcomeUnverified && row.message.empty()) {
        row.message = Say(CliText::LoadNotVerified);  // the line the interrupt printed above
    }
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
    std::printf("%s\n",
                shell::WideToMbyte(quillmount::StoredAndVerifiedText(result.device)).c_str());
    std::printf("%s\n", Say(CliText::VerifiedInDevice).c_str());
    std::printf("  %s%s\n", Label(CliText::ClientCertificate).c_str(), result.clientMd5.c_str());
    std::printf("  %s%s\n", Label(CliText::ClientKey).c_str(), result.keyMd5.c_str());
    std::printf("  %s%s\n", Label(CliText::RootCertificate).c_str(), result.rootMd5.c_str());
    std::printf("  %s%s\n", Label(CliText::Url).c_str(),
                shell::ShowControlCharacters(result.url).c_str());
    return kExitOk;
}

}  // namespace quillmount_cli

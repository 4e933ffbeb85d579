/*
 * Waits for a device, asks it for the OIB, the URL and the three check records one after another,
 * compares the records with the service record, and only then prints the report as text or JSON.
 * LoaderLogic does the asking; ConsoleUi holds the status and the OIB, which are fetched from it
 * by field. A request that fails does not end the command: its place is marked and the rest is
 * still shown. Once a device has been reached, only a signal changes the exit from success.
 */
#include "quillmount/cli/status_command.h"

#include <cstdio>
#include <string>
#include <utility>

#include "quillmount/cli/certificate_details.h"
#include "quillmount/cli/check_command.h"
#include "quillmount/cli/cli_signals.h"
#include "quillmount/cli/cli_texts.h"
#include "quillmount/cli/console_ui.h"
#include "quillmount/cli/device_library.h"
#include "quillmount/cli/record_commands.h"
#include "quillmount/messages.h"
#include "quillmount/store/loader_logic.h"
#include "quillmount/store/service_record_rows.h"
#include "shell/interrupt/interrupt.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/encoding.h"

namespace quillmount_cli {

namespace {

// What the device sent, with its control characters shown, after a label of our own.
void PrintDeviceText(CliText label, const std::string& text) {
    std::printf("%s%s\n", Label(label).c_str(), shell::ShowControlCharacters(text).c_str());
}

// One check record, or what stands in its place when the request failed.
struct CheckRecord {
    // Tells a real answer from the words put in its place. Look at it before using `text` as data,
    // since `text` is filled in both cases.
    bool read = false;
    std::string text;
};

CheckRecord ReadCheckRecord(quillmount::LoaderLogic& logic, uint8_t command) {
    CheckRecord record;
    record.read = logic.SendSimpleRequest(command, &record.text);
    if (!record.read) {
        // A fresh device refuses the check of an empty slot, so this is no failure of the device.
        record.text = Say(CliText::NoCheckRecord);
    }
    return record;
}

nlohmann::json CheckRecordJson(const CheckRecord& record) {
    // Null keeps the replacement words, which vary with the language, out of the JSON; the reason
    // is listed under `errors`.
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

}  // namespace

int RunStatus(bool json) {
    ConsoleUi ui(false);
    // With JSON the status lines are held back; the last status text goes into the document
    // instead.
    ui.printStatus = !json;
    WatchSignals();
    quillmount::DeviceLink link;
    LoadDeviceLibrary(link);
    quillmount::LoaderLogic logic(link, ui);
    if (!link.WaitForDevice(ui, Stop)) {
        // The wait ends with false both for a signal and for no device, so the signal is ruled out
        // first; it has its own exit status and prints no document.
        if (shell::Interrupted()) {
            return shell::InterruptExitCode();
        }
        if (json) {
            PrintJson({{"connected", false},
                       {"status", shell::WideToMbyte(ui.GetText(quillmount::kIdStatus))}});
        }
        return kExitFailed;
    }
    // The OIB lands in the ui's field, not in a return value, so this must run before the
    // GetText(kIdOib) below.
    logic.ReadOibFromDevice();
    std::string url;
    const bool urlRead = logic.SendSimpleRequest(quillmount::CMD_READ_URL, &url);
    const std::string oib = shell::WideToMbyte(ui.GetText(quillmount::kIdOib));
    const CheckRecord root = ReadCheckRecord(logic, quillmount::CMD_CHECK_ROOT_CERT);
    const CheckRecord client = ReadCheckRecord(logic, quillmount::CMD_CHECK_CLIENT_CERT);
    const CheckRecord key = ReadCheckRecord(logic, quillmount::CMD_CHECK_CLIENT_KEY);
    // A signal may have cut the reads short. Leaving here keeps unread slots from being compared
    // and reported as if the device had refused them.
    if (shell::Interrupted()) {
        return shell::InterruptExitCode();
    }
    // The order is client, key, root, unlike the order of the reads above. An unread slot is
    // passed as an empty string, so the "no record" words never reach the comparison.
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
        // Pairs each record with its JSON name. If only the key's check is refused, `errors` gets
        // one entry with slot client_key, and records.client_key is null.
        for (const auto& [slot, record] :
             {std::pair<const char*, const CheckRecord*>{"root_certificate", &root},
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
                    {{"root_certificate", CheckRecordJson(root)},
                     {"client_certificate", CheckRecordJson(client)},
                     {"client_key", CheckRecordJson(key)}}},
                   {"errors", errors}});
        return kExitOk;
    }
    // Done after the JSON branch, which gives a failed URL as null; only the text output shows the
    // message in its place.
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

}  // namespace quillmount_cli

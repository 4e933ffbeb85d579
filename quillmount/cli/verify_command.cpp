/*
 * Compares three files' texts with what the device says it holds, by MD5 and, when given, by OIB.
 * The files are read and hashed first, so a bad file or password ends the command before the
 * device is waited for and before a row is recorded. Then each slot's check record is requested
 * and judged, and the answers are also compared with the service record. The row is written before
 * the result is printed, so interrupted, disconnected and changed-device runs leave one too. The
 * exit is success only when all three slots match.
 */
#include "quillmount/cli/verify_command.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "quillmount/certificates/certificate_reader.h"
#include "quillmount/certificates/md5_hex.h"
#include "quillmount/cli/certificate_details.h"
#include "quillmount/cli/check_command.h"
#include "quillmount/cli/cli_signals.h"
#include "quillmount/cli/cli_texts.h"
#include "quillmount/cli/console_ui.h"
#include "quillmount/cli/device_library.h"
#include "quillmount/cli/input_files.h"
#include "quillmount/cli/password_input.h"
#include "quillmount/cli/record_commands.h"
#include "quillmount/cli/usage.h"
#include "quillmount/device/same_device.h"
#include "quillmount/messages.h"
#include "quillmount/store/loader_logic.h"
#include "quillmount/store/service_record_rows.h"
#include "shell/device/same_device.h"
#include "shell/interrupt/interrupt.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/encoding.h"

namespace quillmount_cli {
namespace {

// One compared item: what to ask for, the MD5 expected from the file, and the answer. RunVerify
// initialises only the first three members, by position, so their order matters; the others keep
// their defaults until filled.
struct Slot {
    const char* key;  // JSON name
    CliText label;    // printed name
    uint8_t command;
    std::string md5{};  // of the file's text
    // What the device answered.
    bool answered = false;
    // The answer as received; CheckRecordMatches splits it into `oib` and `digest`.
    std::string record{};
    std::string oib{};
    std::string digest{};
    bool matches = false;
};

std::string Text(const shell::MessagePair& pair) {
    return shell::WideToMbyte(shell::PickText(pair));
}

}  // namespace

// A null `oib` means the OIB is not compared; the MD5s still are.
int RunVerify(const char* client, const char* root, const char* oib, bool json) {
    ConsoleUi ui(false);
    ui.printStatus = !json;
    // A file that cannot be read is said before the password is asked and the device waited for.
    const bool readable = InputFilesReadable(ui, client, root);
    Password password;
    // Unreadable files skip the prompt but do not return here, so that the failure branch below
    // can still print its JSON document.
    if (readable && !GetPassword(password)) {
        return PasswordFailureExit();
    }
    // The order is relied on below: indexes 0, 1 and 2 pick the MD5s, the record texts and the
    // slot names, and the last slot is the one before which the device is looked at again.
    std::array<Slot, 3> slots{{
        {"client_certificate", CliText::ClientCertificate, quillmount::CMD_CHECK_CLIENT_CERT},
        {"client_key", CliText::ClientKey, quillmount::CMD_CHECK_CLIENT_KEY},
        {"root_certificate", CliText::RootCertificate, quillmount::CMD_CHECK_ROOT_CERT},
    }};
    record::ServiceRow row;
    {
        std::string certText;
        std::string keyText;
        std::string rootText;
        // Stops at the first file that fails. The texts then stay empty or partial, and the MD5s
        // made from them are dropped by the return below.
        const bool read =
            readable &&
            quillmount::ReadClientCertificate(client, password.text, &certText, &keyText, ui) &&
            quillmount::ReadRootCertificate(root, rootText, ui);
        slots[0].md5 = quillmount::Md5Hex(certText);
        slots[1].md5 = quillmount::Md5Hex(keyText);
        slots[2].md5 = quillmount::Md5Hex(rootText);
        if (const auto facts = quillmount::DescribeCertificate(certText)) {
            row.client = quillmount::CertificateRow(*facts, slots[0].md5);
        }
        if (const auto facts = quillmount::DescribeCertificate(rootText)) {
            row.root = quillmount::CertificateRow(*facts, slots[2].md5);
        }
        // Comes after the key's MD5 is taken, as the hash needs the text, and before the failure
        // return, so both ways out wipe it. From here on only the MD5 stands for the key.
        quillmount::WipeText(keyText);
        if (!read) {
            if (json) {
                // `connected` is null because no device was looked for; false is kept for a wait
                // that ended without one.
                nlohmann::json document = {
                    {"connected", nullptr}, {"error", ui.lastError}, {"matches", false}};
                if (!ui.lastDetail.empty()) {
                    document["error_detail"] = ui.lastDetail;
                }
                PrintJson(document);
            }
            return kExitFailed;
        }
    }

    WatchSignals();
    quillmount::DeviceLink link;
    LoadDeviceLibrary(link);
    quillmount::LoaderLogic logic(link, ui);
    const bool connected = link.WaitForDevice(ui, shell::Interrupted);
    const std::string expectedOib = oib != nullptr ? oib : "";
    // The three records must come from one device: it is named at the start and looked at again
    // before the last read.
    const std::string startDevice = quillmount::AttachedDeviceName(link);
    // Stays empty while the device is the same; a name here sends the run to the changed-device
    // ending after the loop.
    std::string changedTo;
    bool allMatch = connected;
    for (Slot& slot : slots) {
        // Compared by address, so this holds for the last slot only. If the client and key answers
        // came from one device and another is now attached, the root is never requested and the
        // answers are not mixed.
        if (&slot == &slots.back() && connected) {
            const std::string now = quillmount::AttachedDeviceName(link);
            if (shell::AnotherDevice(startDevice, now)) {
                changedTo = now;
                allMatch = false;
                break;
            }
        }
        // After a signal the remaining slots are skipped without a request; they stay unanswered
        // and so do not match.
        if (connected && !shell::Interrupted() &&
            logic.SendSimpleRequest(slot.command, &slot.record)) {
            slot.answered = true;
            // Null, not an empty string, tells the check to leave the OIB out.
            slot.matches = quillmount::CheckRecordMatches(slot.record, slot.md5,
                                                          oib != nullptr ? &expectedOib : nullptr,
                                                          slot.oib, slot.digest);
        }
        // Starts as `connected`, so without a device it stays false; one slot that differs or gave
        // no answer is enough to make it false.
        allMatch = allMatch && slot.matches;
    }
    const auto recordText = [](const Slot& slot) { return slot.answered ? slot.record : ""; };
    const record::Comparison against =
        connected ? CompareWithRecord(
                        link, {recordText(slots[0]), recordText(slots[1]), recordText(slots[2])})
                  : record::Comparison{};
    row.program = quillmount::kProgramCli;
    row.operation = record::kOperationVerify;
    // A signal ends verify as it ends every command: its row says so, its exit is 128 + the signal.
    const bool interrupted = shell::Interrupted();
    row.outcome = record::OutcomeOf(allMatch, interrupted);
    std::vector<std::string> differing;
    const char* slotNames[] = {"client", "key", "root"};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // A slot without an answer counts as differing: if the key's request fails and the other
        // two match, the list is just "key". Without a device the list stays empty, so the message
        // below can be the connection status.
        if (connected && !slots[i].matches) {
            differing.push_back(slotNames[i]);
        }
    }
    // When a slot differs, what to do is the last word, on screen and in the row.
    const std::string differsLine =
        differing.empty() ? std::string()
                          : shell::WideToMbyte(quillmount::DiffersFromFilesText(differing));
    row.message = !connected          ? shell::WideToMbyte(ui.GetText(quillmount::kIdStatus))
                  : differing.empty() ? shell::WideToMbyte(quillmount::ComparisonText(against))
                                      : differsLine;
    quillmount::FillDevice(row, link);
    // The answers belong to the first device, so its name replaces the serial FillDevice has just
    // set; this has to follow that call. The row is recorded without the OIB, key MD5 and check
    // records, which are filled in only further down.
    if (!changedTo.empty()) {
        const std::string said =
            shell::WideToMbyte(quillmount::DeviceChangedText(startDevice, changedTo, true));
        row.message = said;
        row.deviceSerial = startDevice;
        RecordRow(row);
        std::fprintf(stderr, "%s\n", said.c_str());
        return kExitFailed;
    }
    row.oib = oib != nullptr ? oib : "";
    row.keyMd5 = slots[1].md5;
    row.checkClient = recordText(slots[0]);
    row.checkKey = recordText(slots[1]);
    row.checkRoot = recordText(slots[2]);
    // Written before the interrupt exit, so a verify cut short by a signal still leaves its row,
    // though it prints no result.
    RecordRow(row);
    if (interrupted) {
        return shell::InterruptExitCode();
    }

    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const Slot& slot : slots) {
            // Stays null for a slot without an answer, which tells it apart from one that answered
            // with another MD5.
            nlohmann::json device;
            if (slot.answered) {
                device = {{"oib", slot.oib}, {"md5", slot.digest}};
                PutOutsideText(device, "record", slot.record);
            }
            list.push_back({{"slot", slot.key},
                            {"command", slot.command},
                            {"matches", slot.matches},
                            {"device", device},
                            {"expected",
                             {{"oib", oib != nullptr ? nlohmann::json(oib) : nlohmann::json()},
                              {"md5", slot.md5}}}});
        }
        PrintJson({{"connected", connected},
                   {"status", shell::WideToMbyte(ui.GetText(quillmount::kIdStatus))},
                   {"slots", list},
                   {"service_record", connected ? ComparisonJson(against) : nlohmann::json()},
                   {"matches", allMatch}});
        return allMatch ? kExitOk : kExitFailed;
    }
    if (!connected) {
        return kExitFailed;
    }
    if (oib == nullptr) {
        std::printf(
            "%s\n",
            Text({u"OIB: not compared (no --oib)", u"OIB: nije uspoređen (nema --oib)"}).c_str());
    }
    // Makes the files' line the OIB, a comma and the MD5; without --oib it is the MD5 alone.
    const std::string expectedOibWord = oib != nullptr ? std::string(oib) + "," : std::string();
    // "device:" and "files:" padded to one column.
    const std::string deviceSide = Say(CliText::DeviceSide);
    const std::string filesSide = Say(CliText::FilesSide);
    // Counts UTF-16 units, not bytes: a letter such as "č" takes two bytes in UTF-8 but one
    // column, and counting bytes would shift the line.
    const auto width = [](const std::string& t) { return shell::MbyteToWide(t).size(); };
    // The extra one leaves a space after the longer label. With "device:" (7) and "files:" (6) the
    // column is 8, so they get one and two spaces.
    const std::size_t column = std::max(width(deviceSide), width(filesSide)) + 1;
    const auto padded = [&](const std::string& t) {
        return t + std::string(column - width(t), ' ');
    };
    for (const Slot& slot : slots) {
        std::printf("%s%s\n", Label(slot.label).c_str(),
                    Text(slot.matches ? shell::MessagePair{u"matches", u"odgovara"}
                                      : shell::MessagePair{u"differs", u"razlikuje se"})
                        .c_str());
        // The pointers come from temporary strings, which live until the printf call ends; storing
        // one in a variable first would leave it dangling.
        std::printf(
            "  %s%s\n", padded(deviceSide).c_str(),
            slot.answered
                ? shell::ShowControlCharacters(slot.record).c_str()
                : Text(quillmount::MessageOf(quillmount::LoaderMessage::CertificateReadFailed))
                      .c_str());
        std::printf("  %s%s%s\n", padded(filesSide).c_str(), expectedOibWord.c_str(),
                    slot.md5.c_str());
    }
    PrintComparison(against);
    if (!differsLine.empty()) {
        std::printf("%s\n", differsLine.c_str());
    }
    return allMatch ? kExitOk : kExitFailed;
}

}  // namespace quillmount_cli

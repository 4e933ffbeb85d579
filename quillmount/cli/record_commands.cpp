/*
 * Ties the commands to the service record in two ways: a finished row is written and then handed
 * on for sharing, and the device's answers are compared with what was recorded. The comparison
 * comes back as a value, which the caller then has printed as one line or turned into JSON. A
 * record that cannot be written or read gives a warning and no failure, so the caller's exit
 * status does not depend on it.
 */
#include "quillmount/cli/record_commands.h"

#include <cstdio>

#include "quillmount/cli/usage.h"
#include "quillmount/store/service_record_rows.h"
#include "record/record_writer.h"
#include "record/shared/shared_record.h"
#include "shell/terminal/command_table.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/encoding.h"

namespace quillmount_cli {

void RecordRow(const record::ServiceRow& row) {
    if (const auto warning = record::WriteRowWarning(row)) {
        std::fprintf(
            stderr, "%s\n",
            shell::Said({u"warning: %s", u"upozorenje: %s"}, {shell::WideToMbyte(*warning)})
                .c_str());
    }
    // Runs after the write, and also when the write gave a warning.
    record::shared::SendAfterJobOrSay(quillmount::kProgramCli, stderr);
}

record::Comparison CompareWithRecord(const quillmount::DeviceLink& link,
                                     const record::CheckRecords& device) {
    std::string unreadable;
    const record::Comparison comparison =
        quillmount::CompareDeviceWithRecord(link, device, &unreadable);
    // The text is filled only on a read problem; the comparison is still returned, so the caller
    // needs no error path.
    if (!unreadable.empty()) {
        std::fprintf(stderr, "%s\n",
                     shell::Said({u"warning: the service record cannot be read: %s",
                                  u"upozorenje: servisni zapis ne može se pročitati: %s"},
                                 {unreadable})
                         .c_str());
    }
    return comparison;
}

void PrintComparison(const record::Comparison& comparison) {
    // It names the recorded certificate, whose name came from outside.
    std::printf("%s\n", shell::ShowControlCharacters(
                            shell::WideToMbyte(quillmount::ComparisonText(comparison)))
                            .c_str());
}

nlohmann::json ComparisonJson(const record::Comparison& c) {
    nlohmann::json j = {{"state", quillmount::ComparisonKey(c.state)},
                        {"text", shell::WideToMbyte(quillmount::ComparisonText(c))}};
    // Without a recorded store these keys are absent, not null, so a reader looks at `state`
    // first. days_left alone can be null while the others are present.
    if (c.state != record::DeviceAgainstRecord::NoStoreRecorded) {
        j["stored_at"] = c.storedAt;
        j["client_subject"] = c.clientSubject;
        j["days_left"] = c.daysLeft ? nlohmann::json(*c.daysLeft) : nlohmann::json();
        j["differing_slots"] = c.differingSlots;
    }
    return j;
}

}  // namespace quillmount_cli

/*
 * Stamps a finished operation's row and adds it to the record, handing back failures as text.
 * WriteRowWarning wraps WriteRow and turns its result into one message.
 */
#include "record/record_writer.h"

#include "record/record_place.h"
#include "record/service_record.h"
#include "shell/text/encoding.h"

namespace record {

const char* ProgramVersion() {
    return TALVORIN_VERSION;
}

std::optional<std::string> WriteRow(ServiceRow row, std::string* warning) {
    if (!RecordEnabled()) {
        return std::nullopt;
    }
    // Replaces whatever the caller had put in these three fields; `row` is a copy, so the caller's
    // own stays as it was.
    row.time = UtcNow();
    row.user = CurrentUser();
    row.version = ProgramVersion();
    Failure failure;
    auto db = ServiceRecord::Open(DatabaseFile(), true, failure);
    if (db && !failure) {
        failure = db->Add(row);
        if (warning != nullptr) {
            *warning = db->Warning();
        }
    }
    if (failure) {
        return failure.reason;
    }
    return std::nullopt;
}

std::optional<std::u16string> WriteRowWarning(const ServiceRow& row) {
    std::string warning;
    const auto reason = WriteRow(row, &warning);
    if (!reason && warning.empty()) {
        return std::nullopt;
    }
    // A failure reason takes precedence over the ownership warning.
    return shell::FillText(reason ? kNotWritten : kOthersRecord,
                           {shell::MbyteToWide(reason ? *reason : warning)});
}

}  // namespace record

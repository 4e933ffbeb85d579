#include "record/record_writer.h"

#include "record/record_place.h"
#include "record/service_record.h"
#include "shell/text/encoding.h"

namespace record {

const char* ProgramVersion() {
    return TALVORIN_VERSION;
}

std::optional<std::string> WriteRow(ServiceRow row) {
    if (!RecordEnabled()) {
        return std::nullopt;
    }
    row.time = UtcNow();
    row.user = CurrentUser();
    row.version = ProgramVersion();
    Failure failure;
    auto db = ServiceRecord::Open(DatabaseFile(), true, failure);
    if (db && !failure) {
        failure = db->Add(row);
    }
    if (failure) {
        return failure.reason;
    }
    return std::nullopt;
}

std::optional<std::u16string> WriteRowWarning(const ServiceRow& row) {
    const auto reason = WriteRow(row);
    if (!reason) {
        return std::nullopt;
    }
    std::u16string text(shell::PickText(kNotWritten));
    text.replace(text.find(u"%1"), 2, shell::MbyteToWide(*reason));
    return text;
}

}  // namespace record

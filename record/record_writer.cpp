#include "record/record_writer.h"

#include "record/record_place.h"
#include "record/service_record.h"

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

}  // namespace record

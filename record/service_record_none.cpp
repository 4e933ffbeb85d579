// The record where the build has no SQLite (Windows): every open fails with the reason, so
// `history` says why it lists nothing and a write never happens.
#include "record/service_record.h"

namespace record {

namespace {

constexpr const char* kNoRecord = "this Windows build keeps no service record (no SQLite)";

}  // namespace

ServiceRecord::~ServiceRecord() = default;

std::unique_ptr<ServiceRecord> ServiceRecord::Open(const std::filesystem::path&, bool,
                                                   Failure& failure) {
    failure.reason = kNoRecord;
    return nullptr;
}

Failure ServiceRecord::Add(const ServiceRow&) {
    return {kNoRecord};
}

Failure ServiceRecord::AddAll(std::span<const ServiceRow>) {
    return {kNoRecord};
}

Failure ServiceRecord::AddEach(const std::function<const ServiceRow*()>&) {
    return {kNoRecord};
}

Failure ServiceRecord::EachRow(const RowQuery&, const std::function<bool(const ListedRow&)>&) {
    return {kNoRecord};
}

Failure ServiceRecord::MaxLengths(const RowQuery&, std::span<const char* const>,
                                  std::vector<int64_t>&) {
    return {kNoRecord};
}

std::vector<ServiceRow> ServiceRecord::Rows(const RowFilter&, Failure& failure) {
    failure.reason = kNoRecord;
    return {};
}

std::optional<ServiceRow> ServiceRecord::LastStore(const std::string&, Failure& failure) {
    failure.reason = kNoRecord;
    return std::nullopt;
}

}  // namespace record

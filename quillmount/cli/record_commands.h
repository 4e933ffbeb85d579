#pragma once
// quillmount-cli's side of the service record: the row each store and verify leaves, and the
// device read against its record in status and verify.

#include <nlohmann/json.hpp>
#include <string>

#include "quillmount/store/loader_logic.h"
#include "record/record_queries.h"

namespace quillmount_cli {

// Adds the row; a record that cannot be written gives one "warning:" line on standard error.
void RecordRow(const record::ServiceRow& row);

// The device's check records against its newest recorded store: one line on standard output,
// or the same facts as JSON.
record::Comparison CompareWithRecord(const quillmount::DeviceLink& link,
                                     const record::CheckRecords& device);
void PrintComparison(const record::Comparison& comparison);
nlohmann::json ComparisonJson(const record::Comparison& comparison);

}  // namespace quillmount_cli

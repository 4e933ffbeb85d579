#pragma once
// A row as JSON that never fails to print: a text that is not UTF-8 (a device's check record,
// a network's name from the air) is given with U+FFFD for each bad byte, and its raw bytes in
// hex beside it under the same key with "_bytes".

#include <nlohmann/json.hpp>
#include <string>

#include "record/history_columns.h"

namespace record {

// The text with each byte of a malformed UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);
bool IsUtf8(const std::string& text);

// Every column of the row, nested as the documents carry them ("device", "client", "root",
// "check_records", "ftp"), and "days_left" in an --expiring listing. `withBytes` false leaves
// out the "_bytes" keys, for a flat form whose columns are fixed (CSV).
nlohmann::ordered_json RowJson(const ListedRow& listed, bool withBytes = true);

}  // namespace record

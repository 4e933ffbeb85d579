#pragma once
// Adding the row of an operation that ended. The operation has already run: a record that cannot
// be written gives one warning and changes nothing else.

#include <optional>
#include <string>

#include "record/service_row.h"
#include "shell/text/language.h"

namespace record {

// The version the rows name.
const char* ProgramVersion();

// Fills the time, the user and the version, then adds the row to DatabaseFile(). The reason when
// it was not written; nothing when it was, or when TALVORIN_RECORD=off. `warning`, when given,
// gets what the open found worth saying (a file or folder of another user).
std::optional<std::string> WriteRow(ServiceRow row, std::string* warning = nullptr);

// "The service record was not written: %1", %1 the reason.
inline constexpr shell::MessagePair kNotWritten = {u"The service record was not written: %1",
                                                   u"Servisni zapis nije upisan: %1"};

// "The service record belongs to another user: %1", %1 the file or folder.
inline constexpr shell::MessagePair kOthersRecord = {
    u"The service record belongs to another user: %1",
    u"Servisni zapis pripada drugom korisniku: %1"};

// WriteRow as the programs use it: the one warning to show (interface language) when the row
// could not be written, or was written into a record of another user.
std::optional<std::u16string> WriteRowWarning(const ServiceRow& row);

}  // namespace record

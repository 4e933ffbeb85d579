#pragma once
// What the certificate loader puts into the service record, and how it reads a device against
// the newest store recorded for it. Shared by the dialog and quillmount-cli.

#include <ctime>
#include <string>
#include <vector>

#include "quillmount/store/loader_logic.h"
#include "record/record_queries.h"
#include "record/service_row.h"

namespace quillmount {

inline constexpr const char* kProgramDialog = "quillmount";
inline constexpr const char* kProgramCli = "quillmount-cli";

// The device's identity from obx_interface; nothing filled when no device is attached.
void FillDevice(record::ServiceRow& row, const DeviceLink& link);

// A certificate's columns: subject, issuer, serial, validity (ISO 8601 UTC) and `md5`.
record::CertificateColumns CertificateRow(const CertificateFacts& facts, const std::string& md5);

// The row of one Save, whatever its end. `interrupted`: Ctrl+C or a closing dialog stopped it.
record::ServiceRow StoreRow(const SaveResult& result, const DeviceLink& link,
                            const std::string& program, bool interrupted);

// "OIB,MD5" as the read-back compares check records: the two words, without what surrounds them.
std::string CheckRecordText(const std::string& response);

// The device's three check records against the newest successful store of that device. A
// failure to read the record is reported in `unreadable` (English reason) and gives no store.
record::Comparison CompareDeviceWithRecord(const DeviceLink& link,
                                           const record::CheckRecords& device,
                                           std::string* unreadable = nullptr,
                                           std::time_t now = std::time(nullptr));

// The one line that says it, in the interface language.
std::u16string ComparisonText(const record::Comparison& comparison);

// verify's last line when slots (`"client"`, `"key"`, `"root"`) differ from the files: "The
// device differs from the files (…): store again."
std::u16string DiffersFromFilesText(const std::vector<std::string>& slots);

// The key the JSON documents carry: "matches", "differs" or "no_store_recorded".
const char* ComparisonKey(record::DeviceAgainstRecord state);

}  // namespace quillmount

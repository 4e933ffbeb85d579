#include "meshwarden/module/service_record_rows.h"

#include "platform/library.h"
#include "record/record_writer.h"
#include "shell/text/encoding.h"

namespace meshwarden {

record::ServiceRow WifiRow(const LinkChannel& link, const std::string& program,
                           const std::string& operation, bool ok, bool interrupted,
                           std::u16string_view message) {
    record::ServiceRow row;
    row.program = program;
    row.operation = operation;
    row.outcome = ok            ? record::kOutcomeOk
                  : interrupted ? record::kOutcomeInterrupted
                                : record::kOutcomeFailed;
    row.message = shell::WideToMbyte(message);
    KobriDeviceIdentity identity{};
    if (link.m_pfnIdentity != nullptr && link.m_pfnIdentity(&identity) == 1) {
        identity.serial[sizeof(identity.serial) - 1] = '\0';
        identity.address[sizeof(identity.address) - 1] = '\0';
        row.deviceSerial = identity.serial;
        row.deviceAddress = identity.address;
        row.vendorId = identity.vendorId;
        row.productId = identity.productId;
    }
    row.versionBefore = link.m_module.ModuleVersion();
    return row;
}

std::optional<std::u16string> WriteServiceRow(const record::ServiceRow& row) {
    const auto reason = record::WriteRow(row);
    if (!reason) {
        return std::nullopt;
    }
    std::u16string text(shell::PickText(record::kNotWritten));
    const auto at = text.find(u"%1");
    if (at != std::u16string::npos) {
        text.replace(at, 2, shell::MbyteToWide(*reason));
    }
    return text;
}

}  // namespace meshwarden

#include "meshwarden/module/service_record_rows.h"

#include "platform/library.h"
#include "shell/text/encoding.h"

namespace meshwarden {

record::ServiceRow WifiRow(const LinkChannel& link, const std::string& program,
                           const std::string& operation, bool ok, bool interrupted,
                           std::u16string_view message) {
    record::ServiceRow row;
    row.program = program;
    row.operation = operation;
    row.outcome = record::OutcomeOf(ok, interrupted);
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

}  // namespace meshwarden

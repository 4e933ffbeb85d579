/*
 * Reads both endpoint hosts from the settings, passing each default along as the fallback and
 * converting between Qt's strings and UTF-16.
 */
#include "quillmount/store/endpoint_settings.h"

#include "shell/qt_text.h"
#include "shell/settings.h"

namespace quillmount {
namespace {

std::u16string HostSetting(const char* name, std::u16string_view fallback) {
    return shell::FromQString(
        shell::GetProfileString(QLatin1String(name), shell::ToQString(fallback)));
}

}  // namespace

Endpoints ReadEndpoints() {
    Endpoints endpoints;
    // Replaces the default host that the member starts with.
    endpoints.productionHost = HostSetting("ProductionHost", kDefaultProductionHost);
    endpoints.testHost = HostSetting("TestHost", kDefaultTestHost);
    return endpoints;
}

}  // namespace quillmount

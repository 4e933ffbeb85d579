#include "quillmount/store/endpoint_settings.h"

#include "shell/qt/qstring.h"
#include "shell/settings/settings.h"
#include "shell/text/encoding.h"

namespace quillmount {
namespace {

std::u16string HostSetting(const char* name, std::u16string_view fallback) {
    return shell::FromQString(
        shell::GetProfileString(QLatin1String(name), shell::ToQString(fallback)));
}

}  // namespace

CheckSettings ReadCheckSettings() {
    CheckSettings settings;
    const std::u16string words = HostSetting("DemoIssuerWords", u"Demo");
    const auto split = SplitIssuerWords(shell::WideToMbyte(words));
    if (!split.empty()) {
        settings.demoIssuerWords = split;
    }
    const int days = shell::GetProfileInt(QStringLiteral("ExpiryWarningDays"), 30);
    settings.expiryWarningDays = days >= 0 ? days : 30;
    return settings;
}

Endpoints ReadEndpoints() {
    Endpoints endpoints;
    endpoints.productionHost = HostSetting("ProductionHost", kDefaultProductionHost);
    endpoints.testHost = HostSetting("TestHost", kDefaultTestHost);
    return endpoints;
}

}  // namespace quillmount

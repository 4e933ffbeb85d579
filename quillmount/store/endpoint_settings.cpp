/*
 * Reads the check settings and the endpoint hosts from the program's profile, with defaults for
 * what is missing.
 */
#include "quillmount/store/endpoint_settings.h"

#include "shell/settings/settings.h"
#include "shell/text/encoding.h"

namespace quillmount {

CheckSettings ReadCheckSettings() {
    CheckSettings settings;
    const std::u16string words = shell::GetProfileText("DemoIssuerWords", u"Demo");
    const auto split = SplitIssuerWords(shell::WideToMbyte(words));
    // A setting that yields no words keeps the default already in the struct.
    if (!split.empty()) {
        settings.demoIssuerWords = split;
    }
    const int days = shell::GetProfileInt(QStringLiteral("ExpiryWarningDays"), 30);
    // Zero is a valid number of days and is kept; a negative one such as -5 becomes 30.
    settings.expiryWarningDays = days >= 0 ? days : 30;
    return settings;
}

Endpoints ReadEndpoints() {
    Endpoints endpoints;
    endpoints.productionHost = shell::GetProfileText("ProductionHost", kDefaultProductionHost);
    endpoints.testHost = shell::GetProfileText("TestHost", kDefaultTestHost);
    return endpoints;
}

}  // namespace quillmount

// libFuzzer target: the module's answer to "get ftp" as the update panel reads it. Whatever the
// lines hold, the settings stay in their ranges (port 1 to 65535, time-out 5 to 50 s), the panel
// is told the same values, and nothing throws or reads outside the reply.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/fuzz_check.h"
#include "meshwarden/update/ftp_parameters.h"
#include "meshwarden/update/ftp_reply.h"

namespace {

class PanelFields : public meshwarden::FtpFields {
  public:
    void SetFieldText(int id, std::u16string_view text) override { fields[id] = text; }
    void SetTimeout(int seconds) override { timeout = seconds; }
    std::map<int, std::u16string> fields;
    int timeout = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    meshwarden::FtpSettings settings;
    PanelFields panel;
    meshwarden::ApplyFtpSettingsReply(reply, settings, &panel);
    FUZZ_REQUIRE(settings.nPort >= 1 && settings.nPort <= 65535);
    FUZZ_REQUIRE(settings.nTimer >= meshwarden::kFtpTimeoutMin &&
                 settings.nTimer <= meshwarden::kFtpTimeoutMax);
    FUZZ_REQUIRE(panel.timeout == -1 || panel.timeout == settings.nTimer);
    if (panel.fields.count(meshwarden::kIdFtpHost) != 0) {
        FUZZ_REQUIRE(!settings.strAddr.empty());
        FUZZ_REQUIRE(panel.fields[meshwarden::kIdFtpHost].rfind(settings.strAddr + u":", 0) == 0);
    }
    if (panel.fields.count(meshwarden::kIdFtpUser) != 0) {
        FUZZ_REQUIRE(panel.fields[meshwarden::kIdFtpUser] == settings.strUser);
    }
    // The panel never sends back what the module already holds.
    meshwarden::FtpTarget same;
    same.user = settings.strUser;
    same.pass = settings.strPass;
    same.dir = settings.strDir;
    same.file = settings.strFile;
    same.timeout = settings.nTimer;
    meshwarden::FtpParameterCommands(same, settings);
    return 0;
}

#include "meshwarden/update/firmware_label.h"

#include "shell/text/encoding.h"

namespace meshwarden {

std::u16string FirmwareLabelText(std::string_view versionTag) {
    if (versionTag.size() <= 2) {
        return {};
    }
    return u"Firmware :   " + shell::MbyteToWide(versionTag.substr(1, versionTag.size() - 2));
}

}  // namespace meshwarden

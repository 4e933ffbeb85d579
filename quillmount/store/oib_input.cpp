#include "quillmount/store/loader_logic.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace quillmount {

bool LoaderLogic::GetOibInput(std::string& oib) {
    oib.clear();
    const std::u16string text(shell::Trim(m_ui.GetText(kIdOib), shell::kWhiteSpace));
    if (text.empty()) {
        return false;
    }
    oib = shell::WideToMbyte(text);
    return true;
}

bool LoaderLogic::ReadOibFromDevice() {
    std::string word;
    if (!CheckDeviceSlot(CMD_CHECK_ROOT_CERT, word, {}, nullptr, true)) {
        m_ui.SetText(kIdOib, u"");
        return false;
    }
    word = std::string(shell::Trim(word, shell::kTrimSet));
    // No OIB in the device is a success with an empty field, not a failure.
    if (word.empty()) {
        m_ui.SetText(kIdOib, u"");
        return true;
    }
    // Letters pass too; a word such as "123-45" clears the field and fails.
    for (char c : word) {
        const bool letterOrDigit =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letterOrDigit) {
            m_ui.SetText(kIdOib, u"");
            return false;
        }
    }
    m_ui.SetText(kIdOib, shell::MbyteToWide(word));
    return true;
}

}  // namespace quillmount

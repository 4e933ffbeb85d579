#include <cstring>

#include "quillmount/store/loader_logic.h"

namespace quillmount {

bool LoaderLogic::SendRequest(uint8_t command, std::string_view argument, std::string* response) {
    if (response != nullptr) {
        response->clear();
    }
    if (!m_link.m_bConnected || m_link.m_pfnRequest == nullptr) {
        return false;
    }
    char buffer[kArgumentBytes] = {};
    if (argument.size() >= sizeof(buffer) || argument.find('\0') != std::string_view::npos) {
        return false;  // a cut argument would store something else than was asked
    }
    argument.copy(buffer, argument.size());  // an empty view may have no data at all
    char answer[kResponseBytes] = {};
    uint8_t status[kStatusAreaBytes] = {};
    const int result = m_link.m_pfnRequest(command, buffer, answer, status);
    if (result < 0 || (status[0] & kStatusCommandFailed) != 0) {
        return false;
    }
    if (response != nullptr) {
        // All 256 bytes without a NUL are a 256-character text.
        response->assign(answer, strnlen(answer, sizeof(answer)));
    }
    return true;
}

bool LoaderLogic::SendSimpleRequest(uint8_t command, std::string* response) {
    return SendRequest(command, {}, response);
}

}  // namespace quillmount

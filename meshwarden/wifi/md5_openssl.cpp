#include <openssl/evp.h>

#include "meshwarden/wifi/md5.h"

namespace meshwarden {

std::optional<std::array<uint8_t, 16>> Md5(std::string_view bytes) {
    std::array<uint8_t, 16> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace meshwarden

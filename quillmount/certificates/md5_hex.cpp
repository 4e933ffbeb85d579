/*
 * Hashes the bytes with OpenSSL's one-shot digest and writes each digest byte as two characters,
 * high half first, so 0x3A becomes "3A".
 */
#include "quillmount/certificates/md5_hex.h"

#include <openssl/evp.h>

#include "quillmount/certificates/crypto_init.h"

namespace quillmount {

std::string Md5Hex(std::string_view bytes) {
    // This may be the process's first use of OpenSSL.
    InitCrypto();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, EVP_md5(), nullptr) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * digestLength);
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

}  // namespace quillmount

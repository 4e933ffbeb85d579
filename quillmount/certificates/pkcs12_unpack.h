#pragma once
// PKCS#12 unpacking for the client reader: the private key and its certificate out of the bags,
// with the password chosen among the forms given, within the key-derivation limits.

#include <openssl/pkcs12.h>

#include <string>
#include <vector>

#include "quillmount/certificates/certificate_reader_internal.h"

namespace quillmount {

struct ClientParts {
    Owned<EVP_PKEY> key;
    Owned<X509> cert;
};

// The key and its certificate, with the first password that opens the file: none, the empty one
// or one of `typed`. False when none does or a derivation limit is reached; `macFailed`, when
// given, is set when the file carries a MAC that no password verifies.
bool OpenPkcs12(PKCS12* p12, const std::vector<std::string>& typed, ClientParts& parts,
                bool* macFailed = nullptr);

}  // namespace quillmount

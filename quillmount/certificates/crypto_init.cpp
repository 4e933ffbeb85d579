/*
 * Initialises OpenSSL and loads two providers into process-wide pointers inside a single call_once
 * body, which also registers their unloading for process exit.
 */
#include "quillmount/certificates/crypto_init.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <mutex>

#include "platform/debug.h"

namespace quillmount {
namespace {

OSSL_PROVIDER* g_pDefaultProvider = nullptr;
OSSL_PROVIDER* g_pLegacyProvider = nullptr;

// Registered after OpenSSL's own clean-up, so it runs before it: a provider still loaded when
// OpenSSL shuts down is never freed.
void UnloadProviders() {
    // Null when the load failed, so there is nothing to unload.
    if (g_pLegacyProvider != nullptr) {
        OSSL_PROVIDER_unload(g_pLegacyProvider);
    }
    if (g_pDefaultProvider != nullptr) {
        OSSL_PROVIDER_unload(g_pDefaultProvider);
    }
}

}  // namespace

void InitCrypto() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Comes before the loads, since OpenSSL may otherwise initialise itself there and read its
        // default configuration file.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
        g_pDefaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        if (g_pDefaultProvider == nullptr) {
            platform::DebugOutput(">>>> OpenSSL default provider not loaded ! <<<<");
        }
        g_pLegacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        if (g_pLegacyProvider == nullptr) {
            platform::DebugOutput(
                ">>>> OpenSSL legacy provider not loaded: RC2 encrypted files will not open <<<<");
        }
        std::atexit(UnloadProviders);
        // A failed load leaves entries in this thread's error queue, which a later caller could
        // take for its own.
        ERR_clear_error();
    });
}

}  // namespace quillmount

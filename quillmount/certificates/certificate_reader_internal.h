#pragma once
// What the certificate readers share and nothing else needs: owners for OpenSSL's objects, the
// file read whole into memory that is wiped, its PEM certificate, and the way out as PEM text.

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "quillmount/certificates/loader_ui.h"
#include "quillmount/detail_messages.h"
#include "quillmount/messages.h"

namespace quillmount {

struct OpenSslFree {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(PKCS12* p) const { PKCS12_free(p); }
    void operator()(STACK_OF(PKCS7) * p) const { sk_PKCS7_pop_free(p, PKCS7_free); }
    void operator()(STACK_OF(PKCS12_SAFEBAG) * p) const {
        sk_PKCS12_SAFEBAG_pop_free(p, PKCS12_SAFEBAG_free);
    }
    void operator()(std::FILE* p) const { std::fclose(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, OpenSslFree>;

// Leaves no OpenSSL error behind on the calling thread, whatever path the reading took.
struct ErrorQueueGuard {
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

// The whole file, in one buffer that is wiped whenever it is released or moved.
struct FileBytes {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { OPENSSL_clear_free(data, capacity); }
};

enum class FileRead { Ok, CannotOpen, TooLarge };

// Defined in certificate_file.cpp.
FileRead ReadWholeFile(const std::filesystem::path& path, FileBytes& file);
Owned<X509> ReadPemCertificate(const FileBytes& file, const std::string* password);

std::string_view BioBytes(BIO* bio);
Owned<BIO> WriteCertificate(X509* cert);
void SetText(std::string_view pem, std::string& text);

inline bool Fail(LoaderUi& ui, LoaderMessage message) {
    ui.CloseProgress();
    ui.ShowError(MessageOf(message));
    return false;
}

inline bool Fail(LoaderUi& ui, LoaderMessage message, DetailMessage detail) {
    ui.CloseProgress();
    ui.ShowErrorDetail(MessageOf(message), DetailOf(detail));
    return false;
}

// Whether the file is PEM text (a key or a certificate someone took for the PKCS#12 file).
bool LooksLikePem(const FileBytes& file);

}  // namespace quillmount

// The client file's reading: its PEM certificate or PKCS#12 file turned into the certificate and
// key texts the device stores, and the wiping of those texts.
#include "quillmount/certificates/certificate_reader.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

#include "quillmount/certificates/certificate_reader_internal.h"
#include "quillmount/certificates/crypto_init.h"
#include "quillmount/certificates/pkcs12_unpack.h"
#include "quillmount/messages.h"
#include "shell/text/encoding.h"

namespace quillmount {
namespace {

// A password form; wiped when it goes out of scope.
struct SecretText {
    std::string text;
    ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// The typed password's forms, wiped when done.
struct SecretForms {
    std::vector<std::string> forms;
    ~SecretForms() {
        for (std::string& form : forms) {
            OPENSSL_cleanse(form.data(), form.size());
        }
    }
};

// Why a client file gave no certificate and key, for the line under the known message.
enum class ClientFault { None, Parse, WrongPassword, NotPkcs12, Pem };

ClientFault ParseClientFile(const FileBytes& file, const std::string& codePagePassword,
                            const std::vector<std::string>& typed, ClientParts& parts) {
    if (file.size == 0) {
        return ClientFault::NotPkcs12;
    }
    // A plain certificate: no key comes with it.
    parts.cert = ReadPemCertificate(file, &codePagePassword);
    if (parts.cert) {
        return ClientFault::None;
    }
    const unsigned char* p = file.data;
    Owned<PKCS12> p12(d2i_PKCS12(nullptr, &p, long(file.size)));
    if (!p12) {
        return LooksLikePem(file) ? ClientFault::Pem : ClientFault::NotPkcs12;
    }
    bool macFailed = false;
    if (OpenPkcs12(p12.get(), typed, parts, &macFailed)) {
        return ClientFault::None;
    }
    return macFailed ? ClientFault::WrongPassword : ClientFault::Parse;
}

// The traditional RSA form the device expects. Other key types have no such form.
Owned<BIO> WriteRsaKey(EVP_PKEY* key) {
    if (!EVP_PKEY_is_a(key, "RSA")) {
        return nullptr;
    }
    // Secure memory BIO: its buffer is wiped on every growth and when freed.
    Owned<BIO> bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr,
                                                     nullptr) != 1) {
        return nullptr;
    }
    return bio;
}

}  // namespace

void WipeText(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

bool ReadClientCertificate(const std::filesystem::path& path, std::u16string_view password,
                           std::string* certText, std::string* keyText, LoaderUi& ui) {
    if (certText != nullptr) {
        WipeText(*certText);
    }
    if (keyText != nullptr) {
        WipeText(*keyText);
    }
    InitCrypto();
    const ErrorQueueGuard errors;

    FileBytes file;
    switch (ReadWholeFile(path, file)) {
        case FileRead::CannotOpen:
            return Fail(ui, LoaderMessage::OpenClientFailed);
        case FileRead::TooLarge:
            return Fail(ui, LoaderMessage::ParseClientFailed);
        case FileRead::Ok:
            break;
    }

    ClientParts parts;
    {
        const SecretText codePagePassword{ConvertPassword(password)};
        const SecretText utf8Password{shell::WideToMbyte(password)};
        const SecretForms typed{TypedPasswordForms(codePagePassword.text, utf8Password.text)};
        switch (ParseClientFile(file, codePagePassword.text, typed.forms, parts)) {
            case ClientFault::None:
                break;
            case ClientFault::Parse:
                return Fail(ui, LoaderMessage::ParseClientFailed);
            case ClientFault::WrongPassword:
                return Fail(ui, LoaderMessage::ParseClientFailed, DetailMessage::WrongPassword);
            case ClientFault::NotPkcs12:
                return Fail(ui, LoaderMessage::ParseClientFailed, DetailMessage::NotPkcs12);
            case ClientFault::Pem:
                return Fail(ui, LoaderMessage::ParseClientFailed, DetailMessage::PemNotPkcs12);
        }
    }

    Owned<BIO> keyPem;
    if (keyText != nullptr && parts.key) {
        keyPem = WriteRsaKey(parts.key.get());
        if (!keyPem) {
            return Fail(ui, LoaderMessage::ExtractClientFailed);
        }
    }
    Owned<BIO> certPem;
    if (parts.cert) {
        certPem = WriteCertificate(parts.cert.get());
    }
    const std::string_view keyBytes = BioBytes(keyPem.get());
    const std::string_view certBytes = BioBytes(certPem.get());
    if (keyText != nullptr && keyBytes.empty()) {
        // A PEM certificate comes without its key: the technician took the wrong file.
        return Fail(ui, LoaderMessage::MissingClientAttributes,
                    LooksLikePem(file) ? DetailMessage::PemNotPkcs12 : DetailMessage::NoClientKey);
    }
    if (certText != nullptr && certBytes.empty()) {
        return Fail(ui, LoaderMessage::MissingClientAttributes,
                    LooksLikePem(file) ? DetailMessage::PemNotPkcs12
                                       : DetailMessage::NoMatchingCertificate);
    }
    if (certText != nullptr) {
        SetText(certBytes, *certText);
    }
    if (keyText != nullptr) {
        SetText(keyBytes, *keyText);
    }
    return true;
}

}  // namespace quillmount

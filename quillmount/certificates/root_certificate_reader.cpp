// The root certificate's reading: PEM first, then DER, turned into the text the device stores.
#include "quillmount/certificates/certificate_reader.h"

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <string_view>

#include "quillmount/certificates/certificate_reader_internal.h"
#include "quillmount/certificates/crypto_init.h"

namespace quillmount {
namespace {

// Returns null when the bytes don't parse as DER, which the caller takes as "not a certificate".
Owned<X509> ReadDerCertificate(const FileBytes& file) {
    // d2i_X509 moves the pointer it is given past what it parsed, so it gets a copy and file.data
    // keeps its start.
    const unsigned char* p = file.data;
    return Owned<X509>(d2i_X509(nullptr, &p, long(file.size)));
}

}  // namespace

bool ReadRootCertificate(const std::filesystem::path& path, std::string& certText, LoaderUi& ui) {
    // Cleared before the first possible failure, so each false return leaves the caller an empty
    // text.
    certText.clear();
    InitCrypto();
    const ErrorQueueGuard errors;

    FileBytes file;
    switch (ReadWholeFile(path, file)) {
        case FileRead::CannotOpen:
            return Fail(ui, LoaderMessage::OpenRootFailed);
        case FileRead::TooLarge:
            return Fail(ui, LoaderMessage::ParseRootFailed);
        case FileRead::Ok:
            break;
    }
    Owned<X509> cert;
    // An empty file skips both parsers and ends in the same RootNotCertificate failure as a file
    // that neither can read.
    if (file.size > 0) {
        cert = ReadPemCertificate(file, nullptr);
        if (!cert) {
            cert = ReadDerCertificate(file);
        }
    }
    if (!cert) {
        return Fail(ui, LoaderMessage::ParseRootFailed, DetailMessage::RootNotCertificate);
    }
    // The stored text is written from the parsed certificate instead of copied from the file, so a
    // DER file also comes out as text.
    const Owned<BIO> pem = WriteCertificate(cert.get());
    const std::string_view bytes = BioBytes(pem.get());
    if (bytes.empty()) {
        return Fail(ui, LoaderMessage::ExtractRootFailed);
    }
    SetText(bytes, certText);
    return true;
}

}  // namespace quillmount

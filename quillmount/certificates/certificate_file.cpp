// The certificate file as both readers take it in: read whole into memory that is wiped, the
// first PEM certificate found in it, and a certificate written back out as the device's PEM text.
#include "quillmount/certificates/certificate_reader_internal.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "quillmount/certificates/pem_text.h"

namespace quillmount {
namespace {

// Certificate files are a few kilobytes; a file far larger is not one.
constexpr std::size_t kMaxFileSize = std::size_t(16) << 20;

// Only a regular file: a FIFO or device would block the open or the read for ever.
std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    return _wfopen(path.c_str(), L"rb");
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        ::close(fd);
    }
    return stream;
#endif
}

// Hands OpenSSL the password for an encrypted PEM block. Without one it answers "none" rather
// than letting OpenSSL prompt on the terminal.
int PemPassword(char* buffer, int size, int /*writing*/, void* user) {
    const auto* password = static_cast<const std::string*>(user);
    if (password == nullptr || size <= 0) {
        return 0;
    }
    const std::size_t length = std::min(password->size(), std::size_t(size));
    std::memcpy(buffer, password->data(), length);
    return int(length);
}

}  // namespace

FileRead ReadWholeFile(const std::filesystem::path& path, FileBytes& file) {
    Owned<std::FILE> stream(OpenForReading(path));
    if (!stream) {
        return FileRead::CannotOpen;
    }
    // Unbuffered, so the bytes land only in the buffer that gets wiped.
    std::setvbuf(stream.get(), nullptr, _IONBF, 0);
    for (;;) {
        if (file.size == file.capacity) {
            if (file.capacity > kMaxFileSize) {
                return FileRead::TooLarge;
            }
            const std::size_t grown = std::min(
                file.capacity == 0 ? std::size_t(16384) : 2 * file.capacity, kMaxFileSize + 1);
            void* moved = OPENSSL_clear_realloc(file.data, file.capacity, grown);
            if (moved == nullptr) {
                return FileRead::CannotOpen;
            }
            file.data = static_cast<unsigned char*>(moved);
            file.capacity = grown;
        }
        const std::size_t got =
            std::fread(file.data + file.size, 1, file.capacity - file.size, stream.get());
        file.size += got;
        if (got == 0) {
            // A directory opens on some systems and fails only here.
            return std::ferror(stream.get()) ? FileRead::CannotOpen : FileRead::Ok;
        }
    }
}

// The first "CERTIFICATE" block of a PEM file, as PEM_read_X509 finds it, but with every line
// read into memory that is wiped: the file may also hold a private key.
Owned<X509> ReadPemCertificate(const FileBytes& file, const std::string* password) {
    Owned<BIO> bio(BIO_new_mem_buf(file.data, int(file.size)));
    if (!bio) {
        return nullptr;
    }
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio_ex(bio.get(), &name, &header, &data, &length,
                            PEM_FLAG_SECURE | PEM_FLAG_EAY_COMPATIBLE) != 1) {
            return nullptr;
        }
        const long encodedLength = length;
        const bool isCertificate =
            std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0;
        Owned<X509> cert;
        if (isCertificate) {
            EVP_CIPHER_INFO cipher;
            if (PEM_get_EVP_CIPHER_INFO(header, &cipher) &&
                PEM_do_header(&cipher, data, &length, PemPassword,
                              const_cast<std::string*>(password))) {
                const unsigned char* p = data;
                cert.reset(d2i_X509(nullptr, &p, length));
            }
        }
        OPENSSL_secure_clear_free(data, std::size_t(encodedLength));
        OPENSSL_secure_free(header);
        OPENSSL_secure_free(name);
        if (isCertificate) {
            return cert;
        }
    }
}

std::string_view BioBytes(BIO* bio) {
    BUF_MEM* memory = nullptr;
    if (bio == nullptr || BIO_get_mem_ptr(bio, &memory) != 1 || memory == nullptr) {
        return {};
    }
    return {memory->data, memory->length};
}

Owned<BIO> WriteCertificate(X509* cert) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (bio && PEM_write_bio_X509(bio.get(), cert) != 1) {
        return nullptr;
    }
    return bio;
}

void SetText(std::string_view pem, std::string& text) {
    PemToText(pem.data(), std::ptrdiff_t(pem.size()), text);
}

bool LooksLikePem(const FileBytes& file) {
    static constexpr std::string_view kBegin = "-----BEGIN ";
    const std::string_view bytes(reinterpret_cast<const char*>(file.data), file.size);
    return bytes.find(kBegin) != std::string_view::npos;
}

}  // namespace quillmount

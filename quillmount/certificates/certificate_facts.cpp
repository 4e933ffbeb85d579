/*
 * Reads X.509 certificates from PEM data with OpenSSL and reduces them to plain values.
 * DescribeCertificate parses the first certificate of a text and uses the helpers above it to turn
 * names, serial number and OIB into strings. LaterCaIndex instead walks through a whole file to
 * find a CA behind a first certificate that is not one. OpenSSL objects are held by owning
 * pointers, and both functions empty the thread's OpenSSL error queue so that a failed parse does
 * not surface in a later call.
 */
#include "quillmount/certificates/certificate_facts.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>

#include "quillmount/certificates/certificate_oib.h"

namespace quillmount {
namespace {

// The free function is part of the type, so the owning pointers need no stored deleter.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// A root file is a few kilobytes; anything near this is not one.
constexpr off_t kMaxRootFileBytes = off_t(16) << 20;
// A chain file holds a handful of certificates; stop looking after this many.
constexpr int kMaxCertificatesInFile = 64;

std::string NameText(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // Starts from OpenSSL's one-line style, then drops the escaping of non-ASCII bytes, so letters
    // such as č stay readable UTF-8, and the spaces around the equals sign, giving "CN=Demo CA".
    const unsigned long flags =
        (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SPC_EQ) | ASN1_STRFLGS_UTF8_CONVERT;
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) {
        return "?";
    }
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(bio.get(), &memory);
    // The buffer belongs to the BIO and has no terminating NUL, so it is copied by length before
    // the BIO is freed.
    return std::string(memory->data, memory->length);
}

// Gives the serial in hexadecimal, so 255 reads "FF". BN_bn2hex allocates its result, which has to
// go back through OPENSSL_free.
std::string SerialText(const ASN1_INTEGER* serial) {
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> number(ASN1_INTEGER_to_BN(serial, nullptr));
    char* hex = number ? BN_bn2hex(number.get()) : nullptr;
    if (hex == nullptr) {
        return "?";
    }
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

std::string EntryText(const X509_NAME_ENTRY* entry) {
    unsigned char* utf8 = nullptr;
    // Converts whichever ASN.1 string type the entry uses to UTF-8. A negative length means
    // failure, with no buffer to free.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(utf8), std::size_t(length));
    OPENSSL_free(utf8);
    return text;
}

// The attributes that carry an OIB, in the order they are trusted: the dedicated ones first.
std::string OibInName(const X509_NAME* name) {
    constexpr std::array<std::pair<int, bool>, 4> kAttributes = {{
        {NID_serialNumber, true},
        {NID_organizationIdentifier, true},
        {NID_organizationName, false},
        {NID_commonName, false},
    }};
    for (const auto& [nid, whole] : kAttributes) {
        // The search starts after the given position, so -1 finds the first entry and passing `at`
        // finds the next. Repeated attributes are thus all tried, and an OIB in serialNumber wins
        // over one in commonName.
        for (int at = X509_NAME_get_index_by_NID(name, nid, -1); at >= 0;
             at = X509_NAME_get_index_by_NID(name, nid, at)) {
            std::string oib = OibInAttributeValue(EntryText(X509_NAME_get_entry(name, at)), whole);
            if (!oib.empty()) {
                return oib;
            }
        }
    }
    return {};
}

}  // namespace

// The Z is added without any conversion, so the caller must pass UTC.
std::string IsoTime(const std::tm& utc) {
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// Other PEM blocks before the first certificate are skipped, and certificates after it are
// ignored. Text without a readable certificate gives nullopt.
std::optional<CertificateFacts> DescribeCertificate(std::string_view pemText) {
    BioPtr bio(BIO_new_mem_buf(pemText.data(), int(pemText.size())));
    X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    if (!cert) {
        return std::nullopt;
    }
    CertificateFacts facts;
    facts.subject = NameText(X509_get_subject_name(cert.get()));
    facts.issuer = NameText(X509_get_issuer_name(cert.get()));
    const X509_NAME* issuer = X509_get_issuer_name(cert.get());
    // Common names are collected before organizations, whatever their order in the certificate.
    // issuerCn keeps the first non-empty common name and is copied before the value is moved away.
    for (const int nid : {NID_commonName, NID_organizationName}) {
        for (int at = X509_NAME_get_index_by_NID(issuer, nid, -1); at >= 0;
             at = X509_NAME_get_index_by_NID(issuer, nid, at)) {
            std::string value = EntryText(X509_NAME_get_entry(issuer, at));
            if (nid == NID_commonName && facts.issuerCn.empty()) {
                facts.issuerCn = value;
            }
            facts.issuerCnAndO.push_back(std::move(value));
        }
    }
    facts.serial = SerialText(X509_get0_serialNumber(cert.get()));
    const ASN1_TIME* notBefore = X509_get0_notBefore(cert.get());
    const ASN1_TIME* notAfter = X509_get0_notAfter(cert.get());
    ASN1_TIME_to_tm(notBefore, &facts.notBefore);
    ASN1_TIME_to_tm(notAfter, &facts.notAfter);
    // 0 is an unreadable time: such a certificate is not valid today either.
    const int fromNow = X509_cmp_current_time(notBefore);
    const int untilNow = X509_cmp_current_time(notAfter);
    // The comparison gives -1 for a time not after now and 1 for a later one, so a valid
    // certificate yields -1 and 1. An unreadable start counts as NotYetValid, an unreadable end as
    // Expired.
    facts.validity = fromNow >= 0    ? Validity::NotYetValid
                     : untilNow <= 0 ? Validity::Expired
                                     : Validity::Valid;
    int days = 0;
    int seconds = 0;
    // The null start means now. Only whole days are kept: 36 hours left gives 1 day, with the rest
    // in seconds. A certificate that expired 12 hours ago gives 0, so validity, not daysLeft,
    // tells whether it has expired.
    if (ASN1_TIME_diff(&days, &seconds, nullptr, notAfter) == 1) {
        facts.daysLeft = days;
    }
    facts.oib = OibInName(X509_get_subject_name(cert.get()));
    // 1 is basicConstraints CA:TRUE; the other non-zero answers are guesses for old certificates.
    facts.isCa = X509_check_ca(cert.get()) == 1;
    return facts;
}

// Returns the position, counted from 1, of the first CA after a non-CA certificate. 0 covers
// everything else: no such CA, a first certificate that is a CA, or a file that cannot be used.
int LaterCaIndex(const std::filesystem::path& rootFile) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is then checked on the open descriptor,
    // so it is the same file that gets read.
    const int fd = ::open(rootFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return 0;
    }
    struct stat info {};
    std::string bytes;
    // Anything but a regular file of at most 16 MiB leaves `bytes` empty. The limit also keeps the
    // size within the int that the BIO takes.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxRootFileBytes) {
        bytes.resize(std::size_t(info.st_size));
        std::size_t got = 0;
        // read may deliver less than asked. An error or an early end stops the loop, and the
        // resize below cuts off the unfilled tail.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) {
                break;
            }
            got += std::size_t(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    // The BIO reads straight from `bytes` without copying, so that string must stay unchanged
    // while the BIO is in use.
    BioPtr bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
    int found = 0;
    // Each read continues where the last one stopped. With a server certificate followed by its
    // CA, index 1 is no CA and index 2 is, so 2 is returned. A block that cannot be parsed ends
    // the search just as the end of the file does.
    for (int index = 1; bio && index <= kMaxCertificatesInFile; ++index) {
        X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!cert) {
            break;
        }
        const bool ca = X509_check_ca(cert.get()) == 1;
        if (index == 1 && ca) {
            break;
        }
        if (index > 1 && ca) {
            found = index;
            break;
        }
    }
    ERR_clear_error();
    return found;
}

}  // namespace quillmount

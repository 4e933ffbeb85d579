#pragma once
// What one certificate holds, read with OpenSSL from the PEM text the certificate reader made:
// the facts the checks look at and quillmount-cli shows.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmount {

enum class Validity { NotYetValid, Valid, Expired };

// One certificate as the checks and quillmount-cli describe it. Names are one-line UTF-8 texts.
struct CertificateFacts {
    std::string subject;
    std::string issuer;
    std::string issuerCn;                   // the issuer's first CN
    std::vector<std::string> issuerCnAndO;  // every CN and O of the issuer
    std::string serial;  // upper-case hexadecimal, as the openssl command line prints it
    std::tm notBefore{};
    std::tm notAfter{};  // UTC
    Validity validity = Validity::Valid;
    long daysLeft = 0;     // whole days from now to notAfter; negative once expired
    std::string oib;       // the OIB the subject names; empty when it names none
    bool isCa = false;     // basicConstraints CA:TRUE (and certificate signing, if restricted)
    int laterCaIndex = 0;  // root file only: 1-based place of the first CA after a non-CA first
};

// A UTC time of a certificate as the record and the JSON documents give it:
// "2027-01-31T08:00:00Z".
std::string IsoTime(const std::tm& utc);

// Describes the first certificate of a PEM text (what the certificate reader produced). Empty when
// the text holds no certificate.
std::optional<CertificateFacts> DescribeCertificate(std::string_view pemText);

// The 1-based place of the first CA certificate after the first one in a PEM file, 0 when there
// is none, the first is a CA, or the file cannot be read (the reader reports that itself).
int LaterCaIndex(const std::filesystem::path& rootFile);

}  // namespace quillmount

#pragma once
// What the technician's files really hold, looked at before anything goes into the device: a
// device loaded with an expired certificate, or under an OIB its certificate does not name, fails
// every fiscalization request until someone comes back. The checks only warn; the technician may
// still store.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/text/language.h"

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

// ISO 7064 MOD 11,10 check digit of ten digits, as the OIB uses it; '\0' for anything else.
char OibCheckDigit(std::string_view tenDigits);
// Eleven digits whose last is the check digit of the first ten.
bool IsValidOib(std::string_view oib);

// The OIB a name's attribute value carries: the whole value for serialNumber and
// organizationIdentifier, its end for O and CN; with or without "HR" or "VATHR-". Empty if none.
std::string OibInAttributeValue(std::string_view value, bool wholeValue);

enum class CheckId {
    ClientValidity = 1,
    RootValidity,
    OibMismatch,
    OibInvalid,
    RootNotCa,
    DemoMismatch,
    ExpiresSoon
};

// What checks 6 and 7 need besides the files: the settings DemoIssuerWords and
// ExpiryWarningDays, and the two endpoint hosts (ProductionHost, TestHost).
struct CheckSettings {
    std::vector<std::string> demoIssuerWords{"Demo"};
    long expiryWarningDays = 30;
    std::string productionHost;
    std::string testHost;
};
struct CheckContext {
    std::string url;  // empty: no URL to compare (check without --url)
    CheckSettings settings;
};

// DemoIssuerWords as the setting holds it: words separated by commas or blanks.
std::vector<std::string> SplitIssuerWords(std::string_view setting);
// Whether the issuer's CN or O holds one of `words`, case-insensitively, as a whole word.
bool IsDemoIssuer(const CertificateFacts& facts, const std::vector<std::string>& words);
// The host of an https:// URL, lower-case, without port; empty when there is none.
std::string UrlHost(std::string_view url);
// "dan" or "dana" after a count, as Croatian has it (1 dan, 2 dana, 11 dana, 21 dan).
std::u16string_view CroatianDays(long count);

struct CheckFailure {
    CheckId id;
    std::u16string english;
    std::u16string croatian;
    shell::MessagePair Text() const { return {english, croatian}; }
};

// The files and the OIB field, checked. `fieldOib` is null when there is no OIB to compare
// (quillmount-cli check without --oib).
struct CertificateReport {
    std::optional<CertificateFacts> client;
    std::optional<CertificateFacts> root;
    std::optional<std::string> fieldOib;
    CheckContext context;
    std::vector<CheckFailure> failures;
};

// Runs the seven checks on what is known; a missing certificate skips its checks.
std::vector<CheckFailure> RunCertificateChecks(const CertificateReport& report);

// The report for Save: describes both texts, looks for a later CA in the root file, checks.
CertificateReport CheckCertificates(std::string_view clientText, std::string_view rootText,
                                    const std::filesystem::path& rootFile,
                                    std::optional<std::string> fieldOib, CheckContext context = {});

// The warning question: one line per failure, then "Store anyway ?". Both languages, so the
// pair it is shown from can follow the interface language.
struct WarningQuestion {
    std::u16string english;
    std::u16string croatian;
    shell::MessagePair Text() const { return {english, croatian}; }
};
WarningQuestion MakeWarningQuestion(const std::vector<CheckFailure>& failures);
shell::MessagePair WarningCaption();

// A date as the warnings show it: 2020-01-31 in English, 31.01.2020. in Croatian.
std::string DateText(const std::tm& date, bool croatian);

}  // namespace quillmount

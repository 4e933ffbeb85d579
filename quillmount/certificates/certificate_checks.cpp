#include "quillmount/certificates/certificate_checks.h"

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

#include "shell/text/encoding.h"

namespace quillmount {
namespace {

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
    const unsigned long flags =
        (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SPC_EQ) | ASN1_STRFLGS_UTF8_CONVERT;
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) {
        return "?";
    }
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(bio.get(), &memory);
    return std::string(memory->data, memory->length);
}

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

bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string EntryText(const X509_NAME_ENTRY* entry) {
    unsigned char* utf8 = nullptr;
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

std::u16string Format(std::u16string_view format, const std::vector<std::string>& values) {
    std::u16string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            text += next < values.size() ? shell::MbyteToWide(values[next++]) : std::u16string();
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

struct CheckTexts {
    std::u16string_view english;
    std::u16string_view croatian;
};

constexpr CheckTexts kClientValidity{
    u"The client certificate is not valid today (valid from %s to %s).",
    u"Certifikat klijenta danas nije valjan (valjan od %s do %s)."};
constexpr CheckTexts kRootValidity{
    u"The root certificate is not valid today (valid from %s to %s).",
    u"Glavni certifikat danas nije valjan (valjan od %s do %s)."};
constexpr CheckTexts kOibMismatch{u"The client certificate names OIB %s; the OIB field holds %s.",
                                  u"Certifikat klijenta navodi OIB %s, a polje OIB sadrži %s."};
constexpr CheckTexts kOibInvalid{u"%s is not a valid OIB (11 digits ending in a check digit).",
                                 u"%s nije ispravan OIB (11 znamenki s kontrolnom znamenkom)."};
constexpr CheckTexts kRootNotCa{u"The root certificate is not a CA certificate.",
                                u"Glavni certifikat nije certifikat izdavatelja (CA)."};
// Added to the line above when a later certificate of the root file is a CA: only the first one
// is ever stored, so the technician should give that one alone.
constexpr CheckTexts kLaterCa{u" Certificate %s in the file is one; only the first is stored.",
                              u" Certifikat %s u datoteci to jest; sprema se samo prvi."};
constexpr CheckTexts kDemoForProduction{
    u"The client certificate comes from a demo CA (%s), but the URL is the production service.",
    u"Certifikat klijenta izdao je demo CA (%s), a URL je produkcijski servis."};
constexpr CheckTexts kProductionForTest{
    u"The client certificate is not from a demo CA (%s), but the URL is the test service.",
    u"Certifikat klijenta nije izdao demo CA (%s), a URL je testni servis."};
constexpr CheckTexts kExpiresSoon{u"The client certificate expires in %s days (%s).",
                                  u"Certifikat klijenta istječe za %s %s (%s)."};
constexpr CheckTexts kExpiresTomorrow{u"The client certificate expires in %s day (%s).", u""};
constexpr CheckTexts kStoreAnyway{u"Store anyway ?", u"Ipak spremiti ?"};
constexpr CheckTexts kWarningCaption{u"Warning", u"Upozorenje"};

CheckFailure Failure(CheckId id, const CheckTexts& texts, const std::vector<std::string>& english,
                     const std::vector<std::string>& croatian) {
    return {id, Format(texts.english, english), Format(texts.croatian, croatian)};
}

CheckFailure ValidityFailure(CheckId id, const CheckTexts& texts, const CertificateFacts& facts) {
    return Failure(id, texts, {DateText(facts.notBefore, false), DateText(facts.notAfter, false)},
                   {DateText(facts.notBefore, true), DateText(facts.notAfter, true)});
}

}  // namespace

std::string IsoTime(const std::tm& utc) {
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string DateText(const std::tm& date, bool croatian) {
    char text[32];
    std::snprintf(text, sizeof(text), croatian ? "%3$02d.%2$02d.%1$04d." : "%1$04d-%2$02d-%3$02d",
                  date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    return text;
}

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
    facts.validity = fromNow >= 0    ? Validity::NotYetValid
                     : untilNow <= 0 ? Validity::Expired
                                     : Validity::Valid;
    int days = 0;
    int seconds = 0;
    if (ASN1_TIME_diff(&days, &seconds, nullptr, notAfter) == 1) {
        facts.daysLeft = days;
    }
    facts.oib = OibInName(X509_get_subject_name(cert.get()));
    // 1 is basicConstraints CA:TRUE; the other non-zero answers are guesses for old certificates.
    facts.isCa = X509_check_ca(cert.get()) == 1;
    return facts;
}

int LaterCaIndex(const std::filesystem::path& rootFile) {
    const int fd = ::open(rootFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return 0;
    }
    struct stat info {};
    std::string bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxRootFileBytes) {
        bytes.resize(std::size_t(info.st_size));
        std::size_t got = 0;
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
    BioPtr bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
    int found = 0;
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

char OibCheckDigit(std::string_view tenDigits) {
    if (tenDigits.size() != 10 || !IsDigits(tenDigits)) {
        return '\0';
    }
    int carry = 10;
    for (char c : tenDigits) {
        carry = (carry + (c - '0')) % 10;
        if (carry == 0) {
            carry = 10;
        }
        carry = (carry * 2) % 11;
    }
    const int check = 11 - carry;
    return char('0' + (check == 10 ? 0 : check));
}

bool IsValidOib(std::string_view oib) {
    return oib.size() == 11 && IsDigits(oib) && OibCheckDigit(oib.substr(0, 10)) == oib[10];
}

std::string OibInAttributeValue(std::string_view value, bool wholeValue) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    if (value.size() < 11 || !IsDigits(value.substr(value.size() - 11))) {
        return {};
    }
    const std::string_view digits = value.substr(value.size() - 11);
    std::string_view before = value.substr(0, value.size() - 11);
    if (wholeValue) {
        while (!before.empty() && before.front() == ' ') {
            before.remove_prefix(1);
        }
        return before.empty() || before == "HR" || before == "VATHR-" ? std::string(digits)
                                                                      : std::string();
    }
    // At the end of a longer name: a twelfth digit would make it some other number.
    return before.empty() || before.back() < '0' || before.back() > '9' ? std::string(digits)
                                                                        : std::string();
}

std::vector<CheckFailure> RunCertificateChecks(const CertificateReport& report) {
    std::vector<CheckFailure> failures;
    if (report.client && report.client->validity != Validity::Valid) {
        failures.push_back(
            ValidityFailure(CheckId::ClientValidity, kClientValidity, *report.client));
    }
    if (report.root && report.root->validity != Validity::Valid) {
        failures.push_back(ValidityFailure(CheckId::RootValidity, kRootValidity, *report.root));
    }
    if (report.fieldOib && report.client && !report.client->oib.empty() &&
        report.client->oib != *report.fieldOib) {
        const std::vector<std::string> values{report.client->oib, *report.fieldOib};
        failures.push_back(Failure(CheckId::OibMismatch, kOibMismatch, values, values));
    }
    if (report.fieldOib && !IsValidOib(*report.fieldOib)) {
        const std::vector<std::string> values{*report.fieldOib};
        failures.push_back(Failure(CheckId::OibInvalid, kOibInvalid, values, values));
    }
    const CheckSettings& settings = report.context.settings;
    const std::string host = UrlHost(report.context.url);
    if (report.client && !host.empty()) {
        const bool demo = IsDemoIssuer(*report.client, settings.demoIssuerWords);
        const std::vector<std::string> values{report.client->issuerCn};
        if (demo && host == UrlHost("https://" + settings.productionHost)) {
            failures.push_back(Failure(CheckId::DemoMismatch, kDemoForProduction, values, values));
        } else if (!demo && host == UrlHost("https://" + settings.testHost)) {
            failures.push_back(Failure(CheckId::DemoMismatch, kProductionForTest, values, values));
        }
    }
    if (report.client && report.client->validity == Validity::Valid &&
        report.client->daysLeft <= settings.expiryWarningDays) {
        const long days = report.client->daysLeft;
        const std::string count = std::to_string(days);
        CheckFailure failure =
            Failure(CheckId::ExpiresSoon, days == 1 ? kExpiresTomorrow : kExpiresSoon,
                    {count, DateText(report.client->notAfter, false)}, {});
        failure.croatian = Format(kExpiresSoon.croatian,
                                  {count, shell::WideToMbyte(std::u16string(CroatianDays(days))),
                                   DateText(report.client->notAfter, true)});
        failures.push_back(std::move(failure));
    }
    if (report.root && !report.root->isCa) {
        CheckFailure failure = Failure(CheckId::RootNotCa, kRootNotCa, {}, {});
        if (report.root->laterCaIndex > 0) {
            const std::vector<std::string> values{std::to_string(report.root->laterCaIndex)};
            failure.english += Format(kLaterCa.english, values);
            failure.croatian += Format(kLaterCa.croatian, values);
        }
        failures.push_back(std::move(failure));
    }
    return failures;
}

CertificateReport CheckCertificates(std::string_view clientText, std::string_view rootText,
                                    const std::filesystem::path& rootFile,
                                    std::optional<std::string> fieldOib, CheckContext context) {
    CertificateReport report;
    report.client = DescribeCertificate(clientText);
    report.root = DescribeCertificate(rootText);
    if (report.root && !report.root->isCa && !rootFile.empty()) {
        report.root->laterCaIndex = LaterCaIndex(rootFile);
    }
    report.fieldOib = std::move(fieldOib);
    report.context = std::move(context);
    report.failures = RunCertificateChecks(report);
    return report;
}

std::vector<std::string> SplitIssuerWords(std::string_view setting) {
    std::vector<std::string> words;
    std::string word;
    for (char c : std::string(setting) + ",") {
        if (c == ',' || c == ' ' || c == '\t' || c == ';') {
            if (!word.empty()) {
                words.push_back(std::move(word));
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

namespace {

// Letters (the bytes of UTF-8 letters too) and digits make words; blanks and punctuation end one.
// "Demo" is thus found in "Demo CA 2014" and "Fina-Demo", not in "Demonstrator".
bool WordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (static_cast<unsigned char>(c) >= 0x80);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool HoldsWord(std::string_view text, std::string_view word) {
    if (word.empty() || text.size() < word.size()) {
        return false;
    }
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            same = Lower(text[at + i]) == Lower(word[i]);
        }
        if (same && (at == 0 || !WordCharacter(text[at - 1])) &&
            (at + word.size() == text.size() || !WordCharacter(text[at + word.size()]))) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsDemoIssuer(const CertificateFacts& facts, const std::vector<std::string>& words) {
    for (const std::string& value : facts.issuerCnAndO) {
        for (const std::string& word : words) {
            if (HoldsWord(value, word)) {
                return true;
            }
        }
    }
    return false;
}

std::string UrlHost(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size()) {
        return {};
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (Lower(url[i]) != kScheme[i]) {
            return {};
        }
    }
    url.remove_prefix(kScheme.size());
    const std::size_t end = url.find_first_of(":/?#");
    std::string host(url.substr(0, end));
    for (char& c : host) {
        c = Lower(c);
    }
    while (!host.empty() && host.back() == '.') {
        host.pop_back();  // the root label: "host." is the same host
    }
    return host;
}

std::u16string_view CroatianDays(long count) {
    const long n = count < 0 ? -count : count;
    return n % 10 == 1 && n % 100 != 11 ? u"dan" : u"dana";
}

WarningQuestion MakeWarningQuestion(const std::vector<CheckFailure>& failures) {
    WarningQuestion question;
    for (const CheckFailure& failure : failures) {
        question.english += failure.english + u"\n";
        question.croatian += failure.croatian + u"\n";
    }
    question.english += kStoreAnyway.english;
    question.croatian += kStoreAnyway.croatian;
    return question;
}

shell::MessagePair WarningCaption() {
    return {kWarningCaption.english, kWarningCaption.croatian};
}

}  // namespace quillmount

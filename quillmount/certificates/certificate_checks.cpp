/*
 * Turns the facts read from two certificates, the OIB field and the URL into bilingual warnings.
 * CheckCertificates fills a CertificateReport and hands it to RunCertificateChecks, which appends
 * one CheckFailure per problem found. MakeWarningQuestion then joins those failures into the text
 * to be shown. The sentences are the constant CheckTexts below, and Format fills in their
 * placeholders. Nothing is shared between calls; the report carries all the state.
 */
#include "quillmount/certificates/certificate_checks.h"

#include <cstdio>

#include "shell/text/encoding.h"

namespace quillmount {
namespace {

// Replaces each %s with the next value, left to right. Only the format is scanned, so a "%s"
// inside a certificate's issuer name is copied as plain text. A placeholder with no value left
// becomes nothing, surplus values are ignored, and any other % stays as it is.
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

// Placeholders are filled by position, so a sentence must name its values in the order the caller
// lists them. The two languages may take different lists: kExpiresSoon has two placeholders in
// English but three in Croatian, where the word for "days" is a value too.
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
// Chosen for exactly one day left, and only for its English sentence; the Croatian one always
// comes from kExpiresSoon.
constexpr CheckTexts kExpiresTomorrow{u"The client certificate expires in %s day (%s).", u""};
constexpr CheckTexts kStoreAnyway{u"Store anyway ?", u"Ipak spremiti ?"};
constexpr CheckTexts kWarningCaption{u"Warning", u"Upozorenje"};

CheckFailure Failure(CheckId id, const CheckTexts& texts, const std::vector<std::string>& english,
                     const std::vector<std::string>& croatian) {
    return {id, Format(texts.english, english), Format(texts.croatian, croatian)};
}

// Both languages get the same two dates, each written in its own date style.
CheckFailure ValidityFailure(CheckId id, const CheckTexts& texts, const CertificateFacts& facts) {
    return Failure(id, texts, {DateText(facts.notBefore, false), DateText(facts.notAfter, false)},
                   {DateText(facts.notBefore, true), DateText(facts.notAfter, true)});
}

}  // namespace

std::string DateText(const std::tm& date, bool croatian) {
    char text[32];
    // Numbered arguments, a POSIX feature of printf, let both layouts share one argument list. tm
    // counts years from 1900 and months from 0: tm_year 125, tm_mon 2, tm_mday 9 gives 2025-03-09
    // or 09.03.2025.
    std::snprintf(text, sizeof(text), croatian ? "%3$02d.%2$02d.%1$04d." : "%1$04d-%2$02d-%3$02d",
                  date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    return text;
}

// The order of the blocks is the order of the lines in the warning; it differs from the numbering
// of CheckId. The checks are independent, so one report can collect several failures.
std::vector<CheckFailure> RunCertificateChecks(const CertificateReport& report) {
    std::vector<CheckFailure> failures;
    if (report.client && report.client->validity != Validity::Valid) {
        failures.push_back(
            ValidityFailure(CheckId::ClientValidity, kClientValidity, *report.client));
    }
    if (report.root && report.root->validity != Validity::Valid) {
        failures.push_back(ValidityFailure(CheckId::RootValidity, kRootValidity, *report.root));
    }
    // A certificate in which no OIB was found has nothing to contradict the field, so it is not
    // reported as a mismatch.
    if (report.fieldOib && report.client && !report.client->oib.empty() &&
        report.client->oib != *report.fieldOib) {
        const std::vector<std::string> values{report.client->oib, *report.fieldOib};
        failures.push_back(Failure(CheckId::OibMismatch, kOibMismatch, values, values));
    }
    // Needs no certificate. A mistyped field can therefore appear twice, as a mismatch and as
    // invalid.
    if (report.fieldOib && !IsValidOib(*report.fieldOib)) {
        const std::vector<std::string> values{*report.fieldOib};
        failures.push_back(Failure(CheckId::OibInvalid, kOibInvalid, values, values));
    }
    const CheckSettings& settings = report.context.settings;
    const std::string host = UrlHost(report.context.url);
    if (report.client && !host.empty()) {
        // Only a host equal to one of the two configured endpoints can fail here; any other host
        // gives no warning. The configured names are given a scheme and passed through UrlHost, so
        // both sides of the comparison come from the same parser.
        const bool demo = IsDemoIssuer(*report.client, settings.demoIssuerWords);
        const std::vector<std::string> values{report.client->issuerCn};
        if (demo && host == UrlHost("https://" + settings.productionHost)) {
            failures.push_back(Failure(CheckId::DemoMismatch, kDemoForProduction, values, values));
        } else if (!demo && host == UrlHost("https://" + settings.testHost)) {
            failures.push_back(Failure(CheckId::DemoMismatch, kProductionForTest, values, values));
        }
    }
    // Restricted to valid certificates because the first check already reports an expired one. The
    // limit is inclusive: with the default of 30, a certificate with 30 days left warns and one
    // with 31 does not.
    if (report.client && report.client->validity == Validity::Valid &&
        report.client->daysLeft <= settings.expiryWarningDays) {
        const long days = report.client->daysLeft;
        const std::string count = std::to_string(days);
        CheckFailure failure =
            Failure(CheckId::ExpiresSoon, days == 1 ? kExpiresTomorrow : kExpiresSoon,
                    {count, DateText(report.client->notAfter, false)}, {});
        // Replaces the Croatian text that Failure built from an empty value list. With 21 days
        // left the values are "21", "dan" and the date; with 5 they are "5", "dana" and the date.
        failure.croatian = Format(kExpiresSoon.croatian,
                                  {count, shell::WideToMbyte(std::u16string(CroatianDays(days))),
                                   DateText(report.client->notAfter, true)});
        failures.push_back(std::move(failure));
    }
    if (report.root && !report.root->isCa) {
        CheckFailure failure = Failure(CheckId::RootNotCa, kRootNotCa, {}, {});
        // The index counts from 1, so 0 means no later CA was found. The added sentence starts
        // with a space and stays on the same line of the warning: index 2 appends "Certificate 2
        // in the file is one; ...".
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
    // The file is read again only when the first certificate is not a CA, because the index
    // matters only to that warning.
    if (report.root && !report.root->isCa && !rootFile.empty()) {
        report.root->laterCaIndex = LaterCaIndex(rootFile);
    }
    report.fieldOib = std::move(fieldOib);
    report.context = std::move(context);
    // Must come last: the checks read the certificates, laterCaIndex, the OIB and the context from
    // the report, and whatever is set afterwards would go unnoticed.
    report.failures = RunCertificateChecks(report);
    return report;
}

std::u16string_view CroatianDays(long count) {
    // The singular goes with numbers ending in 1 but not in 11: 101 gives 1 and 1, so "dan"; 111
    // gives 1 and 11, so "dana". The sign is dropped first because % keeps it.
    const long n = count < 0 ? -count : count;
    return n % 10 == 1 && n % 100 != 11 ? u"dan" : u"dana";
}

// Each failure ends with a line break, so the question stands on its own last line. An empty list
// still yields the bare question.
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

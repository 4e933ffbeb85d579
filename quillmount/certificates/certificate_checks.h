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

#include "quillmount/certificates/certificate_facts.h"
#include "quillmount/certificates/certificate_oib.h"
#include "quillmount/certificates/demo_issuer.h"
#include "shell/text/language.h"

namespace quillmount {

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

/*
 * Checks what is said about a client and a root certificate before they are stored: validity, OIB,
 * whether the root is a CA, demo issuer against service URL, and approaching expiry. The first
 * part reads fixture files through the real readers and compares the failures, in order, with
 * their English and Croatian texts. The second part creates certificates with the openssl command
 * line during the run, because one that ends in ten days cannot be kept as a file. Crypto has to
 * be initialized before any certificate is read, so each suite or test that reads one does that
 * first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "made_certificates.h"
#include "quillmount/certificates/certificate_checks.h"
#include "quillmount/certificates/certificate_reader.h"
#include "quillmount/certificates/crypto_init.h"
#include "shell/text/encoding.h"

namespace {

using namespace quillmount_test;
using quillmount::CheckId;

// 12345678000: its remainder is 10, which makes the check digit 0.
TEST(OibTest, CheckDigitIsIso7064Mod1110) {
    // The standard's method starts at 10 and, for each of the first ten digits, adds the digit
    // modulo 10 (0 counts as 10), doubles, and takes the remainder by 11. For 1234567890 this ends
    // at 8, so the check digit is 11 - 8 = 3 and 12345678903 is valid. Ten zeros end at 10 and
    // need a 1, which is why 00000000001 passes and 00000000000 does not. Any length but 11, or a
    // letter, is invalid.
    const struct {
        const char* oib;
        bool valid;
    } cases[] = {
        {"12345678903", true}, {"98765432106", true},   {"12345678901", false},
        {"1234567890", false}, {"123456789030", false}, {"1234567890a", false},
        {"", false},           {"00000000001", true},   {"00000000000", false},
        {"12345678000", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quillmount::IsValidOib(c.oib), c.valid) << c.oib;
    }
}

// With whole set, the value must be the OIB itself, alone or after "HR" or "VATHR-"; the prefix
// "PNOHR-" is not accepted. Otherwise the OIB is looked for at the end of a longer text, trailing
// blanks aside, so "12345678903 Zagreb" gives nothing. The result is the bare eleven digits
// without the prefix, or an empty text.
TEST(OibTest, FoundInAttributeValues) {
    const struct {
        const char* value;
        bool whole;  // serialNumber and organizationIdentifier; else O and CN
        const char* oib;
    } cases[] = {
        {"12345678903", true, "12345678903"},
        {"HR12345678903", true, "12345678903"},
        {"VATHR-98765432106", true, "98765432106"},
        {"PNOHR-12345678903", true, ""},
        {"1234567890", true, ""},
        {"Tvrtka d.o.o. 12345678903", false, "12345678903"},
        {"Tvrtka d.o.o. HR12345678903", false, "12345678903"},
        {"Tvrtka d.o.o. VATHR-12345678903 ", false, "12345678903"},
        {"Racun 112345678903", false, ""},  // twelve digits: some other number
        {"12345678903 Zagreb", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quillmount::OibInAttributeValue(c.value, c.whole), c.oib) << c.value;
    }
}

// The fixtures are expected to be readable, so an error box from a reader is itself a test
// failure, reported with its English text.
class NoUi : public quillmount::LoaderUi {
  public:
    void CloseProgress() override {}
    void ShowError(const shell::MessagePair& message) override {
        ADD_FAILURE() << shell::WideToMbyte(message.english);
    }
};

// One pair of files with the failures it must produce. An oib of nullopt means that there is no
// field to compare, which differs from a field with a wrong value.
struct FileCase {
    const char* name;
    const char* client;
    const char* root;
    std::optional<std::string> oib;
    std::vector<CheckId> failed;
    // Left empty, neither language's texts are compared, only the ids. If filled, croatian has to
    // be filled too.
    std::vector<std::string> english;  // texts of the failures, in order
    std::vector<std::string> croatian;
};

void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class CertificateChecksTest : public ::testing::TestWithParam<FileCase> {
  protected:
    // Runs once before the first row, because the readers need the crypto library ready.
    static void SetUpTestSuite() { quillmount::InitCrypto(); }
};

// The committed files through the real reader, as Save hands them to the checks.
TEST_P(CertificateChecksTest, FailsExactlyTheChecksTheFilesCallFor) {
    const FileCase& c = GetParam();
    NoUi ui;
    std::string client;
    std::string key;
    std::string root;
    // ASSERT, because the checks below would have no certificate to work on.
    ASSERT_TRUE(
        quillmount::ReadClientCertificate(FixturePath(c.client), kPassword, &client, &key, ui));
    ASSERT_TRUE(quillmount::ReadRootCertificate(FixturePath(c.root), root, ui));
    // The checks take certificates only, so the private key is wiped as soon as it has been read.
    quillmount::WipeText(key);
    // The root's path goes along with its text; a row below expects the report to name a second
    // certificate in that file.
    const quillmount::CertificateReport report =
        quillmount::CheckCertificates(client, root, FixturePath(c.root), c.oib);
    std::vector<CheckId> failed;
    std::vector<std::string> english;
    std::vector<std::string> croatian;
    // The three lists are filled in the report's order, so the order of the failures is part of
    // what is compared.
    for (const auto& failure : report.failures) {
        failed.push_back(failure.id);
        english.push_back(shell::WideToMbyte(failure.english));
        croatian.push_back(shell::WideToMbyte(failure.croatian));
    }
    EXPECT_EQ(failed, c.failed);
    if (!c.english.empty()) {
        EXPECT_EQ(english, c.english);
        EXPECT_EQ(croatian, c.croatian);
    }
}

// The expired and not yet valid clients are far enough from today, on either side, for fixed
// texts. A client that names no OIB cannot mismatch, so with "123" in the field only OibInvalid
// remains, while 12345678901 against a client naming 12345678903 gives both failures, the mismatch
// first. Without an OIB neither of these checks reports anything. A leaf used as root fails as not
// being a CA, and its validity is judged separately. If a later certificate in the file is a CA,
// the text says so, since only the first is stored.
INSTANTIATE_TEST_SUITE_P(
    Files, CertificateChecksTest,
    ::testing::Values(
        FileCase{"AllGood", "client/check-no-oib.p12", "root/root.cer", "12345678903", {}, {}, {}},
        FileCase{
            "MatchingOib", "client/rsa-3des.p12", "root/check-ca.pem", "12345678903", {}, {}, {}},
        FileCase{"Expired",
                 "client/check-expired.p12",
                 "root/root.pem",
                 "12345678903",
                 {CheckId::ClientValidity},
                 {"The client certificate is not valid today (valid from 2019-01-31 to "
                  "2020-01-31)."},
                 {"Certifikat klijenta danas nije valjan (valjan od 31.01.2019. do "
                  "31.01.2020.)."}},
        FileCase{"NotYetValid",
                 "client/check-not-yet-valid.p12",
                 "root/root.pem",
                 "12345678903",
                 {CheckId::ClientValidity},
                 {"The client certificate is not valid today (valid from 2090-01-01 to "
                  "2099-12-31)."},
                 {"Certifikat klijenta danas nije valjan (valjan od 01.01.2090. do "
                  "31.12.2099.)."}},
        FileCase{"OtherOib",
                 "client/check-other-oib.p12",
                 "root/root.cer",
                 "12345678903",
                 {CheckId::OibMismatch},
                 {"The client certificate names OIB 98765432106; the OIB field holds "
                  "12345678903."},
                 {"Certifikat klijenta navodi OIB 98765432106, a polje OIB sadrži 12345678903."}},
        FileCase{"OtherAndInvalidOib",
                 "client/rsa-3des.p12",
                 "root/root.cer",
                 "12345678901",
                 {CheckId::OibMismatch, CheckId::OibInvalid},
                 {"The client certificate names OIB 12345678903; the OIB field holds 12345678901.",
                  "12345678901 is not a valid OIB (11 digits ending in a check digit)."},
                 {"Certifikat klijenta navodi OIB 12345678903, a polje OIB sadrži 12345678901.",
                  "12345678901 nije ispravan OIB (11 znamenki s kontrolnom znamenkom)."}},
        FileCase{"NoOibInCertificateShortField",
                 "client/check-no-oib.p12",
                 "root/root.cer",
                 "123",
                 {CheckId::OibInvalid},
                 {},
                 {}},
        FileCase{"NoOibToCompare",
                 "client/check-expired.p12",
                 "root/root.cer",
                 std::nullopt,
                 {CheckId::ClientValidity},
                 {},
                 {}},
        FileCase{"LeafAsRoot",
                 "client/check-no-oib.p12",
                 "root/check-leaf.cer",
                 "12345678903",
                 {CheckId::RootValidity, CheckId::RootNotCa},
                 {"The root certificate is not valid today (valid from 2019-01-31 to "
                  "2020-01-31).",
                  "The root certificate is not a CA certificate."},
                 {"Glavni certifikat danas nije valjan (valjan od 31.01.2019. do 31.01.2020.).",
                  "Glavni certifikat nije certifikat izdavatelja (CA)."}},
        FileCase{"LeafThenCa",
                 "client/check-no-oib.p12",
                 "root/check-leaf-then-ca.pem",
                 "12345678903",
                 {CheckId::RootNotCa},
                 {"The root certificate is not a CA certificate. Certificate 2 in the file is "
                  "one; only the first is stored."},
                 {"Glavni certifikat nije certifikat izdavatelja (CA). Certifikat 2 u datoteci to "
                  "jest; sprema se samo prvi."}},
        // Neither states CA:TRUE, though OpenSSL would guess both to be CAs.
        FileCase{"V1SelfSignedRoot",
                 "client/check-no-oib.p12",
                 "root/check-v1-self-signed.pem",
                 "12345678903",
                 {CheckId::RootNotCa},
                 {"The root certificate is not a CA certificate."},
                 {"Glavni certifikat nije certifikat izdavatelja (CA)."}},
        FileCase{"CertSignWithoutBasicConstraints",
                 "client/check-no-oib.p12",
                 "root/check-certsign-no-bc.pem",
                 "12345678903",
                 {CheckId::RootNotCa},
                 {},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads the facts behind the checks directly. The key argument is null here because only the
// certificate is wanted.
TEST(CertificateChecksTest, DescribesTheClient) {
    quillmount::InitCrypto();
    NoUi ui;
    std::string client;
    ASSERT_TRUE(quillmount::ReadClientCertificate(FixturePath("client/check-expired.p12"),
                                                  kPassword, &client, nullptr, ui));
    const auto facts = quillmount::DescribeCertificate(client);
    // The facts are optional; without them the lines below would read nothing.
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->subject,
              "C=HR, O=Tvrtka d.o.o., serialNumber=HR12345678903, CN=Tvrtka istekla");
    EXPECT_EQ(facts->issuer, "C=HR, O=Talvorin Test, CN=Talvorin Test Check CA");
    EXPECT_FALSE(facts->serial.empty());
    EXPECT_EQ(facts->validity, quillmount::Validity::Expired);
    // The count is negative after the end date and falls by one each day, so it is compared with a
    // bound instead of a value.
    EXPECT_LT(facts->daysLeft, -2000);  // expired at the end of January 2020
    EXPECT_EQ(facts->oib, "12345678903");
    EXPECT_FALSE(facts->isCa);
    // Text that cannot be parsed gives an empty result, with no error box, as no UI is passed in.
    EXPECT_FALSE(quillmount::DescribeCertificate("not a certificate"));
}

// Both languages are built from the same failures in the same order, and the question itself is
// the last line.
TEST(CertificateChecksTest, TheQuestionIsOneLinePerFailureThenStoreAnyway) {
    const std::vector<quillmount::CheckFailure> failures{{CheckId::OibInvalid, u"A.", u"B."},
                                                         {CheckId::RootNotCa, u"C.", u"D."}};
    const quillmount::WarningQuestion question = quillmount::MakeWarningQuestion(failures);
    EXPECT_EQ(question.english, u"A.\nC.\nStore anyway ?");
    EXPECT_EQ(question.croatian, u"B.\nD.\nIpak spremiti ?");
    EXPECT_EQ(quillmount::WarningCaption().english, u"Warning");
    EXPECT_EQ(quillmount::WarningCaption().croatian, u"Upozorenje");
}

}  // namespace

namespace {

using quillmount_test::MadeCertificates;

// The two services in full. The checks go by the host alone: a row below uses another path and no
// port and is still recognized.
const char* kProduction = "https://cis.porezna-uprava.hr:8449/FiskalizacijaService";
const char* kTest = "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest";

// Tests that need certificates issued relative to the day of the run. They are made once for the
// suite, since each means running openssl, and the tests only read them.
class DemoAndExpiryChecksTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        quillmount::InitCrypto();
        // Assigned before Make is asserted, so TearDownTestSuite can delete the object even if
        // making the certificates failed.
        s_made = new MadeCertificates;
        ASSERT_TRUE(s_made->Make()) << "the openssl command line failed";
    }
    static void TearDownTestSuite() {
        delete s_made;
        s_made = nullptr;
    }
    // Runs the checks with a fixed root, no root file and no OIB, so that the failures left are
    // those of the demo and expiry checks. The settings are a copy: the two hosts are filled in
    // here, and what the caller set, such as the warning days, is kept.
    static quillmount::CertificateReport Check(const std::string& client, const std::string& url,
                                               quillmount::CheckSettings settings = {}) {
        settings.productionHost = "cis.porezna-uprava.hr";
        settings.testHost = "cistest.apis-it.hr";
        return quillmount::CheckCertificates(s_made->Pem(client), s_made->Pem("prod-ca"), {},
                                             std::nullopt, {url, settings});
    }
    // Reduces a report to its ids, in order, for tests that do not compare the texts.
    static std::vector<CheckId> Ids(const quillmount::CertificateReport& report) {
        std::vector<CheckId> ids;
        for (const auto& f : report.failures) {
            ids.push_back(f.id);
        }
        return ids;
    }
    // Static because the suite's setup, its teardown and Check are static; it is valid only
    // between the first two.
    static inline MadeCertificates* s_made = nullptr;
};

// The warning works in both directions: a demo client with the production host, and a client that
// is not demo with the test host. A host that is neither, or no URL, gives no warning. The host is
// compared without regard to case or a trailing dot.
TEST_F(DemoAndExpiryChecksTest, DemoAgainstProductionAndProductionAgainstTestWarn) {
    struct Case {
        const char* client;
        std::string url;
        std::vector<CheckId> failed;
    };
    const Case cases[] = {
        {"demo-client", kProduction, {CheckId::DemoMismatch}},
        {"demo-client", kTest, {}},
        {"prod-client", kProduction, {}},
        {"prod-client", kTest, {CheckId::DemoMismatch}},
        {"demo-client", "https://fiskal.example.com/service", {}},  // any other host: neither
        {"prod-client", "https://CISTEST.apis-it.hr./x", {CheckId::DemoMismatch}},
        {"demo-client", "", {}},  // no URL to compare (check without --url)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ids(Check(c.client, c.url)), c.failed) << c.client << " " << c.url;
    }
    const auto demo = Check("demo-client", kProduction);
    // The size is asserted before the first failure is read; the same holds for the second report.
    ASSERT_EQ(demo.failures.size(), 1u);
    EXPECT_EQ(shell::WideToMbyte(demo.failures[0].english),
              "The client certificate comes from a demo CA (Fina Demo CA 2014), but the URL is "
              "the production service.");
    EXPECT_EQ(demo.failures[0].croatian,
              u"Certifikat klijenta izdao je demo CA (Fina Demo CA 2014), a URL je produkcijski "
              u"servis.");
    const auto production = Check("prod-client", kTest);
    ASSERT_EQ(production.failures.size(), 1u);
    EXPECT_EQ(production.failures[0].english,
              u"The client certificate is not from a demo CA (Fina RDC 2015), but the URL is the "
              u"test service.");
    EXPECT_EQ(production.failures[0].croatian,
              u"Certifikat klijenta nije izdao demo CA (Fina RDC 2015), a URL je testni servis.");
}

// A word has to stand alone, so "Demo" is found in "Fina-Demo", where the hyphen separates, but
// not in "Demonstration CA". One hit in either issuer field is enough, and an empty word list
// makes no issuer a demo one.
TEST_F(DemoAndExpiryChecksTest, DemoWordsMatchWholeWordsOfCnOrOCaseInsensitively) {
    quillmount::CertificateFacts facts;
    struct Case {
        std::vector<std::string> issuer;
        std::vector<std::string> words;
        bool demo;
    };
    const Case cases[] = {
        {{"Fina Demo CA 2014"}, {"Demo"}, true},
        {{"FINA DEMO CA"}, {"demo"}, true},
        {{"Fina-Demo"}, {"Demo"}, true},
        {{"Demonstration CA"}, {"Demo"}, false},
        {{"Fina RDC 2015", "Test Agency"}, {"Demo", "Test"}, true},  // the O holds it
        {{"Fina RDC 2015"}, {"Demo"}, false},
        {{"Fina Demo CA"}, {}, false},
    };
    for (const Case& c : cases) {
        // The only fact that is filled in; the other members keep their defaults.
        facts.issuerCnAndO = c.issuer;
        EXPECT_EQ(quillmount::IsDemoIssuer(facts, c.words), c.demo) << c.issuer[0];
    }
    // A comma or a semicolon separates the words, and the blanks around them are dropped.
    EXPECT_EQ(quillmount::SplitIssuerWords(" Demo, Test;Probni "),
              (std::vector<std::string>{"Demo", "Test", "Probni"}));
    // The setting's words replace the default one.
    quillmount::CheckSettings settings;
    // The production client's issuer is "Fina RDC 2015", so this word turns it into a demo issuer
    // and the production URL now causes a mismatch.
    settings.demoIssuerWords = {"RDC"};
    EXPECT_EQ(Ids(Check("prod-client", kProduction, settings)),
              std::vector<CheckId>{CheckId::DemoMismatch});
}

// The first check runs with the default number of days, which covers a certificate with ten days
// left but not the longer-lived production client at the end.
TEST_F(DemoAndExpiryChecksTest, ACertificateEndingWithinTheSettingWarns) {
    const auto soon = Check("soon-client", "");
    ASSERT_EQ(Ids(soon), std::vector<CheckId>{CheckId::ExpiresSoon});
    ASSERT_TRUE(soon.client);
    EXPECT_EQ(soon.client->daysLeft, 10);
    // The expected texts are built from the certificate's own end date because it changes with
    // each run. The flag selects the Croatian form of the date.
    const std::string date = quillmount::DateText(soon.client->notAfter, false);
    const std::string datum = quillmount::DateText(soon.client->notAfter, true);
    EXPECT_EQ(shell::WideToMbyte(soon.failures[0].english),
              "The client certificate expires in 10 days (" + date + ").");
    EXPECT_EQ(soon.failures[0].croatian,
              u"Certifikat klijenta istječe za 10 dana (" + shell::MbyteToWide(datum) + u").");
    quillmount::CheckSettings shorter;
    // "Within" includes the last day: ending in exactly the setting's days warns.
    shorter.expiryWarningDays = 10;
    EXPECT_EQ(Ids(Check("soon-client", "", shorter)), std::vector<CheckId>{CheckId::ExpiresSoon});
    // One day less than the ten that remain: the certificate now lies outside the window and
    // nothing is reported.
    shorter.expiryWarningDays = 9;
    EXPECT_TRUE(Check("soon-client", "", shorter).failures.empty());
    EXPECT_TRUE(Check("prod-client", "").failures.empty());
}

// The singular "dan" belongs to numbers ending in 1, except those ending in 11: 21 and 101 take
// it, 11 and 111 do not. Everything else, 0 included, takes "dana". Looking at the last digit
// alone would get 11 and 111 wrong.
TEST(CroatianDaysTest, PluralFollowsTheLastDigits) {
    const std::pair<long, const char16_t*> cases[] = {
        {1, u"dan"},  {2, u"dana"},  {4, u"dana"},  {5, u"dana"},  {11, u"dana"},  {20, u"dana"},
        {21, u"dan"}, {22, u"dana"}, {30, u"dana"}, {101, u"dan"}, {111, u"dana"}, {0, u"dana"},
    };
    for (const auto& [n, word] : cases) {
        // The view makes this a comparison of characters and not of pointers.
        EXPECT_EQ(quillmount::CroatianDays(n), std::u16string_view(word)) << n;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "quillmount/certificates/certificate_checks.h"
#include "quillmount/certificates/certificate_reader.h"
#include "quillmount/certificates/crypto_init.h"
#include "shell/text_convert.h"

namespace {

using namespace quillmount_test;
using quillmount::CheckId;

// 12345678000: its remainder is 10, which makes the check digit 0.
TEST(OibTest, CheckDigitIsIso7064Mod1110) {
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

class NoUi : public quillmount::LoaderUi {
  public:
    void CloseProgress() override {}
    void ShowError(const shell::MessagePair& message) override {
        ADD_FAILURE() << shell::WideToMbyte(message.english);
    }
};

struct FileCase {
    const char* name;
    const char* client;
    const char* root;
    std::optional<std::string> oib;
    std::vector<CheckId> failed;
    std::vector<std::string> english;  // texts of the failures, in order
    std::vector<std::string> croatian;
};

void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class CertificateChecksTest : public ::testing::TestWithParam<FileCase> {
  protected:
    static void SetUpTestSuite() { quillmount::InitCrypto(); }
};

// The committed files through the real reader, as Save hands them to the checks.
TEST_P(CertificateChecksTest, FailsExactlyTheChecksTheFilesCallFor) {
    const FileCase& c = GetParam();
    NoUi ui;
    std::string client;
    std::string key;
    std::string root;
    ASSERT_TRUE(
        quillmount::ReadClientCertificate(FixturePath(c.client), kPassword, &client, &key, ui));
    ASSERT_TRUE(quillmount::ReadRootCertificate(FixturePath(c.root), root, ui));
    quillmount::WipeText(key);
    const quillmount::CertificateReport report =
        quillmount::CheckCertificates(client, root, FixturePath(c.root), c.oib);
    std::vector<CheckId> failed;
    std::vector<std::string> english;
    std::vector<std::string> croatian;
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

TEST(CertificateChecksTest, DescribesTheClient) {
    quillmount::InitCrypto();
    NoUi ui;
    std::string client;
    ASSERT_TRUE(quillmount::ReadClientCertificate(FixturePath("client/check-expired.p12"),
                                                  kPassword, &client, nullptr, ui));
    const auto facts = quillmount::DescribeCertificate(client);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->subject,
              "C=HR, O=Tvrtka d.o.o., serialNumber=HR12345678903, CN=Tvrtka istekla");
    EXPECT_EQ(facts->issuer, "C=HR, O=Talvorin Test, CN=Talvorin Test Check CA");
    EXPECT_FALSE(facts->serial.empty());
    EXPECT_EQ(facts->validity, quillmount::Validity::Expired);
    EXPECT_LT(facts->daysLeft, -2000);  // expired at the end of January 2020
    EXPECT_EQ(facts->oib, "12345678903");
    EXPECT_FALSE(facts->isCa);
    EXPECT_FALSE(quillmount::DescribeCertificate("not a certificate"));
}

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

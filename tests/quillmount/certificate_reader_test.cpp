#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "quillmount/certificates/certificate_reader.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"
#include "tests/support/language.h"

namespace {

using namespace quillmount_test;
using quillmount::ReadClientCertificate;
using quillmount::ReadRootCertificate;

constexpr uint16_t kEnglish = shell::kLanguageEnglish;
constexpr uint16_t kCroatian = shell::kLanguageCroatian;

class RecordingUi : public quillmount::LoaderUi {
  public:
    void CloseProgress() override { events.push_back("close progress"); }
    void ShowError(const shell::MessagePair& message) override {
        events.push_back("error: " + shell::WideToMbyte(shell::PickText(message)));
    }
    void ShowErrorDetail(const shell::MessagePair& message,
                         const shell::MessagePair& detail) override {
        ShowError(message);
        events.push_back("detail: " + shell::WideToMbyte(shell::PickText(detail)));
    }
    std::vector<std::string> events;
};

// The lines under the known message that name the cause.
constexpr MessageTexts kWrongPassword{"The password does not open the file (the MAC check failed).",
                                      "Zaporka ne otvara datoteku (provjera MAC-a nije uspjela)."};
constexpr MessageTexts kNotPkcs12{
    "The file is not a PKCS#12 file (it does not parse as DER PKCS#12).",
    "Datoteka nije PKCS#12 datoteka (ne čita se kao DER PKCS#12)."};
constexpr MessageTexts kPemNotPkcs12{
    "The file is PEM text with a key or a certificate, not a PKCS#12 file: give the .pfx or .p12 "
    "file.",
    "Datoteka je PEM tekst s ključem ili certifikatom, a ne PKCS#12 datoteka: zadajte .pfx ili "
    ".p12 datoteku."};
constexpr MessageTexts kNoKey{"The file holds no private key.",
                              "Datoteka ne sadrži privatni ključ."};
constexpr MessageTexts kNoMatchingCertificate{
    "The file holds no certificate that matches its key.",
    "Datoteka ne sadrži certifikat koji odgovara njezinom ključu."};
constexpr MessageTexts kRootNotCertificate{"The file holds no certificate in PEM or DER form.",
                                           "Datoteka ne sadrži certifikat u obliku PEM ili DER."};

std::vector<std::string> FailureEvents(const MessageTexts& message, uint16_t language,
                                       const MessageTexts* detail = nullptr) {
    const auto pick = [language](const MessageTexts& m) {
        return std::string(language == kCroatian ? m.croatian : m.english);
    };
    std::vector<std::string> events{"close progress", "error: " + pick(message)};
    if (detail != nullptr) {
        events.push_back("detail: " + pick(*detail));
    }
    return events;
}

class CertReaderTest : public ::testing::Test {
  protected:
    test_support::LanguageScope language;
};

struct ClientCase {
    const char* name;
    const char* file;  // under client/
    std::u16string_view password;
    uint16_t language;
    std::string expected;  // texts under expected/, or empty when the read fails
    const MessageTexts* failure;
    const MessageTexts* detail = nullptr;  // the line under the message, when the cause is known
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ClientCase& c, std::ostream* out) {
    *out << c.name;
}

class ClientCertificateTest : public CertReaderTest,
                              public ::testing::WithParamInterface<ClientCase> {};

TEST_P(ClientCertificateTest, GivesOpenSslsTextsOrTheMessage) {
    const ClientCase& c = GetParam();
    language.Set(c.language);
    RecordingUi ui;
    std::string cert = "left over";
    std::string key = "left over";
    const bool read = ReadClientCertificate(FixturePath(std::string("client/") + c.file),
                                            c.password, &cert, &key, ui);
    if (!c.expected.empty()) {
        ASSERT_TRUE(read);
        EXPECT_TRUE(ui.events.empty());
        EXPECT_EQ(cert, ReadFixture("expected/" + c.expected + ".cert.txt"));
        EXPECT_EQ(key, ReadFixture("expected/" + c.expected + ".key.txt"));
        EXPECT_EQ(key.rfind("-----BEGIN RSA PRIVATE KEY-----\r\n", 0), 0u);
    } else {
        EXPECT_FALSE(read);
        EXPECT_EQ(ui.events, FailureEvents(*c.failure, c.language, c.detail));
        EXPECT_EQ(cert, "");
        EXPECT_EQ(key, "");
    }
    EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL errors left on the thread";
}

ClientCase Reads(const char* name, const char* file, std::u16string_view password,
                 uint16_t language = kEnglish) {
    std::string expected = file;
    expected.resize(expected.rfind('.'));
    return {name, file, password, language, expected, nullptr};
}

ClientCase Fails(const char* name, const char* file, std::u16string_view password,
                 const MessageTexts& failure, uint16_t language = kEnglish) {
    return {name, file, password, language, "", &failure};
}

ClientCase FailsBecause(const char* name, const char* file, std::u16string_view password,
                        const MessageTexts& failure, const MessageTexts& detail,
                        uint16_t language = kEnglish) {
    return {name, file, password, language, "", &failure, &detail};
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ClientCertificateTest,
    ::testing::Values(
        // Encryption and MAC variants.
        Reads("Aes256", "rsa-aes256.p12", kPassword),
        Reads("Aes256Croatian", "rsa-aes256.p12", kPassword, kCroatian),
        Reads("LegacyRc2", "rsa-legacy-rc2.p12", kPassword),
        Reads("TripleDes", "rsa-3des.p12", kPassword),
        Reads("KeyBagBeforeCertificates", "rsa-key-first.p12", kPassword),
        Reads("NoMac", "rsa-nomac.p12", kPassword),
        // Unprotected files open whatever the password field holds.
        Reads("EmptyPassword", "rsa-empty-password.p12", u""),
        Reads("EmptyPasswordTypedAnyway", "rsa-empty-password.p12", kPassword),
        Reads("NullPassword", "rsa-null-password.p12", u""),
        Reads("NullPasswordTypedAnyway", "rsa-null-password.p12", u"anything"),
        Reads("Unprotected", "rsa-unprotected.p12", u""),
        Reads("UnprotectedTypedAnyway", "rsa-unprotected.p12", kPassword),
        // Passwords outside the interface's code page, made as UTF-8 by OpenSSL.
        Reads("CroatianLetterEnglishUi", "rsa-utf8-hr.p12", u"Lozinka-č"),
        Reads("CroatianLetterCroatianUi", "rsa-utf8-hr.p12", u"Lozinka-č", kCroatian),
        Reads("CroatianLetterLegacy", "rsa-utf8-hr-legacy.p12", u"Lozinka-č"),
        Reads("MacPassesDecryptionNeedsUtf8", "rsa-utf8-latin1.p12", u"Lozinka-é"),
        Reads("Cyrillic", "rsa-utf8-cyrillic.p12", u"Пароль-2024"),
        Reads("GreekLegacy", "rsa-utf8-greek.p12", u"Κωδικός-2024"),
        Reads("EuroSign", "rsa-utf8-euro.p12", u"Cijena-€"),
        Reads("EuroSignCroatianUi", "rsa-utf8-euro.p12", u"Cijena-€", kCroatian),
        // A password stored as code page 1250 bytes opens only through the Croatian interface.
        Reads("CodePage1250CroatianUi", "rsa-cp1250.p12", u"Lozinka-č", kCroatian),
        FailsBecause("CodePage1250EnglishUi", "rsa-cp1250.p12", u"Lozinka-č", kParseClient,
                     kWrongPassword),
        Reads("CodePage1252SameByte", "rsa-cp1250.p12", u"Lozinka-è"),
        // OpenSSL before 1.1 took the UTF-8 bytes as Latin-1 characters.
        Reads("OldToolPassword", "rsa-oldtool-hr.p12", u"Lozinka-č"),
        Reads("OldToolPasswordCroatianUi", "rsa-oldtool-hr.p12", u"Lozinka-č", kCroatian),
        // Iteration counts: what real tools write opens; anything above the ceiling is refused
        // before a key is derived, so the largest counts fail at once rather than in minutes.
        Reads("IterationsAtTheCeiling", "rsa-iter-ceiling.p12", kPassword),
        Fails("IterationsOverTheCeiling", "rsa-iter-over.p12", kPassword, kParseClient),
        Fails("HugeMacIterations", "rsa-mac-iter-huge.p12", kPassword, kParseClient),
        Fails("HugeKeyIterations", "rsa-key-iter-huge.p12", kPassword, kParseClient),
        // Key functions other than PBKDF2 and PKCS#12's own are refused before any derivation:
        // scrypt, real with small parameters, and with parameters that would take minutes.
        Fails("ScryptKeyFunction", "rsa-key-scrypt.p12", kPassword, kParseClient),
        Fails("ScryptCostlyParameters", "rsa-key-scrypt-hostile.p12", kPassword, kParseClient),
        // Every row of the failure table.
        Fails("MissingFile", "no-such-file.p12", kPassword, kOpenClient),
        Fails("MissingFileCroatian", "no-such-file.p12", kPassword, kOpenClient, kCroatian),
        Fails("Directory", ".", kPassword, kOpenClient),
        FailsBecause("WrongPassword", "rsa-aes256.p12", u"secret-2024", kParseClient,
                     kWrongPassword),
        FailsBecause("WrongPasswordCroatian", "rsa-aes256.p12", u"secret-2024", kParseClient,
                     kWrongPassword, kCroatian),
        FailsBecause("NoPasswordForProtectedFile", "rsa-aes256.p12", u"", kParseClient,
                     kWrongPassword),
        Fails("WrongPasswordNoMac", "rsa-nomac.p12", u"secret-2024", kParseClient),
        FailsBecause("WrongPasswordLegacy", "rsa-legacy-rc2.p12", u"Lozinka-č", kParseClient,
                     kWrongPassword),
        FailsBecause("Truncated", "truncated.p12", kPassword, kParseClient, kNotPkcs12),
        FailsBecause("EmptyFile", "empty.bin", kPassword, kParseClient, kNotPkcs12),
        FailsBecause("NotACertificate", "not-a-certificate.txt", kPassword, kParseClient,
                     kNotPkcs12),
        // The root file or a PEM key given for the client file.
        FailsBecause("RootFileDer", "../root/root.cer", kPassword, kParseClient, kNotPkcs12),
        FailsBecause("PemKey", "../expected/rsa-aes256.key.txt", kPassword, kParseClient,
                     kPemNotPkcs12),
        FailsBecause("PemKeyCroatian", "../expected/rsa-aes256.key.txt", kPassword, kParseClient,
                     kPemNotPkcs12, kCroatian),
        Fails("EcKey", "ec.p12", kPassword, kExtractClient),
        Fails("EcKeyCroatian", "ec.p12", kPassword, kExtractClient, kCroatian),
        Fails("DsaKey", "dsa.p12", kPassword, kExtractClient),
        FailsBecause("PemCertificateHasNoKey", "certificate.pem", kPassword, kMissingClient,
                     kPemNotPkcs12),
        FailsBecause("PemCertificateCroatian", "certificate.pem", u"", kMissingClient,
                     kPemNotPkcs12, kCroatian),
        FailsBecause("CertificatesOnly", "certs-only.p12", kPassword, kMissingClient, kNoKey),
        FailsBecause("KeyOnly", "key-only.p12", kPassword, kMissingClient, kNoMatchingCertificate)),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CertReaderTest, OnlyTheRequestedTextIsNeeded) {
    RecordingUi ui;
    std::string cert;
    EXPECT_TRUE(
        ReadClientCertificate(FixturePath("client/certificate.pem"), u"", &cert, nullptr, ui));
    EXPECT_EQ(cert, ReadFixture("expected/certificate.cert.txt"));

    std::string key;
    EXPECT_TRUE(
        ReadClientCertificate(FixturePath("client/rsa-aes256.p12"), kPassword, nullptr, &key, ui));
    EXPECT_EQ(key, ReadFixture("expected/rsa-aes256.key.txt"));

    // A key that cannot be written is no failure while nobody asks for it.
    EXPECT_TRUE(ReadClientCertificate(FixturePath("client/ec.p12"), kPassword, &cert, nullptr, ui));
    EXPECT_EQ(cert.rfind("-----BEGIN CERTIFICATE-----\r\n", 0), 0u);
    EXPECT_TRUE(ui.events.empty());
}

TEST_F(CertReaderTest, PasswordCodePageFollowsTheLanguage) {
    language.Set(kEnglish);
    EXPECT_EQ(quillmount::ConvertPassword(u"Lozinka-č"), "Lozinka-?");
    EXPECT_EQ(quillmount::ConvertPassword(u"é€"), "\xE9\x80");
    language.Set(kCroatian);
    EXPECT_EQ(quillmount::ConvertPassword(u"Lozinka-č"), "Lozinka-\xE8");
    EXPECT_EQ(quillmount::ConvertPassword(u"Đš"), "\xD0\x9A");
    EXPECT_EQ(quillmount::ConvertPassword(u""), "");
}

TEST(PasswordFormsTest, TriesEachDistinctFormOnce) {
    const std::string hrUtf8 = "Lozinka-\xC4\x8D";              // "Lozinka-č"
    const std::string hrOldTools = "Lozinka-\xC3\x84\xC2\x8D";  // its bytes as Latin-1, in UTF-8
    const struct {
        std::string codePage;
        std::string utf8;
        std::vector<std::string> expected;
    } cases[] = {
        {"Lozinka-?", hrUtf8, {"Lozinka-?", hrUtf8, hrOldTools}},
        {"Lozinka-\xE8", hrUtf8, {"Lozinka-\xE8", hrUtf8, hrOldTools}},
        // No code-page converter: the UTF-8 form still comes.
        {"", hrUtf8, {hrUtf8, hrOldTools}},
        {"", "Secret-2024", {"Secret-2024"}},
        {"Secret-2024", "Secret-2024", {"Secret-2024"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quillmount::TypedPasswordForms(c.codePage, c.utf8), c.expected) << c.utf8;
    }
}

// A FIFO would block the open (and a device the read) for ever; such a file is refused as one
// that cannot be opened.
TEST_F(CertReaderTest, NonRegularFilesAreRefusedWithoutBlocking) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quillmount-fifo-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path fifo = dir / "certificate.p12";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::function<bool(RecordingUi&)> read;
        const MessageTexts& failure;
    } cases[] = {
        {"client",
         [&](RecordingUi& ui) {
             std::string cert;
             std::string key;
             return ReadClientCertificate(fifo, kPassword, &cert, &key, ui);
         },
         kOpenClient},
        {"root",
         [&](RecordingUi& ui) {
             std::string cert;
             return ReadRootCertificate(fifo, cert, ui);
         },
         kOpenRoot},
    };
    for (const auto& c : cases) {
        auto reading = std::async(std::launch::async, [&] {
            RecordingUi ui;
            const bool read = c.read(ui);
            return std::make_pair(read, ui.events);
        });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the blocked reader go, so the test can end and report.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
            ADD_FAILURE() << c.name << ": the reader blocked on a FIFO";
        }
        const auto [read, events] = reading.get();
        EXPECT_FALSE(read) << c.name;
        EXPECT_EQ(events, FailureEvents(c.failure, kEnglish)) << c.name;
    }
    std::filesystem::remove_all(dir);
}

// The fixtures must really be what the cases above say, or those cases prove nothing.
TEST(CertificateFixtureTest, MacCasesAreWhatTheirNamesSay) {
    const auto load = [](const char* file) {
        const std::string bytes = ReadFixture(std::string("client/") + file);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        return std::unique_ptr<PKCS12, decltype(&PKCS12_free)>(
            d2i_PKCS12(nullptr, &p, long(bytes.size())), &PKCS12_free);
    };
    const auto latin1 = load("rsa-utf8-latin1.p12");
    ASSERT_TRUE(latin1);
    EXPECT_EQ(PKCS12_verify_mac(latin1.get(), "Lozinka-\xE9", -1), 1)
        << "the code page 1252 bytes must pass the MAC, so only decryption needs UTF-8";
    const auto cp1250 = load("rsa-cp1250.p12");
    ASSERT_TRUE(cp1250);
    EXPECT_EQ(PKCS12_verify_mac(cp1250.get(), "Lozinka-\xE8", -1), 1);
    EXPECT_EQ(PKCS12_verify_mac(cp1250.get(), "Lozinka-\xC4\x8D", -1), 0);
    const auto nullPassword = load("rsa-null-password.p12");
    ASSERT_TRUE(nullPassword);
    EXPECT_EQ(PKCS12_verify_mac(nullPassword.get(), nullptr, 0), 1);
    EXPECT_EQ(PKCS12_verify_mac(nullPassword.get(), "", 0), 0);
    const auto noMac = load("rsa-nomac.p12");
    ASSERT_TRUE(noMac);
    EXPECT_EQ(PKCS12_mac_present(noMac.get()), 0);
    ERR_clear_error();
}

struct RootCase {
    const char* name;
    const char* file;  // relative to the fixtures, or absolute
    uint16_t language;
    const MessageTexts* failure;  // null when the read succeeds
};

void PrintTo(const RootCase& c, std::ostream* out) {
    *out << c.name;
}

class RootCertificateTest : public CertReaderTest,
                            public ::testing::WithParamInterface<RootCase> {};

TEST_P(RootCertificateTest, GivesOpenSslsTextOrTheMessage) {
    const RootCase& c = GetParam();
    language.Set(c.language);
    RecordingUi ui;
    std::string cert = "left over";
    const bool read = ReadRootCertificate(FixturePath(c.file), cert, ui);
    if (c.failure == nullptr) {
        ASSERT_TRUE(read);
        EXPECT_TRUE(ui.events.empty());
        // The DER file and every PEM form give one and the same text.
        EXPECT_EQ(cert, ReadFixture("expected/root.cert.txt"));
    } else {
        EXPECT_FALSE(read);
        const bool unreadable = c.failure == &kParseRoot;
        EXPECT_EQ(ui.events, FailureEvents(*c.failure, c.language,
                                           unreadable ? &kRootNotCertificate : nullptr));
        EXPECT_EQ(cert, "");
    }
    EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL errors left on the thread";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RootCertificateTest,
    ::testing::Values(
        RootCase{"Der", "root/root.cer", kEnglish, nullptr},
        RootCase{"Pem", "root/root.pem", kEnglish, nullptr},
        RootCase{"PemAfterTextWithCrLf", "root/root-text-crlf.pem", kEnglish, nullptr},
        RootCase{"MissingFile", "root/no-such-file.cer", kEnglish, &kOpenRoot},
        RootCase{"MissingFileCroatian", "root/no-such-file.cer", kCroatian, &kOpenRoot},
        RootCase{"Directory", "root", kEnglish, &kOpenRoot},
        RootCase{"EmptyFile", "root/empty.cer", kEnglish, &kParseRoot},
        RootCase{"EmptyFileCroatian", "root/empty.cer", kCroatian, &kParseRoot},
        RootCase{"Truncated", "root/truncated.cer", kEnglish, &kParseRoot},
        RootCase{"NotACertificate", "root/not-a-certificate.txt", kEnglish, &kParseRoot},
        RootCase{"Pkcs12File", "client/rsa-aes256.p12", kEnglish, &kParseRoot},
        RootCase{"PemKey", "expected/rsa-aes256.key.txt", kEnglish, &kParseRoot},
        RootCase{"CharacterDevice", "/dev/zero", kEnglish, &kOpenRoot},
        RootCase{"CharacterDeviceCroatian", "/dev/zero", kCroatian, &kOpenRoot}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

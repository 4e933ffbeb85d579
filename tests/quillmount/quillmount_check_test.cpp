#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "quillmount/certificates/md5_hex.h"
#include "tests/support/child_process.h"

namespace {

using namespace quillmount_test;

using ToolRun = test_support::ChildRun;

// Runs `quillmount-cli check` with `args`, the password (if any) in its variable and `input` on
// standard input, with debug output on.
ToolRun RunCheck(const std::vector<std::string>& args, std::optional<std::string> password,
                 const std::string& input = "", bool stdoutOnly = false) {
    test_support::ChildOptions options;
    options.args = {"check"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.dropped = {"QUILLMOUNT_PASSWORD=", "TALVORIN_DEBUG="};
    if (password) {
        options.added.push_back("QUILLMOUNT_PASSWORD=" + *password);
    }
    options.added.push_back("TALVORIN_DEBUG=1");
    options.input = input;
    options.stdoutOnly = stdoutOnly;
    return test_support::RunChild(QUILLMOUNT_CLI, options);
}

std::string Fixture(const std::string& relative) {
    return FixturePath(relative).string();
}

const std::string kPasswordUtf8 = "Secret-2024";

TEST(CertCheckToolTest, PrintsTheCertificateAndTheFingerprintsOfBothTexts) {
    const ToolRun run =
        RunCheck({"--client", Fixture("client/rsa-aes256.p12"), "--root", Fixture("root/root.cer")},
                 kPasswordUtf8);
    EXPECT_EQ(run.exitCode, 0);
    const std::string cert = ReadFixture("expected/rsa-aes256.cert.txt");
    const std::string key = ReadFixture("expected/rsa-aes256.key.txt");
    const std::string root = ReadFixture("expected/root.cert.txt");
    EXPECT_NE(run.output.find("Client certificate: " + Fixture("client/rsa-aes256.p12") + "\n"),
              std::string::npos);
    EXPECT_NE(run.output.find("  Subject:      C=HR, O=Tvrtka d.o.o., serialNumber=HR12345678903, "
                              "CN=Tvrtka d.o.o. Čakovec rsa\n"),
              std::string::npos);
    EXPECT_NE(
        run.output.find("  Issuer:       C=HR, O=Talvorin Test, CN=Talvorin Test Issuing CA\n"),
        std::string::npos);
    EXPECT_NE(run.output.find("  Valid until:  20"), std::string::npos);
    EXPECT_NE(run.output.find("  MD5 of certificate text: " + quillmount::Md5Hex(cert) + "\n"),
              std::string::npos);
    EXPECT_NE(run.output.find("  MD5 of key text:         " + quillmount::Md5Hex(key) + "\n"),
              std::string::npos);
    EXPECT_NE(run.output.find("Root certificate: " + Fixture("root/root.cer") + "\n"),
              std::string::npos);
    EXPECT_NE(run.output.find("  MD5 of certificate text: " + quillmount::Md5Hex(root) + "\n"),
              std::string::npos);
    // Nothing secret on the screen, nor in the debug trace.
    EXPECT_EQ(run.output.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(run.output.find(key.substr(34, 40)), std::string::npos);
    EXPECT_EQ(run.output.find(kPasswordUtf8), std::string::npos);
}

TEST(CertCheckToolTest, ReadsThePasswordFromStandardInput) {
    const ToolRun run = RunCheck({"--client", Fixture("client/rsa-utf8-cyrillic.p12")},
                                 std::nullopt, "Пароль-2024\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(
        run.output.find(quillmount::Md5Hex(ReadFixture("expected/rsa-utf8-cyrillic.key.txt"))),
        std::string::npos);
}

struct ToolCase {
    const char* name;
    std::vector<std::string> args;
    std::string password;
    std::string expectedLine;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ToolCase& c, std::ostream* out) {
    *out << c.name;
}

class CertCheckToolFailureTest : public ::testing::TestWithParam<ToolCase> {};

// Every row of the loader's failure table, as the technician sees it.
TEST_P(CertCheckToolFailureTest, PrintsTheLoadersMessageAndFails) {
    const ToolCase& c = GetParam();
    const ToolRun run = RunCheck(c.args, c.password);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("\n  " + c.expectedLine + "\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("MD5"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CertCheckToolFailureTest,
    ::testing::Values(
        ToolCase{
            "OpenClient", {"--client", Fixture("client/missing.p12")}, "x", kOpenClient.english},
        ToolCase{"ParseClient",
                 {"--client", Fixture("client/rsa-aes256.p12")},
                 "wrong",
                 kParseClient.english},
        ToolCase{"ExtractClient",
                 {"--client", Fixture("client/dsa.p12")},
                 kPasswordUtf8,
                 kExtractClient.english},
        ToolCase{"MissingClient",
                 {"--client", Fixture("client/certs-only.p12")},
                 kPasswordUtf8,
                 kMissingClient.english},
        ToolCase{"OpenRoot", {"--root", Fixture("root/missing.cer")}, "", kOpenRoot.english},
        ToolCase{
            "ParseRoot", {"--root", Fixture("root/not-a-certificate.txt")}, "", kParseRoot.english},
        ToolCase{"ParseClientCroatian",
                 {"--language", "hr", "--client", Fixture("client/truncated.p12")},
                 kPasswordUtf8,
                 kParseClient.croatian}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CertCheckToolTest, OneFailingFileFailsTheRunButTheOtherIsStillReported) {
    const ToolRun run = RunCheck(
        {"--client", Fixture("client/rsa-aes256.p12"), "--root", Fixture("root/empty.cer")},
        kPasswordUtf8);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("  MD5 of key text:         " +
                              quillmount::Md5Hex(ReadFixture("expected/rsa-aes256.key.txt"))),
              std::string::npos);
    EXPECT_NE(run.output.find("Root certificate: " + Fixture("root/empty.cer") + "\n  " +
                              kParseRoot.english + "\n"),
              std::string::npos)
        << run.output;
}

TEST(CertCheckToolTest, CroatianInterfaceUsesCodePage1250ForThePassword) {
    const std::vector<std::string> client{"--client", Fixture("client/rsa-cp1250.p12")};
    std::vector<std::string> croatian{"--language", "hr"};
    croatian.insert(croatian.end(), client.begin(), client.end());
    EXPECT_EQ(RunCheck(croatian, "Lozinka-č").exitCode, 0);
    EXPECT_EQ(RunCheck(client, "Lozinka-č").exitCode, 1);
}

TEST(CertCheckToolTest, RefusesWrongUsage) {
    EXPECT_EQ(RunCheck({}, std::nullopt).exitCode, 2);
    // A password is never taken from the command line.
    EXPECT_EQ(
        RunCheck({"--client", Fixture("client/rsa-aes256.p12"), "--password", "x"}, std::nullopt)
            .exitCode,
        2);
    EXPECT_EQ(RunCheck({"--root"}, std::nullopt).exitCode, 2);
    EXPECT_EQ(
        RunCheck({"--language", "de", "--root", Fixture("root/root.pem")}, std::nullopt).exitCode,
        2);
    EXPECT_EQ(RunCheck({"--client", Fixture("client/rsa-aes256.p12")}, "Lozinka-\xE8").exitCode, 2);
}

// What each certificate is, then one warning line per failed check, in the chosen language; the
// warnings never change the exit status.
TEST(CertCheckToolTest, PrintsTheDetailsAndTheFailedChecksAsWarnings) {
    const std::vector<std::string> args{"--client", Fixture("client/check-expired.p12"),
                                        "--root",   Fixture("root/check-leaf-then-ca.pem"),
                                        "--oib",    "12345678901"};
    const ToolRun english = RunCheck(args, kPasswordUtf8);
    EXPECT_EQ(english.exitCode, 0) << english.output;
    for (const std::string line : {
             "  Serial:       ",
             "  Valid until:  2020-01-31 23:59:59 UTC  (expired)\n",
             "  OIB:          12345678903\n",
             "  Valid until:  2099-12-31 23:59:59 UTC  (",
             "  CA:           no\n",
             "\nwarning: The client certificate is not valid today (valid from 2019-01-31 to "
             "2020-01-31).\n"
             "warning: The client certificate names OIB 12345678903; the OIB field holds "
             "12345678901.\n"
             "warning: 12345678901 is not a valid OIB (11 digits ending in a check digit).\n"
             "warning: The root certificate is not a CA certificate. Certificate 2 in the file is "
             "one; only the first is stored.\n",
         }) {
        EXPECT_NE(english.output.find(line), std::string::npos) << line << english.output;
    }
    std::vector<std::string> croatianArgs{"--language", "hr",
                                          "--client",   Fixture("client/check-no-oib.p12"),
                                          "--root",     Fixture("root/check-ca.pem")};
    const ToolRun croatian = RunCheck(croatianArgs, kPasswordUtf8);
    EXPECT_EQ(croatian.exitCode, 0);
    // The labels are Croatian too, lined up one past the longest of them.
    EXPECT_NE(croatian.output.find("  OIB:           nema OIB-a u certifikatu\n"),
              std::string::npos)
        << croatian.output;
    EXPECT_NE(croatian.output.find("  CA:            da\n"), std::string::npos);
    EXPECT_NE(croatian.output.find("  Serijski broj: "), std::string::npos);
    EXPECT_NE(croatian.output.find("Glavni certifikat: "), std::string::npos);
    for (const char* english : {"Subject:", "Valid from:", "Client certificate:", "MD5 of"}) {
        EXPECT_EQ(croatian.output.find(english), std::string::npos) << english;
    }
    EXPECT_EQ(croatian.output.find("upozorenje"), std::string::npos);
    croatianArgs.insert(croatianArgs.end(), {"--oib", "98765432109"});
    EXPECT_NE(RunCheck(croatianArgs, kPasswordUtf8)
                  .output.find("\nupozorenje: 98765432109 nije ispravan OIB (11 znamenki s "
                               "kontrolnom znamenkom).\n"),
              std::string::npos);
}

TEST(CertCheckToolTest, JsonHoldsTheSameFacts) {
    const ToolRun run = RunCheck({"--json", "--client", Fixture("client/check-other-oib.p12"),
                                  "--root", Fixture("root/empty.cer"), "--oib", "12345678903"},
                                 kPasswordUtf8, "", true);
    EXPECT_EQ(run.exitCode, 1);  // the root file cannot be read
    const nlohmann::json doc = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.output;
    const nlohmann::json& client = doc["client"];
    EXPECT_EQ(client["read"], true);
    EXPECT_EQ(client["oib"], "98765432106");
    EXPECT_EQ(client["validity"], "valid");
    EXPECT_EQ(client["not_before"], "2000-01-01T00:00:00Z");
    EXPECT_EQ(client["not_after"], "2099-12-31T23:59:59Z");
    EXPECT_EQ(client["is_ca"], false);
    EXPECT_EQ(client["md5_key"].get<std::string>().size(), 32u);
    EXPECT_EQ(client["subject"],
              "C=HR, O=Druga tvrtka d.o.o., organizationIdentifier=VATHR-98765432106, "
              "CN=Druga tvrtka");
    EXPECT_EQ(doc["root"]["read"], false);
    EXPECT_EQ(doc["root"]["error"], kParseRoot.english);
    EXPECT_EQ(doc["oib"], "12345678903");
    EXPECT_EQ(doc["ok"], false);
    ASSERT_EQ(doc["warnings"].size(), 1u);
    EXPECT_EQ(doc["warnings"][0]["check"], "oib_mismatch");
    EXPECT_EQ(doc["warnings"][0]["text"],
              "The client certificate names OIB 98765432106; the OIB field holds 12345678903.");
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "quillmount/md5_hex.h"

extern char** environ;

namespace {

using namespace quillmount_test;

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// Runs `quillmount-cli check` with `args`, the password (if any) in its variable and `input` on
// standard input, with debug output on; collects standard output and error, and the exit code.
ToolRun RunCheck(const std::vector<std::string>& args, std::optional<std::string> password,
                 const std::string& input = "") {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "QUILLMOUNT_PASSWORD=", 20) != 0 &&
            std::strncmp(*entry, "TALVORIN_DEBUG=", 15) != 0) {
            environment.emplace_back(*entry);
        }
    }
    if (password) {
        environment.push_back("QUILLMOUNT_PASSWORD=" + *password);
    }
    environment.push_back("TALVORIN_DEBUG=1");
    std::vector<char*> argv{const_cast<char*>(QUILLMOUNT_CLI), const_cast<char*>("check")};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        dup2(fromChild[1], STDERR_FILENO);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    // Small enough for the pipe buffer, so writing all before reading cannot block.
    if (!input.empty() && write(toChild[1], input.data(), input.size()) != ssize_t(input.size())) {
        ADD_FAILURE() << "could not write standard input";
    }
    close(toChild[1]);
    ToolRun run;
    char buffer[4096];
    for (ssize_t got; (got = read(fromChild[0], buffer, sizeof(buffer))) > 0;) {
        run.output.append(buffer, std::size_t(got));
    }
    close(fromChild[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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

}  // namespace

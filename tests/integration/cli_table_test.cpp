// Both command lines read from one command table, so they answer the same line the same way:
// --language before or after the command, --help, --version, a wrong line, status and history,
// in both languages; under Croatian no English word reaches the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/usb/usbip_server.h"
#include "tests/support/child_process.h"

namespace {

// Words of the programs' English texts; none may stand in a Croatian answer.
const char* const kEnglishWords[] = {
    "Usage",  "Commands", "Options", "Example",   "unknown", "needs",      "Try",     "Version",
    "Type",   "Device",   "device",  "connected", "the",     "and",        "command", "option",
    "prints", "waits",    "stores",  "missing",   "value",   "unexpected", "mean",    "Check",
    "cable",  "taken",    "unknown", "none",      "record",  "Failed",     "open"};

// Whole words only, and no option's name: "status" holds no "the", "--device" no "device".
bool HasWord(const std::string& text, const std::string& word) {
    // Bytes from 0x80 up belong to UTF-8 letters such as "š" and count as letters, so an English
    // word next to one is part of a longer word. The cast is needed because isalpha() is undefined
    // for negative values.
    const auto letter = [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0 ||
               (static_cast<unsigned char>(c) & 0x80) != 0;
    };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        // The hyphen matters only in front: "--device" is passed over, while "device-" would still
        // be a hit. Upper and lower case differ, which is why the list holds both "Device" and
        // "device".
        const bool before = at > 0 && (letter(text[at - 1]) || text[at - 1] == '-');
        const bool after = at + word.size() < text.size() && letter(text[at + word.size()]);
        if (!before && !after) {
            return true;
        }
    }
    return false;
}

// Returns the words instead of a yes or no, so that comparing with an empty vector prints the
// offending words when a test fails.
std::vector<std::string> EnglishIn(const std::string& text) {
    std::vector<std::string> found;
    for (const char* word : kEnglishWords) {
        if (HasWord(text, word)) {
            found.emplace_back(word);
        }
    }
    return found;
}

// Runs the real programs as child processes against a device emulated inside the test process.
// Run() ties the two together by passing the emulator's address in the environment.
class CliTableTest : public testing::Test {
  protected:
    void SetUp() override {
        // The server has to run before Run() asks for its port: it was created with port 0, so the
        // number is not known until then.
        ASSERT_TRUE(m_server.Start());
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Clearing it first removes what an earlier process with the same id may have
        // left.
        m_home =
            std::filesystem::temp_directory_path() / ("cli-table-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
    }
    void TearDown() override {
        m_server.Stop();
        std::filesystem::remove_all(m_home);
    }

    // `port` 0: the emulator of the test; else a port where no device answers.
    test_support::ChildRun Run(const std::string& program, const std::vector<std::string>& args,
                               uint16_t port = 0) {
        test_support::ChildOptions options;
        options.args = args;
        // These names could carry the calling shell's device, folders, debug setting or passwords
        // into the answer. The device and the two folders are then set to the test's own values.
        options.dropped = {"KOBRI_USB",       "XDG_CONFIG_HOME=",     "XDG_DATA_HOME=",
                           "TALVORIN_DEBUG=", "QUILLMOUNT_PASSWORD=", "MESHWARDEN_PASSPHRASE="};
        options.added = {
            "KOBRI_USB=usbip://127.0.0.1:" + std::to_string(port != 0 ? port : m_server.Port()) +
                "/1-1",
            "XDG_CONFIG_HOME=" + m_home.string(), "XDG_DATA_HOME=" + (m_home / "data").string()};
        options.newSession = true;
        return test_support::RunChild(program, options);
    }

    // The order of these two members matters: the server is built from the device, and members are
    // destroyed in reverse, so the server goes first.
    devsim::Device m_device;
    devsim::UsbipServer m_server{m_device, "127.0.0.1", 0};
    std::filesystem::path m_home;
};

// One command line with the exit code and the text expected in each language. The texts are
// searched for as parts of the output, so a row need not give the whole answer. A code of 2 also
// turns on the check of the number of lines.
struct Row {
    const char* what;
    std::vector<std::string> args;  // after the program; "LANG" is where --language goes
    int code;
    const char* english;   // a part of the English answer
    const char* croatian;  // and of the Croatian one
};

// What both programs take alike; each row runs with --language before and after the command.
const Row kCommonRows[] = {
    {"--help", {"--help"}, 0, "Usage:\n", "Uporaba:\n"},
    {"-h", {"-h"}, 0, "Commands:\n", "Naredbe:\n"},
    {"--version", {"--version"}, 0, " 1.0.0\n", " 1.0.0\n"},
    {"-V", {"-V"}, 0, " 1.0.0\n", " 1.0.0\n"},
    {"status --help", {"status", "--help"}, 0, "Example:\n", "Primjer:\n"},
    {"help status", {"help", "status"}, 0, "status [--json]", "status [--json]"},
    {"history --help", {"history", "--help"}, 0, "[--json | --csv]", "[--json | --csv]"},
    {"an unknown option",
     {"status", "--bogus"},
     2,
     "unknown option '--bogus'\nTry '",
     "nepoznata opcija '--bogus'\nPokušajte '"},
    {"a mistyped option",
     {"status", "--jsno"},
     2,
     "did you mean '--json'?",
     "jeste li mislili '--json'?"},
    {"a mistyped command",
     {"stauts"},
     2,
     "unknown command 'stauts'; did you mean 'status'?",
     "nepoznata naredba 'stauts'; jeste li mislili 'status'?"},
    {"an argument too many",
     {"status", "extra"},
     2,
     "status takes no argument 'extra'",
     "status ne prima argument 'extra'"},
    {"--json with --csv",
     {"history", "--json", "--csv"},
     2,
     "--json and --csv exclude each other",
     "--json i --csv isključuju jedna drugu"},
    {"a missing value",
     {"history", "--since"},
     2,
     "--since needs a value",
     "--since traži vrijednost"},
    {"status", {"status"}, 0, "Device connected.\n", "Uređaj povezan.\n"},
    {"history", {"history"}, 0, "", ""},
};

// Eight runs for each row: two programs, two languages and two places for the language option.
TEST_F(CliTableTest, BothProgramsAnswerEveryRowInBothLanguages) {
    for (const char* program : {QUILLMOUNT_CLI, MESHWARDEN_CLI}) {
        for (const Row& row : kCommonRows) {
            for (const char* language : {"en", "hr"}) {
                // Before the command, and at the end of the line.
                for (const bool before : {true, false}) {
                    // A copy, since the language is inserted anew for every run and the table is
                    // constant.
                    std::vector<std::string> args = row.args;
                    // Both spellings are covered: {"status"} becomes {"--language", "hr",
                    // "status"} or {"status", "--lang", "hr"}. The row with the missing value
                    // gains most from the second form: "--since" is then followed by "--lang",
                    // which must not be taken as its value.
                    args.insert(before ? args.begin() : args.end(),
                                {before ? "--language" : "--lang", language});
                    const std::string line = std::string(program) + " " +
                                             testing::PrintToString(args) + " (" + row.what + ")";
                    SCOPED_TRACE(line);
                    const test_support::ChildRun run = Run(program, args);
                    EXPECT_EQ(run.exitCode, row.code) << run.output;
                    const bool croatian = std::string(language) == "hr";
                    EXPECT_NE(run.output.find(croatian ? row.croatian : row.english),
                              std::string::npos)
                        << run.output;
                    // Two newlines stand for the complaint and the "Try" line. A program that
                    // printed its whole help, or left out the pointer, would fail here even though
                    // the expected part was found.
                    if (row.code == 2) {
                        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2)
                            << "a wrong line is answered in one line and the pointer to help:\n"
                            << run.output;
                    }
                    // The word list is checked for Croatian alone; in an English answer its words
                    // belong.
                    if (!croatian) {
                        continue;
                    }
                    EXPECT_EQ(EnglishIn(run.output), std::vector<std::string>{}) << run.output;
                }
            }
        }
    }
}

// The rows of one program's own: its commands, its labels, the emulator's --version.
TEST_F(CliTableTest, EachProgramsOwnRows) {
    // Each row is run once as written, with one text that must appear and one that must not. The
    // second tells similar answers apart: an unknown option with no near match must not bring a
    // suggestion, and the help of one command must not be the general usage.
    const struct {
        const char* program;
        std::vector<std::string> args;
        int code;
        const char* said;
        const char* notSaid;
    } rows[] = {
        {MESHWARDEN_CLI, {"--language", "hr", "status"}, 0, "Inačica: <4.41>\nVrsta: ", "Version"},
        {MESHWARDEN_CLI, {"scna"}, 2, "did you mean 'scan'?", "status"},
        {MESHWARDEN_CLI, {"help", "update"}, 0, "--ftp-password-stdin", "Usage: meshwarden-cli ["},
        {MESHWARDEN_CLI,
         {"update", "--ssid", "net", "--password", "x"},
         2,
         "--password: secrets are not taken from the command line",
         "did you mean"},
        {QUILLMOUNT_CLI, {"--bogus"}, 2, "unknown option '--bogus'", "did you mean"},
        {QUILLMOUNT_CLI,
         {"history", "--language", "hr", "--expiring", "x"},
         2,
         "history: --expiring prima broj dana",
         "takes"},
        {QUILLMOUNT_CLI,
         {"store", "--lang", "hr", "--oib", "1", "--client", "c", "--root", "r"},
         2,
         "store traži jedno od --url i --mode",
         "needs"},
        {DEVSIM_PROGRAM, {"--version"}, 0, "talvorin-devsim 1.0.0\n", "usage"},
        {DEVSIM_PROGRAM, {"-V"}, 0, "talvorin-devsim 1.0.0\n", "usage"},
        {DEVSIM_PROGRAM,
         {"--bogus", "1"},
         2,
         "unknown option --bogus\nTry 'talvorin-devsim --help'.\n",
         "usage"},
        {DEVSIM_PROGRAM, {"--help"}, 0, "--version, -V", "Try"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.program) + " " + testing::PrintToString(row.args));
        // The emulator's own program goes through the same Run(), so it gets the same environment
        // as the two command lines.
        const test_support::ChildRun run = Run(row.program, row.args);
        EXPECT_EQ(run.exitCode, row.code) << run.output;
        EXPECT_NE(run.output.find(row.said), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(row.notSaid), std::string::npos) << run.output;
    }
}

// A file that cannot be read is said at once with the system's reason, without waiting for the
// device that is not there.
TEST_F(CliTableTest, FilesAreCheckedBeforeTheDevice) {
    const std::string folder = m_home.string();
    // In each row one file is the cause of the failure. The test's folder serves as a path that
    // exists, and in the second row it is also the client, to get the answer for a folder given
    // where a file is needed.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } rows[] = {
        {{"store", "--oib", "12345678903", "--client", "nosuch.p12", "--root", folder, "--url",
          "https://example.com/x"},
         "Failed to open the Client Certificate !\nnosuch.p12: No such file or directory\n"},
        {{"store", "--lang", "hr", "--oib", "12345678903", "--client", folder, "--root", folder,
          "--mode", "test"},
         folder + ": To je mapa\n"},
        {{"verify", "--client", QUILLMOUNT_FIXTURES "/client/rsa-3des.p12", "--root", "nosuch.cer"},
         "nosuch.cer: No such file or directory\n"},
        {{"check", "--root", "nosuch.cer"}, "nosuch.cer: No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        // The steady clock is used because a change of the system time during the run must not
        // alter the measured span.
        const auto start = std::chrono::steady_clock::now();
        // A port where nothing listens: waiting for the device would take 8 s.
        const test_support::ChildRun run = Run(QUILLMOUNT_CLI, row.args, 9);
        // Four seconds is half of the 8 s wait: room for a slow machine, yet a program that waited
        // for the device first would still exceed it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        // Code 1 and not 2: the command line itself was right, its work failed.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(row.said), std::string::npos) << run.output;
        // Guards the order of the checks once more: a program that asked for the device first
        // would speak of the connection and not of the file.
        EXPECT_EQ(run.output.find("not connected"), std::string::npos) << run.output;
    }
}

// "Device not connected or busy !" is followed by what to look at, in the chosen language.
TEST_F(CliTableTest, NotConnectedSaysWhatToDo) {
    for (const char* program : {QUILLMOUNT_CLI, MESHWARDEN_CLI}) {
        for (const char* language : {"en", "hr"}) {
            SCOPED_TRACE(std::string(program) + " " + language);
            // Port 9 again stands for a device that is not there. The language comes after the
            // command here, so the failure text has to follow an option read at the end of the
            // line.
            const test_support::ChildRun run = Run(program, {"status", "--lang", language}, 9);
            EXPECT_EQ(run.exitCode, 1) << run.output;
            const bool croatian = std::string(language) == "hr";
            EXPECT_NE(run.output.find(croatian ? "Uređaj nije povezan ili je zauzet !"
                                               : "Device not connected or busy !"),
                      std::string::npos)
                << run.output;
            EXPECT_NE(run.output.find(croatian ? "Provjerite USB kabel" : "Check the USB cable"),
                      std::string::npos)
                << run.output;
            // The variable's name is looked for in both languages, as it is typed the same way in
            // either.
            EXPECT_NE(run.output.find("TALVORIN_DEBUG=1"), std::string::npos) << run.output;
            if (croatian) {
                EXPECT_EQ(EnglishIn(run.output), std::vector<std::string>{}) << run.output;
            }
        }
    }
}

}  // namespace

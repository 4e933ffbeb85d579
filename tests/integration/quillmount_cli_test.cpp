// quillmount-cli as a child process against the emulator over USB/IP.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "devsim/usb/usbip_server.h"
#include "tests/support/child_process.h"

namespace {

// QUILLMOUNT_FIXTURES is a macro from the build, so the path does not depend on the directory the
// tests are started in.
std::string Fixture(const std::string& relative) {
    return std::string(QUILLMOUNT_FIXTURES) + "/" + relative;
}

// Read in binary so that line ends stay as they are, because the texts are compared byte for byte
// with the device's slots. A file that cannot be opened gives an empty string, not an error.
std::string ReadFixture(const std::string& relative) {
    std::ifstream in(Fixture(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using CliRun = test_support::ChildRun;
using Clock = std::chrono::steady_clock;

// quillmount-cli on a pseudo-terminal of its own, as a technician runs it: the terminal is its
// standard input and output and its controlling terminal, so Ctrl+C typed there is a real SIGINT.
class TerminalRun {
  public:
    // Both pointer arrays are built before the fork, because the child of a process with several
    // threads may call nothing but async-signal-safe functions until execve, and allocating is not
    // one of them. The pointers lead into the caller's strings, which outlive the constructor;
    // execve copies them.
    TerminalRun(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
        std::vector<char*> argv{const_cast<char*>(QUILLMOUNT_CLI)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        // The parent gets the master side in m_master, while the child gets the other side as
        // standard input, output and error. On failure the result is -1, there is no child, and
        // Started() returns false.
        m_pid = forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            // As from a shell: no signal blocked or ignored.
            sigset_t none;
            // A signal mask and ignored signals survive execve. A test runner started with SIGINT
            // ignored would otherwise pass that on, and the typed Ctrl+C might do nothing.
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            execve(argv[0], argv.data(), envp.data());
            // Reached when execve failed. _exit skips the exit handlers and stdio buffers copied
            // from the test process, which exit would run and flush a second time. 127 is the
            // shell's status for a command that could not be run.
            _exit(127);
        }
    }
    ~TerminalRun() {
        // Once Wait has collected the child, its process number may belong to another process, so
        // the kill depends on m_exitCode still being kRunning. The waitpid after it leaves no
        // zombie behind.
        if (m_pid > 0 && m_exitCode == kRunning) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) {
            close(m_master);
        }
    }
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Type(const std::string& keys) {
        // The keys go through the terminal's line discipline, which turns \x03 into SIGINT for the
        // foreground process group while the terminal has signals enabled. A failed ASSERT returns
        // from Type alone; the calling case runs on.
        ASSERT_EQ(write(m_master, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // Reads the terminal until `done` holds or 30 s passed.
    bool ReadUntil(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        // The condition is tested again after each poll of at most 20 ms, so it may also depend on
        // something other than the output, such as the commands the device has received. Reading
        // in between keeps the program from blocking on a full terminal buffer.
        while (!done()) {
            if (Clock::now() > deadline) {
                return false;
            }
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buffer[4096];
                const ssize_t got = read(m_master, buffer, sizeof(buffer));
                // On Linux, reading the master fails with EIO once the program has closed its
                // side. That is not taken as an end: done or the 30 s limit decides.
                if (got > 0) {
                    m_output.append(buffer, std::size_t(got));
                }
            }
        }
        return true;
    }
    // The exit status once the program ended by itself; -1 when a signal ended it.
    int Wait() {
        // The status is polled with WNOHANG inside ReadUntil, so the output is still collected
        // while the program winds down. After 30 s without an exit the result is kRunning, and the
        // destructor kills the child. A second call returns the stored status at once, since
        // waitpid no longer finds the child.
        ReadUntil([this] {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // A program that catches the signal and exits with 130 gives 130 here; one that
                // the signal itself ended gives -1. The cases rely on this difference.
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            return m_exitCode != kRunning;
        });
        return m_exitCode;
    }
    // The terminal's settings as the program left them.
    termios Settings() const {
        termios settings{};
        // The terminal is opened by name, which works after the program's exit as long as m_master
        // is open. O_NOCTTY keeps it from becoming the controlling terminal of the test process.
        const int slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        EXPECT_EQ(tcgetattr(slave, &settings), 0);
        close(slave);
        return settings;
    }
    const std::string& Output() const { return m_output; }

  private:
    // Outside both the exit statuses, 0 to 255, and the -1 for a death by signal.
    static constexpr int kRunning = -2;
    pid_t m_pid = -1;
    int m_master = -1;
    int m_exitCode = kRunning;
    std::string m_output;
};

// One emulated device and one server serve the whole suite, and each case runs the program as a
// child that reaches them through KOBRI_USB. The slots and the URL are not cleared between cases.
// That is why cases use OIBs of their own, pass --yes, or judge just the commands that came after
// a remembered count.
class CliTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Port 0 lets the system pick a free port, so the address for the children can be built
        // from Port() only after Start.
        server = std::make_unique<devsim::UsbipServer>(device, "127.0.0.1", 0);
        ASSERT_TRUE(server->Start());
    }
    static void TearDownTestSuite() {
        server->Stop();
        server.reset();
    }
    void SetUp() override {
        // Brings the device back after a case that detached it; NoDeviceFailsAfterTheWait leaves
        // it detached.
        server->Attach();
        // Never the settings of whoever runs the tests.
        configHome = std::filesystem::temp_directory_path() /
                     ("quillmount-cli-test-" + std::to_string(getpid()));
        // The process number keeps test programs running at the same time apart. An aborted run
        // with the same number may have left its folder behind, so it is emptied first.
        std::filesystem::remove_all(configHome);
        std::filesystem::create_directories(configHome);
    }
    void TearDown() override {
        // TearDown also runs when a case stopped at an ASSERT before resetting the latency itself.
        // The syn and fail knobs are not reset here: a case that sets one has to turn it off
        // again.
        EXPECT_EQ(devsim::ApplyKnob(device, server.get(), "latency 0"), "");
        EXPECT_EQ(devsim::ApplyKnob(device, server.get(), "urlanswer off"), "");
        std::filesystem::remove_all(configHome);
    }

    // The complete environment for TerminalRun, which hands it to execve unchanged; Cli reaches
    // the same result through the dropped and added lists of ChildOptions. Without a password the
    // variable is left out, which makes the program ask for it.
    std::vector<std::string> Environment(std::optional<std::string> password) const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view e(*entry);
            // Inherited values are removed, not just followed by new ones: with two entries of one
            // name, getenv usually finds the first, which would be that of the person running the
            // tests. KOBRI_USB is matched without its equals sign, so longer names that begin with
            // it go too.
            if (e.rfind("QUILLMOUNT_PASSWORD=", 0) != 0 && e.rfind("KOBRI_USB", 0) != 0 &&
                e.rfind("XDG_CONFIG_HOME=", 0) != 0 && e.rfind("XDG_DATA_HOME=", 0) != 0) {
                environment.emplace_back(e);
            }
        }
        if (password) {
            environment.push_back("QUILLMOUNT_PASSWORD=" + *password);
        }
        environment.push_back("KOBRI_USB=usbip://127.0.0.1:" + std::to_string(server->Port()) +
                              "/1-1");
        environment.push_back("XDG_CONFIG_HOME=" + configHome.string());
        environment.push_back("XDG_DATA_HOME=" + (configHome / "data").string());
        return environment;
    }

    // The child gets no controlling terminal, so questions cannot reach a person.
    CliRun Cli(const std::vector<std::string>& args, std::optional<std::string> password,
               const std::string& input = "", bool stdoutOnly = false) {
        // Runs the program to its end. An absent password leaves the variable unset, so the
        // program has to take it from input. Cases that parse JSON or compare the complete output
        // ask for stdoutOnly, because a message mixed in from standard error would spoil both.
        test_support::ChildOptions options;
        options.args = args;
        options.dropped = {"QUILLMOUNT_PASSWORD=", "KOBRI_USB",
                           "XDG_CONFIG_HOME=", "XDG_DATA_HOME="};
        if (password) {
            options.added.push_back("QUILLMOUNT_PASSWORD=" + *password);
        }
        options.added.push_back("KOBRI_USB=usbip://127.0.0.1:" + std::to_string(server->Port()) +
                                "/1-1");
        options.added.push_back("XDG_CONFIG_HOME=" + configHome.string());
        // The service record of each case in its own folder too.
        options.added.push_back("XDG_DATA_HOME=" + (configHome / "data").string());
        options.input = input;
        options.newSession = true;
        options.stdoutOnly = stdoutOnly;
        return test_support::RunChild(QUILLMOUNT_CLI, options);
    }

    // The client names no OIB, so every valid OIB stores without an OIB warning.
    // The fixtures' test CAs are not named as demo CAs, so the test service warns (check 6):
    // `ignoreWarnings` answers that question.
    std::vector<std::string> Store(const std::string& oib, bool yes = false,
                                   const std::string& client = "client/check-no-oib.p12",
                                   bool ignoreWarnings = true) {
        // The program has two separate questions, and each has its own switch here:
        // --ignore-warnings accepts what is odd about the files, --yes accepts loading over
        // certificates the device already holds. Neither answers the other's question.
        std::vector<std::string> args{
            "store",  "--oib", oib, "--client", Fixture(client), "--root", Fixture("root/root.pem"),
            "--mode", "test"};
        if (ignoreWarnings) {
            args.push_back("--ignore-warnings");
        }
        if (yes) {
            args.push_back("--yes");
        }
        return args;
    }

    std::vector<uint8_t> CommandsSince(std::size_t before) {
        // The device's list runs on through the suite, so a case notes its size first and passes
        // that as before. The list is copied once, so that both iterators belong to the same
        // vector.
        const auto all = device.Commands();
        return {all.begin() + std::ptrdiff_t(before), all.end()};
    }

    // Every run of exactly 32 upper-case hexadecimal digits, in order.
    static std::vector<std::string> Md5s(const std::string& text) {
        auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
        std::vector<std::string> found;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t end = i;
            while (end < text.size() && hex(text[end])) {
                ++end;
            }
            // The run is measured to its full length first, so a longer one, such as a SHA-1 of 40
            // digits, is not mistaken for an MD5 followed by something else.
            if (end - i == 32) {
                found.push_back(text.substr(i, 32));
            }
            // Without a digit at i the scan moves on by one character, or it would stand still.
            // After a run it continues at the run's end: stepping by one inside 40 digits would
            // find the last 32 of them and report a false match.
            i = end == i ? i + 1 : end;
        }
        return found;
    }

    // The texts the openssl command line wrote for the files Store uses, and their MD5s.
    static std::vector<std::string> FixtureTexts() {
        // Certificate, key, root: SlotTexts uses the same order, and the cases index these lists,
        // with [0] for the client certificate and [2] for the root.
        return {ReadFixture("expected/check-no-oib.cert.txt"),
                ReadFixture("expected/check-no-oib.key.txt"),
                ReadFixture("expected/root.cert.txt")};
    }
    static std::vector<std::string> FixtureMd5s() {
        std::vector<std::string> md5s;
        for (const std::string& text : FixtureTexts()) {
            // The MD5s are computed by the emulator's code over the openssl texts, so they do not
            // repeat an error the program might make in its own.
            md5s.push_back(devsim::Md5Hex(text));
        }
        return md5s;
    }
    std::string SlotText(int slot) const { return device.SlotText(slot); }
    std::vector<std::string> SlotTexts() const {
        return {device.SlotText(devsim::kSlotClient), device.SlotText(devsim::kSlotKey),
                device.SlotText(devsim::kSlotRoot)};
    }

    std::filesystem::path configHome;
    static devsim::Device device;
    static std::unique_ptr<devsim::UsbipServer> server;
};

// Defined before the server, so the device is constructed first and destroyed last; the server
// holds on to it.
devsim::Device CliTest::device;
std::unique_ptr<devsim::UsbipServer> CliTest::server;

TEST_F(CliTest, StoreProvesWhatCheckPrintsAndAsksBeforeLoadingAgain) {
    // Works without --yes because the device does not yet hold these certificates under this OIB.
    // The later runs in this case repeat the same OIB and files, and that is what brings up the
    // question.
    const CliRun stored = Cli(Store("11111111119"), "Secret-2024");
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    // What the openssl command line wrote for the files, not what this program's reader makes.
    EXPECT_EQ(SlotTexts(), FixtureTexts());
    // The three sums must come in the order client, key, root, with no other run of 32 digits
    // anywhere in the output.
    EXPECT_EQ(Md5s(stored.output), FixtureMd5s());
    const CliRun check = Cli({"check", "--client", Fixture("client/check-no-oib.p12"), "--root",
                              Fixture("root/root.pem")},
                             "Secret-2024");
    ASSERT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(Md5s(check.output), FixtureMd5s());  // certificate, key, root
    EXPECT_EQ(device.Url(), "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest");

    // No terminal and no --yes: the question counts as Cancel and nothing is loaded.
    for (const auto& [language, nothing] :
         {std::pair<std::string, std::string>{"en", "Nothing was stored."},
          {"hr", "Ništa nije spremljeno."}}) {
        std::size_t before = device.Commands().size();
        std::vector<std::string> args = Store("11111111119");
        args.insert(args.end(), {"--language", language});
        const CliRun cancelled = Cli(args, "Secret-2024");
        EXPECT_EQ(cancelled.exitCode, 1);
        EXPECT_NE(
            cancelled.output.find(language == "en" ? "The Client Certificate is already loaded."
                                                   : "Certificat Klijenta je već unešen."),
            std::string::npos)
            << cancelled.output;
        EXPECT_NE(cancelled.output.find(nothing), std::string::npos) << cancelled.output;
        // The program reads the client's and the key's check records, 233 and 235, to find out
        // that they are already loaded. Nothing may follow them: no load is opened and the URL is
        // not sent.
        EXPECT_EQ(CommandsSince(before), (std::vector<uint8_t>{233, 235}));
    }
    std::size_t before = device.Commands().size();

    // --yes answers OK; the password may come on standard input.
    before = device.Commands().size();
    // With the variable unset the password is read from the input, and the line end after it must
    // not become part of it, or the file would not open. A single 236 below means that one load
    // was made.
    const CliRun again = Cli(Store("11111111119", true), std::nullopt, "Secret-2024\n");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    const auto commands = CommandsSince(before);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 236), 1);
}

TEST_F(CliTest, StatusShowsWhatTheDeviceHolds) {
    // An OIB pasted with blanks and a line end is taken as the dialog takes it: the digits.
    std::vector<std::string> store = Store(" 22222222226\r\n", true);
    // The store runs with the untidy OIB; the status run then reads it back from the device as 11
    // plain digits. So the blanks and the line end were removed before the OIB was sent, not
    // merely when it was shown.
    store.insert(store.end(), {"--language", "hr"});
    const CliRun stored = Cli(store, "Secret-2024");
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    EXPECT_NE(
        stored.output.find("Potvrđeno u uređaju:\n  Certifikat klijenta: " + FixtureMd5s()[0]),
        std::string::npos)
        << stored.output;
    const CliRun status = Cli({"status", "--language", "hr"}, std::nullopt);
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("Uređaj povezan."), std::string::npos);
    EXPECT_NE(status.output.find("OIB:                 22222222226"), std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find("Glavni certifikat:   22222222226," + FixtureMd5s()[2]),
              std::string::npos);
    EXPECT_NE(status.output.find("FiskalizacijaServiceTest"), std::string::npos);
    const auto md5s = FixtureMd5s();  // status shows the root first
    EXPECT_EQ(Md5s(status.output), (std::vector<std::string>{md5s[2], md5s[0], md5s[1]}));
}

// A faulty device cannot drive the terminal: what it sends is printed with its control
// characters shown.
TEST_F(CliTest, StatusShowsControlCharactersOfTheDevice) {
    // The URL carries an escape sequence that sets a window title, one that clears the screen, and
    // the control character 0x9B both as a bare byte and in its UTF-8 form C2 9B.
    ASSERT_EQ(devsim::ApplyKnob(device, server.get(),
                                "urlanswer on https://a\x1b]0;owned\x07\x1b[2J\x9b\xc2\x9b\\z"),
              "");
    const CliRun status = Cli({"status"}, std::nullopt);
    EXPECT_EQ(status.exitCode, 0) << status.output;
    // Each such byte is shown as \x and two upper-case digits. The backslash itself becomes \x5C;
    // left as it is, a device could send the text \x07 and it would look like a shown control
    // character.
    EXPECT_NE(status.output.find("URL:                https://a\\x1B]0;owned\\x07\\x1B[2J"
                                 "\\x9B\\xC2\\x9B\\x5Cz\n"),
              std::string::npos)
        << status.output;
    EXPECT_EQ(status.output.find_first_of("\x1b\x07\x9b"), std::string::npos);
}

// The endpoint hosts come from the settings file README documents, as in the dialog; without Qt
// the command line has no settings and uses the authority's hosts.
TEST_F(CliTest, ModeUsesTheHostsOfTheSettings) {
    // The folder lies under configHome, which the child gets as XDG_CONFIG_HOME. TearDown removes
    // it, so later cases see the default hosts again.
    std::filesystem::create_directories(configHome / "Talvorin");
    std::ofstream(configHome / "Talvorin" / "Quillmount.conf")
        << "[General]\nTestHost=cistest.talvorin.example\nProductionHost=cis.talvorin.example\n";
    const CliRun stored = Cli(Store("55555555551", true), "Secret-2024");
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
#ifdef QUILLMOUNT_CLI_READS_SETTINGS
    // The build decides which line holds: with settings the host comes from the file written
    // above, without them the file is ignored and the URL keeps the default host.
    EXPECT_EQ(device.Url(), "https://cistest.talvorin.example:8449/FiskalizacijaServiceTest");
#else
    EXPECT_EQ(device.Url(), "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest");
#endif
}

// Ctrl+C at the password prompt gives the terminal its echo back.
TEST_F(CliTest, CtrlCAtThePasswordPromptRestoresTheEcho) {
    // No password in the environment, so the program has to prompt on the terminal.
    TerminalRun run(Store("66666666664", true), Environment(std::nullopt));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil([&] { return run.Output().find("Password: ") != std::string::npos; }))
        << run.Output();
    // Checked after the prompt was seen, not right after the start: until then the terminal may
    // still have its initial settings, with the echo on.
    ASSERT_EQ(run.Settings().c_lflag & ECHO, 0u);  // the prompt hides what is typed
    run.Type("Secr\x03");
    // 130 is 128 + 2, SIGINT. Wait would give -1 had the signal killed the program, so the value
    // shows that it caught the signal and left by itself, which is what gives it the chance to
    // restore the terminal.
    EXPECT_EQ(run.Wait(), 130) << run.Output();
    EXPECT_NE(run.Settings().c_lflag & ECHO, 0u);
}

// A signal inside the load (open to close) is held until the close: the device ends up with the
// whole of the new texts, and the read-back is skipped. Each answer is slowed down so the store
// is still sending lines when the signal comes.
TEST_F(CliTest, OneSignalDuringTheLoadFinishesItWithoutTheReadBack) {
    // Each case its own valid OIB, so no certificate warning is asked first.
    const struct {
        const char* name;
        const char* oib;
        // 128 plus the signal's number: 2 for SIGINT gives 130, 15 for SIGTERM 143, 1 for SIGHUP
        // 129.
        int exitCode;
        // Ctrl+C goes through the terminal as a key; the other two are sent straight to the
        // process.
        std::function<void(TerminalRun&)> interrupt;
    } cases[] = {
        {"Ctrl+C", "77777777778", 130, [](TerminalRun& run) { run.Type("\x03"); }},
        {"SIGTERM", "88888888880", 143, [](TerminalRun& run) { kill(run.Pid(), SIGTERM); }},
        {"SIGHUP", "12345678903", 129, [](TerminalRun& run) { kill(run.Pid(), SIGHUP); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(devsim::ApplyKnob(device, server.get(), "latency 50"), "");
        const std::size_t before = device.Commands().size();
        TerminalRun run(Store(c.oib, true), Environment("Secret-2024"));
        ASSERT_TRUE(run.Started());
        // Counts the lines of the load the device has received in this run. ReadUntil calls it
        // again and again while it reads the terminal, so the signal can be timed by the device's
        // progress and not by a guessed delay.
        const auto loadLines = [&] {
            const auto sent = CommandsSince(before);
            return std::count(sent.begin(), sent.end(), uint8_t(232));
        };
        // Three lines in, the load is open and far from complete. A signal before the open or
        // after the close would take another path through the program and prove nothing about the
        // load.
        ASSERT_TRUE(run.ReadUntil([&] { return loadLines() >= 3; })) << run.Output();
        c.interrupt(run);
        EXPECT_EQ(run.Wait(), c.exitCode) << run.Output();
        const auto sent = CommandsSince(before);
        // An ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), 237);  // the close, and no read-back after it
        // One close in all: the signal must not add a second one of its own.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), uint8_t(237)), 1);
        EXPECT_FALSE(device.LoadOpen());
        // Every text went in whole.
        EXPECT_EQ(SlotTexts(), FixtureTexts());
        EXPECT_EQ(device.Url(), "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest");
        const std::string finishing =
            "Finishing the load so that the device is not left half-loaded (press Ctrl+C again "
            "to stop now).";
        const std::size_t said = run.Output().find(finishing);
        EXPECT_NE(said, std::string::npos) << run.Output();
        // Searching on from one place further finds a repetition. Had the text been missing, npos
        // + 1 wraps to 0 and the complete output is searched, which does no harm because the check
        // above has already failed.
        EXPECT_EQ(run.Output().find(finishing, said + 1), std::string::npos) << "said once";
        EXPECT_NE(
            run.Output().find("The load was finished but not verified: run quillmount-cli verify."),
            std::string::npos)
            << run.Output();
        // The messages of the other two outcomes must be absent: neither a proven store nor a
        // partial one.
        EXPECT_EQ(run.Output().find("Verified"), std::string::npos);
        EXPECT_EQ(run.Output().find("part of the new certificates"), std::string::npos);
        // Back to full speed before verify, which is a run of its own and has nothing to
        // interrupt.
        ASSERT_EQ(devsim::ApplyKnob(device, server.get(), "latency 0"), "");
        // What the line says to run proves it.
        const CliRun verified = Cli({"verify", "--client", Fixture("client/check-no-oib.p12"),
                                     "--root", Fixture("root/root.pem"), "--oib", c.oib},
                                    "Secret-2024");
        // The files and the OIB match the device, so the held signal cost just the proof and none
        // of the data.
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
    }
}

// A second signal is the technician insisting: the store stops at its next request, closes the
// load and says that the device may hold part of the texts.
TEST_F(CliTest, SecondSignalStopsTheLoadAndSaysItIsPartial) {
    for (const auto& [language, partial] :
         {std::pair<std::string, std::string>{
              "en", "The device may now hold only part of the new certificates. Store them again."},
          {"hr", "Uređaj možda sada sadrži samo dio novih certifikata. Spremite ih ponovno."}}) {
        SCOPED_TRACE(language);
        ASSERT_EQ(devsim::ApplyKnob(device, server.get(), "latency 50"), "");
        const std::size_t before = device.Commands().size();
        // A separate OIB for each language, so that the second round is not a repetition of the
        // first.
        std::vector<std::string> args =
            Store(language == "en" ? "10000000018" : "10000000026", true);
        args.insert(args.end(), {"--language", language});
        TerminalRun run(args, Environment("Secret-2024"));
        ASSERT_TRUE(run.Started());
        const auto loadLines = [&] {
            const auto sent = CommandsSince(before);
            return std::count(sent.begin(), sent.end(), uint8_t(232));
        };
        ASSERT_TRUE(run.ReadUntil([&] { return loadLines() >= 3; })) << run.Output();
        run.Type("\x03");
        // The second key waits until the program has answered the first. Signals of one kind do
        // not queue: two in quick succession could arrive as one, and the load would then be
        // finished instead of stopped.
        ASSERT_TRUE(run.ReadUntil([&] { return run.Output().find("Ctrl+C") != std::string::npos; }))
            << run.Output();
        const long linesAtSecond = loadLines();
        run.Type("\x03");
        EXPECT_EQ(run.Wait(), 130) << run.Output();
        const auto sent = CommandsSince(before);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), 237);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), uint8_t(237)), 1);
        // Lines may still go out between this count and the moment the program notices the signal,
        // so two more are allowed. A load that simply ran on would send many more.
        EXPECT_LE(loadLines(), linesAtSecond + 2);
        EXPECT_FALSE(device.LoadOpen());
        // The close was sent, yet the slot does not hold the complete certificate: the stop came
        // between its lines.
        EXPECT_NE(SlotText(devsim::kSlotClient), FixtureTexts()[0]);  // cut inside its lines
        EXPECT_NE(run.Output().find(partial), std::string::npos) << run.Output();
        // The advice to run verify belongs to a finished load. Here it would mislead, because the
        // texts are known to be incomplete.
        EXPECT_EQ(run.Output().find("verify."), std::string::npos) << run.Output();
    }
}

// A device that answers every request with SYN holds it past any read boundary: a signal still
// ends the program within its bound, saying what may be left, and a second one at once.
TEST_F(CliTest, SignalEndsTheProgramWhileTheDeviceKeepsAnsweringSyn) {
    const struct {
        const char* name;
        std::vector<int> signals;  // 200 ms apart
        int exitCode;
        // Measured from just before the first signal to the end of the program. With two signals
        // it includes the 200 ms pause, so 1500 leaves at most 1300 ms after the second one.
        long boundMs;
    } cases[] = {
        {"one SIGINT", {SIGINT}, 130, 4000},
        {"SIGTERM, then SIGINT", {SIGTERM, SIGINT}, 143, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(devsim::ApplyKnob(device, server.get(), "syn 60000"), "");
        const std::size_t before = device.Commands().size();
        test_support::ChildOptions options;
        options.args = {"status"};
        options.dropped = {"KOBRI_USB", "XDG_CONFIG_HOME="};
        options.added = {"KOBRI_USB=usbip://127.0.0.1:" + std::to_string(server->Port()) + "/1-1",
                         "XDG_CONFIG_HOME=" + configHome.string()};
        options.newSession = true;
        // Started without waiting for its end, unlike Cli, because the signals have to be sent
        // while the program runs.
        const test_support::StartedChild child = test_support::StartChild(QUILLMOUNT_CLI, options);
        ASSERT_GT(child.pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits for the first request to reach the device. A signal sent during the start-up would
        // test the wait for a connection, not the wait for an answer.
        while (device.Commands().size() == before && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(device.Commands().size(), before);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the SYN wait
        const auto sent = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < c.signals.size(); ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            kill(child.pid, c.signals[i]);
        }
        const test_support::ChildRun run = test_support::FinishChild(child);
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - sent)
                                 .count());
        std::printf("[ figure ] quillmount-cli status, %s: exit %d, %ld ms after the signal\n",
                    c.name, run.exitCode, ms);
        // For SIGTERM followed by SIGINT the code is 143: the first signal decides it, the second
        // just shortens the wait.
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_LT(ms, c.boundMs);
        // The hint is expected when the program ends within its own bound; for a second signal,
        // which ends it at once, no text is required.
        if (c.signals.size() == 1) {
            EXPECT_NE(run.output.find("a load may be unfinished: run quillmount-cli status."),
                      std::string::npos)
                << run.output;
        }
        // TearDown does not clear this knob, and with it set the following cases would hang on
        // their first request.
        ASSERT_EQ(devsim::ApplyKnob(device, server.get(), "syn 0"), "");
    }
}

TEST_F(CliTest, FailuresExitOneWithTheLoadersMessage) {
    ASSERT_TRUE(devsim::ApplyKnob(device, server.get(), "refuseline 230 3").empty());
    // This OIB has not been stored before, so no question comes up and the run gets as far as the
    // load even without --yes.
    const CliRun refused = Cli(Store("33333333335"), "Secret-2024");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("Load Certificate failed !"), std::string::npos);

    const CliRun badUrl = Cli({"store", "--oib", "1", "--client", Fixture("client/rsa-3des.p12"),
                               "--root", Fixture("root/root.pem"), "--url", "http://x"},
                              "Secret-2024");
    EXPECT_EQ(badUrl.exitCode, 1);
    EXPECT_NE(badUrl.output.find("Invalid URL detected !"), std::string::npos);
}

// Nothing listens at the address: the debug trace says so once, however often it tries again.
TEST_F(CliTest, TheDebugTraceSaysWhenTheAddressDoesNotAnswer) {
    test_support::ChildOptions options;
    options.args = {"status"};
    options.dropped = {"KOBRI_USB", "XDG_CONFIG_HOME="};
    // Port 1 of the local machine takes the place of the server's port, so the connection is
    // refused and the program goes on trying until it gives up. The running server is not
    // involved.
    options.added = {"KOBRI_USB=usbip://127.0.0.1:1/1-1", "TALVORIN_DEBUG=1",
                     "XDG_CONFIG_HOME=" + configHome.string()};
    options.newSession = true;
    const CliRun run = test_support::RunChild(QUILLMOUNT_CLI, options);
    EXPECT_EQ(run.exitCode, 1);
    const std::string trace = "usbhost: usbip 127.0.0.1:1/1-1: the address does not answer";
    // The position of the first occurrence serves the next check, which looks for the same text
    // after it: once is right, a line for each attempt is not.
    const auto at = run.output.find(trace);
    EXPECT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(trace, at + 1), std::string::npos) << run.output;
    // An address that does not answer and a device held by another program end in the same
    // failure, so the reason must not be mixed up.
    EXPECT_EQ(run.output.find("in use by another program"), std::string::npos);
}

TEST_F(CliTest, NoDeviceFailsAfterTheWait) {
    // Detached for the rest of the case; the next SetUp attaches the device again.
    server->Detach();
    const CliRun status = Cli({"status"}, std::nullopt);
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_NE(status.output.find("Device not connected or busy !"), std::string::npos);
}

// Two programs on one device: the second is told why it finds none, and the first, which
// imported the device first, stores undisturbed.
TEST_F(CliTest, ASecondProgramIsToldTheDeviceIsBusyAndTheFirstKeepsWorking) {
    // Slow enough that the first store still holds the device well after the second gave up
    // (8 s): about 15 s.
    ASSERT_EQ(devsim::ApplyKnob(device, server.get(), "latency 200"), "");
    test_support::ChildOptions options;
    options.args = Store("12345678903", true);
    options.dropped = {"QUILLMOUNT_PASSWORD=", "KOBRI_USB", "XDG_CONFIG_HOME="};
    options.added = {"QUILLMOUNT_PASSWORD=Secret-2024",
                     "KOBRI_USB=usbip://127.0.0.1:" + std::to_string(server->Port()) + "/1-1",
                     "XDG_CONFIG_HOME=" + configHome.string()};
    options.newSession = true;
    // Runs on in the background while the second program is tried. Its result is collected by
    // FinishChild at the end of the case.
    const test_support::StartedChild first = test_support::StartChild(QUILLMOUNT_CLI, options);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The second program may start only once the server has a client. Otherwise it could import
    // the device first, and the two would swap roles.
    while (!server->Connected() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(server->Connected());

    // A copy of the first one's options, so both programs are pointed at the same server; the
    // debug trace is turned on for the second alone.
    test_support::ChildOptions secondOptions = options;
    secondOptions.args = {"status"};
    secondOptions.added.push_back("TALVORIN_DEBUG=1");
    const CliRun second = test_support::RunChild(QUILLMOUNT_CLI, secondOptions);
    EXPECT_EQ(second.exitCode, 1);
    // The trace says why, once.
    const std::string trace = "busy: the device is imported by another client";
    EXPECT_NE(second.output.find(trace), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find(trace, second.output.find(trace) + 1), std::string::npos);
    EXPECT_NE(second.output.find("Device not connected or busy !\nThe device is in use by another "
                                 "program."),
              std::string::npos)
        << second.output;

    // Waits for the slow store to end. Its success and the absence of "busy" show that the refused
    // second client did not disturb the connection.
    const CliRun stored = test_support::FinishChild(first);
    EXPECT_EQ(stored.exitCode, 0) << stored.output;
    EXPECT_EQ(stored.output.find("busy"), std::string::npos) << stored.output;
}

TEST_F(CliTest, WrongUsageExitsTwo) {
    const std::string client = Fixture("client/rsa-3des.p12");
    const std::string root = Fixture("root/root.pem");
    // Each entry breaks one rule of the command line. The password is supplied in every run, so a
    // missing one cannot be the reason for the refusal.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"store", "--oib", "1", "--client", client, "--root", root},  // neither --url nor --mode
        {"store", "--oib", "1", "--client", client, "--root", root, "--mode", "test", "--url",
         "https://x"},
        {"store", "--oib", "1", "--client", client, "--root", root, "--mode", "staging"},
        {"store", "--oib", "12a", "--client", client, "--root", root, "--mode", "test"},
        // A password is never taken from the command line.
        {"store", "--oib", "1", "--client", client, "--root", root, "--mode", "test", "--password",
         "Secret-2024"},
        {"status", "--client", client},
        {"check"},
    };
    for (const auto& args : cases) {
        // 2 stands for a command line that cannot be carried out, in contrast to the 1 of a run
        // that was understood and then failed. Scripts can tell the two apart.
        EXPECT_EQ(Cli(args, "Secret-2024").exitCode, 2) << testing::PrintToString(args);
    }
}

// store prints what the files are and asks before the first request; with no terminal the answer
// is no and the device is not asked anything.
TEST_F(CliTest, CertificateWarningsStopStoreWithoutATerminal) {
    // Built without --ignore-warnings, so the questions stay open. The certificate is chosen to
    // give two warnings at once: it has expired, and it names an OIB other than the one in --oib.
    const std::vector<std::string> expired =
        Store("44444444446", false, "client/check-expired.p12", false);
    // The expected texts run across line ends, so they also fix the order: both warnings first,
    // then the question with the answer it was given, then the outcome. The Croatian text writes
    // the dates its own way.
    for (const auto& [language, oibLine, line, nothing] :
         {std::tuple<std::string, std::string, std::string, std::string>{
              "en", "  OIB:          12345678903\n",
              "warning: The client certificate is not valid today (valid from 2019-01-31 to "
              "2020-01-31).\nwarning: The client certificate names OIB 12345678903; the OIB "
              "field holds 44444444446.\n",
              "Store anyway ? n (no terminal; --ignore-warnings answers y)\nNothing was stored.\n"},
          {"hr", "  OIB:           12345678903\n",
           "upozorenje: Certifikat klijenta danas nije valjan (valjan od 31.01.2019. do "
           "31.01.2020.).\nupozorenje: Certifikat klijenta navodi OIB 12345678903, a polje OIB "
           "sadrži 44444444446.\n",
           "Ipak spremiti ? n (nema terminala; --ignore-warnings odgovara d)\nNišta nije "
           "spremljeno.\n"}}) {
        std::vector<std::string> args = expired;
        args.insert(args.end(), {"--language", language, "--yes"});  // --yes is not the answer
        const std::size_t before = device.Commands().size();
        const CliRun run = Cli(args, "Secret-2024");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(oibLine), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(nothing), std::string::npos) << run.output;
        // The files are judged before the device is asked anything, so not even the check records
        // have been read.
        EXPECT_TRUE(CommandsSince(before).empty());
    }
    std::vector<std::string> ignoring = expired;
    // The same arguments with just this switch added. --yes is not needed, as the refused runs
    // above stored nothing under this OIB.
    ignoring.push_back("--ignore-warnings");
    const CliRun stored = Cli(ignoring, "Secret-2024");
    EXPECT_EQ(stored.exitCode, 0) << stored.output;
    EXPECT_NE(stored.output.find("Verified in the device:"), std::string::npos);
}

// verify tells a device loaded with the files from one loaded with others, without storing.
TEST_F(CliTest, VerifyComparesTheDeviceWithTheFiles) {
    // Puts a known OIB and known files into the device, because earlier cases leave their own
    // there.
    ASSERT_EQ(Cli(Store("98765432106", true), "Secret-2024").exitCode, 0);
    const std::vector<std::string> files{"--client", Fixture("client/check-no-oib.p12"), "--root",
                                         Fixture("root/root.pem")};
    // The json argument restricts the output to standard output and nothing more; the caller still
    // has to pass --json among the extra arguments.
    auto verify = [&](std::vector<std::string> extra, bool json = false) {
        std::vector<std::string> args{"verify"};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return Cli(args, "Secret-2024", "", json);
    };
    const std::size_t before = device.Commands().size();
    const CliRun same = verify({"--oib", "98765432106"});
    EXPECT_EQ(same.exitCode, 0) << same.output;
    // Three reads and no other command: the client's record, the key's and the root's.
    EXPECT_EQ(CommandsSince(before), (std::vector<uint8_t>{233, 235, 231}));  // nothing stored
    EXPECT_NE(same.output.find("Client certificate: matches\n  device: 98765432106,"),
              std::string::npos)
        << same.output;
    EXPECT_EQ(same.output.find("differs"), std::string::npos);

    // The files are the same and just the OIB is different. A check record joins the OIB and the
    // MD5 with a comma, so a wrong OIB alone makes a slot differ.
    const CliRun otherOib = verify({"--oib", "12345678903"});
    EXPECT_EQ(otherOib.exitCode, 1);
    EXPECT_NE(otherOib.output.find("Root certificate:   differs\n  device: 98765432106,"),
              std::string::npos)
        << otherOib.output;
    EXPECT_NE(otherOib.output.find("\n  files:  12345678903,"), std::string::npos);

    // Another root file: that slot differs, the client's still match; the OIB is not compared.
    const CliRun otherRoot =
        Cli({"verify", "--language", "hr", "--client", Fixture("client/check-no-oib.p12"), "--root",
             Fixture("root/check-ca.pem")},
            "Secret-2024");
    EXPECT_EQ(otherRoot.exitCode, 1);
    EXPECT_NE(otherRoot.output.find("Ključ klijenta:      odgovara\n  uređaj:   98765432106,"),
              std::string::npos)
        << otherRoot.output;
    EXPECT_NE(otherRoot.output.find("Glavni certifikat:   razlikuje se\n"), std::string::npos);
    EXPECT_NE(otherRoot.output.find("\n  datoteke: "), std::string::npos);
    // No English label may remain in the Croatian output; this catches a text that was left
    // untranslated.
    for (const char* english : {"Client", "Root", "device:", "files:"}) {
        EXPECT_EQ(otherRoot.output.find(english), std::string::npos) << english;
    }

    const CliRun json = verify({"--oib", "98765432106", "--json"}, true);
    EXPECT_EQ(json.exitCode, 0);
    // With these arguments parse does not throw on bad JSON but returns a discarded value. The
    // check after it stops the case, showing the output, before any field is read.
    const nlohmann::json doc = nlohmann::json::parse(json.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.output;
    EXPECT_EQ(doc["connected"], true);
    EXPECT_EQ(doc["matches"], true);
    ASSERT_EQ(doc["slots"].size(), 3u);
    EXPECT_EQ(doc["slots"][2]["slot"], "root_certificate");
    EXPECT_EQ(doc["slots"][2]["command"], 231);
    EXPECT_EQ(doc["slots"][2]["device"]["oib"], "98765432106");
    EXPECT_EQ(doc["slots"][2]["device"]["md5"], doc["slots"][2]["expected"]["md5"]);
    // Computed from the text the emulator really holds, so the two sums cannot agree merely
    // because the program copied one into the other.
    EXPECT_EQ(doc["slots"][2]["device"]["md5"], devsim::Md5Hex(device.SlotText(devsim::kSlotRoot)));

    // A wrong password must still give a JSON document with the error in it, so that a script
    // reading the output does not have to handle plain text as well.
    const CliRun unread = Cli({"verify", "--json", "--client", Fixture("client/check-no-oib.p12"),
                               "--root", Fixture("root/root.pem")},
                              "wrong", "", true);
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(unread.output, nullptr, false)["error"],
              "Failed to parse the Client Certificate !")
        << unread.output;

    const CliRun status = Cli({"status", "--json"}, std::nullopt, "", true);
    EXPECT_EQ(status.exitCode, 0);
    const nlohmann::json held = nlohmann::json::parse(status.output, nullptr, false);
    ASSERT_FALSE(held.is_discarded()) << status.output;
    EXPECT_EQ(held["connected"], true);
    EXPECT_EQ(held["status"], "Device connected.");
    EXPECT_EQ(held["oib"], "98765432106");
    EXPECT_EQ(held["url"], "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest");
    EXPECT_EQ(held["records"]["client_key"]["md5"],
              devsim::Md5Hex(device.SlotText(devsim::kSlotKey)));
}

// A usage error is one line that says what is wrong and where help is; only --help prints it.
TEST_F(CliTest, UsageErrorsSayWhatIsWrongInOneLine) {
    const std::string client = Fixture("client/check-no-oib.p12");
    const std::string root = Fixture("root/root.pem");
    const std::string tryHelp = "Try 'quillmount-cli --help'.\n";
    // The first field is the command line, the second a piece the output must contain. Where the
    // hint about --help is appended, the piece also proves that the hint follows the error
    // directly.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{}, "quillmount-cli: a command is needed\n" + tryHelp},
        {{"stauts"},
         "quillmount-cli: unknown command 'stauts'; did you mean 'status'?\n" + tryHelp},
        {{"veryfi", "--client", client}, "unknown command 'veryfi'; did you mean 'verify'?\n"},
        {{"check", "--client"}, "quillmount-cli: --client needs a value (FILE)\n" + tryHelp},
        {{"check", "--root", "--client", client}, "quillmount-cli: --root needs a value (FILE)\n"},
        {{"store", "--oib"}, "quillmount-cli: --oib needs a value (OIB)\n"},
        {{"status", "--json", "--json"}, "quillmount-cli: --json may be given only once\n"},
        {{"store", "--oib", "1", "--client", client, "--root", root, "--url", "https://x", "--mode",
          "test"},
         "quillmount-cli: --url and --mode exclude each other\n"},
        {{"store", "--oib", "1234567890A", "--client", client, "--root", root, "--mode", "test"},
         "quillmount-cli: --oib takes only digits\n" + tryHelp},
        {{"store", "--oib", "123456789012", "--client", client, "--root", root, "--mode", "test"},
         "quillmount-cli: --oib takes at most 11 digits\n"},
        {{"status", "--language", "de"}, "quillmount-cli: --language takes en or hr\n"},
        {{"status", "--bogus"}, "quillmount-cli: unknown option '--bogus'\n" + tryHelp},
        {{"status", "--jsno"},
         "quillmount-cli: unknown option '--jsno'; did you mean '--json'?\n" + tryHelp},
        {{"status", "extra"}, "quillmount-cli: status takes no argument 'extra'\n" + tryHelp},
        // The language asked for holds even for what comes before it.
        {{"status", "--bogus", "--language", "hr"},
         "quillmount-cli: nepoznata opcija '--bogus'\nPokušajte 'quillmount-cli --help'.\n"},
        {{"check", "--language", "hr", "--client"},
         "quillmount-cli: --client traži vrijednost (DATOTEKA)\n"},
        {{"history", "--since", "yesterday"},
         "quillmount-cli: history: --since takes a date, 2027-01-31 or 2027-01-31T08:00:00Z\n" +
             tryHelp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CliRun run = Cli(c.args, "Secret-2024");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Usage:"), std::string::npos) << run.output;
        // Two line ends at most: the error and the hint.
        EXPECT_LE(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
    }
    for (const char* help : {"--help", "-h"}) {
        const CliRun run = Cli({help}, std::nullopt, "", true);
        EXPECT_EQ(run.exitCode, 0);
        // rfind from position 0 can match nowhere but at the start, so nothing may be printed
        // ahead of the help.
        EXPECT_EQ(run.output.rfind("Usage:\n", 0), 0u) << run.output;
    }
    const CliRun croatianHelp = Cli({"--help", "--language", "hr"}, std::nullopt, "", true);
    EXPECT_EQ(croatianHelp.output.rfind("Uporaba:\n", 0), 0u) << croatianHelp.output;
    for (const char* version : {"--version", "-V"}) {
        const CliRun run = Cli({version}, std::nullopt, "", true);
        EXPECT_EQ(run.exitCode, 0);
        // Compared whole: a script can take the version from the output without filtering
        // anything.
        EXPECT_EQ(run.output, std::string("quillmount-cli ") + TALVORIN_VERSION + "\n");
    }
}

// A password that cannot be one is refused the same way from the variable as from the input,
// before any file is opened.
TEST_F(CliTest, UnusablePasswordsAreUsageErrors) {
    const std::vector<std::string> check{"check", "--client", Fixture("client/check-no-oib.p12")};
    const std::string refused =
        "quillmount-cli: the password must be UTF-8 text of at most 1024 bytes\n";
    // The lengths are one above the limit, 1025 against 1024. The byte 0xFF cannot occur in UTF-8
    // at all. The last case leaves the variable unset, so the line comes from the input, and its
    // line end is not part of the password.
    const struct {
        const char* name;
        std::optional<std::string> variable;
        std::string input;
    } cases[] = {
        {"long variable", std::string(1025, 'p'), ""},
        {"variable not UTF-8", std::string("Secret-\xff"), ""},
        {"long line", std::nullopt, std::string(1025, 'p') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Cli(check, c.variable, c.input);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find(refused), std::string::npos) << run.output;
    }
}

// A refused URL names the rule; one made by --mode names the setting it came from.
TEST_F(CliTest, UrlRefusalsNameTheRule) {
    const std::vector<std::string> files{"--oib",    "10000000018",
                                         "--client", Fixture("client/check-no-oib.p12"),
                                         "--root",   Fixture("root/root.pem")};
    // One literal below is split after \x9B on purpose: a hexadecimal escape takes in every
    // hexadecimal digit that follows, so the 31 would otherwise be read as part of it.
    const struct {
        std::string url;
        std::string rule;
    } cases[] = {
        {"http://x.hr/a", "The URL must be https:// followed by the address."},
        {"https://x.hr/a b", "The URL must not contain a blank."},
        {"https://x.hr/\x1B[2Ja", "The URL must not contain a control character."},
        {"https://x.hr/a\rb", "The URL must not contain a control character."},
        {"https://x.hr/a\xC2\x9B"
         "31m",
         "The URL must not contain a control character."},
        {"https://x.hr/" + std::string(113, 'a'), "The URL is longer than 125 characters."},
        // "č" is not in code page 1252, the English interface's.
        {"https://x.hr/\xC4\x8D",
         "The URL holds a character the device's code page cannot "
         "hold."},
    };
    ASSERT_EQ(cases[5].url.size(), 126u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<std::string> args{"store"};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), {"--url", c.url});
        const std::size_t before = device.Commands().size();
        const CliRun run = Cli(args, "Secret-2024");
        EXPECT_EQ(run.exitCode, 1);
        // The rule has to stand on the line right after the general message, which is why both are
        // searched for as one text.
        EXPECT_NE(run.output.find("Invalid URL detected !\n" + c.rule + "\n"), std::string::npos)
            << run.output;
        EXPECT_TRUE(CommandsSince(before).empty());
    }
#ifdef QUILLMOUNT_CLI_READS_SETTINGS
    std::filesystem::create_directories(configHome / "Talvorin");
    // The blank inside the host name makes the URL built by --mode invalid. The user typed no URL
    // in this run, so the message has to name the setting where the blank can be found.
    std::ofstream(configHome / "Talvorin" / "Quillmount.conf")
        << "[General]\nTestHost=cistest .apis-it.hr\n";
    std::vector<std::string> args{"store"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--mode", "test"});
    const std::size_t before = device.Commands().size();
    const CliRun run = Cli(args, "Secret-2024");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Invalid URL detected !\nThe URL must not contain a blank.\nThe URL "
                              "is made from the setting TestHost in Quillmount.conf"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(CommandsSince(before).empty());
#endif
}

// The line under "Failed to parse the Client Certificate !" names what OpenSSL found.
TEST_F(CliTest, UnreadableClientFileSaysWhy) {
    // The two causes need different remedies: a wrong password calls for another password, a file
    // of another kind for another file. The detail line must not confuse them.
    const struct {
        std::string file;
        std::string password;
        std::string detail;
    } cases[] = {
        {"client/check-no-oib.p12", "wrong",
         "The password does not open the file (the MAC check failed)."},
        {"client/check-no-oib.p12", "",
         "The password does not open the file (the MAC check failed)."},
        {"root/root.cer", "Secret-2024",
         "The file is not a PKCS#12 file (it does not parse as DER PKCS#12)."},
        {"expected/check-no-oib.key.txt", "Secret-2024",
         "The file is PEM text with a key or a certificate, not a PKCS#12 file: give the .pfx or "
         ".p12 file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password);
        const std::size_t before = device.Commands().size();
        const CliRun stored = Cli({"store", "--oib", "10000000018", "--client", Fixture(c.file),
                                   "--root", Fixture("root/root.pem"), "--mode", "test"},
                                  c.password);
        EXPECT_EQ(stored.exitCode, 1);
        EXPECT_NE(stored.output.find("Failed to parse the Client Certificate !\n" + c.detail),
                  std::string::npos)
            << stored.output;
        EXPECT_TRUE(CommandsSince(before).empty());
        // The same file through check --json: the general message and the detail are separate
        // fields there, and both commands must give the same reason.
        const CliRun checked =
            Cli({"check", "--json", "--client", Fixture(c.file)}, c.password, "", true);
        const nlohmann::json doc = nlohmann::json::parse(checked.output, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << checked.output;
        EXPECT_EQ(doc["client"]["error"], "Failed to parse the Client Certificate !");
        EXPECT_EQ(doc["client"]["error_detail"], c.detail);
    }
}

// status tells a slot without a record (an empty device) from a record, in text and in JSON.
TEST_F(CliTest, StatusNamesSlotsWithoutARecord) {
    // Fills the slots first, so that a record missing from the output below comes from the refused
    // read and not from an empty device.
    ASSERT_EQ(Cli(Store("10000000034", true), "Secret-2024").exitCode, 0);
    // Refuses the reads of the root's record, the key's record and the URL. 233, the client
    // certificate, still answers, so good and failed slots appear side by side.
    for (const char* knob : {"fail 231 on", "fail 235 on", "fail 192 on"}) {
        ASSERT_EQ(devsim::ApplyKnob(device, server.get(), knob), "");
    }
    const CliRun text = Cli({"status"}, std::nullopt);
    // The device was reached and reported on, so refused reads do not turn the run into a failure.
    EXPECT_EQ(text.exitCode, 0) << text.output;
    EXPECT_NE(text.output.find("Root certificate:   no check record (empty, or the device refused "
                               "the read)\n"),
              std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find("Client key:         no check record"), std::string::npos);
    EXPECT_NE(text.output.find("URL:                Request for URL read failed !\n"),
              std::string::npos);
    const CliRun croatian = Cli({"status", "--language", "hr"}, std::nullopt);
    EXPECT_NE(croatian.output.find("nema zapisa provjere (prazno, ili je uređaj odbio čitanje)"),
              std::string::npos)
        << croatian.output;

    const CliRun json = Cli({"status", "--json"}, std::nullopt, "", true);
    EXPECT_EQ(json.exitCode, 0);
    const nlohmann::json doc = nlohmann::json::parse(json.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.output;
    EXPECT_TRUE(doc["records"]["root_certificate"].is_null());
    EXPECT_TRUE(doc["records"]["client_key"].is_null());
    EXPECT_TRUE(doc["url"].is_null());
    // Arrays are compared element by element, so the order counts too: the URL first, then the
    // root, then the key.
    EXPECT_EQ(doc["errors"], nlohmann::json::parse(R"([
                  {"slot": "url", "message": "Request for URL read failed !"},
                  {"slot": "root_certificate", "message": "Request for Certificate read failed !"},
                  {"slot": "client_key", "message": "Request for Certificate read failed !"}])"));
    // TearDown leaves these knobs alone, and the clean run below needs the reads to work again.
    for (const char* knob : {"fail 231 off", "fail 235 off", "fail 192 off"}) {
        ASSERT_EQ(devsim::ApplyKnob(device, server.get(), knob), "");
    }
    const CliRun clean = Cli({"status", "--json"}, std::nullopt, "", true);
    // Without errors the field is an empty array, not missing, so a reader can go through it
    // without asking whether it is there.
    EXPECT_EQ(nlohmann::json::parse(clean.output, nullptr, false)["errors"],
              nlohmann::json::array());
}

// The row says what happened and what the screen said: one signal in the load finishes it
// unverified, a second leaves it partial, and a store refused before the device was touched keeps
// every input it was given.
TEST_F(CliTest, TheStoresRowSaysWhatHappened) {
    const struct {
        const char* name;
        const char* oib;
        int signals;  // Ctrl+C typed inside the load; none: the password is wrong
        int exitCode;
        const char* outcome;
        const char* message;
        // Whether the client file could be opened. With the wrong password it could not, and the
        // row then has no subject to show.
        bool subjectRead;
    } cases[] = {
        {"one signal", "77777777778", 1, 130, "unverified",
         "The load was finished but not verified: run quillmount-cli verify.", true},
        {"two signals", "10000000018", 2, 130, "partial",
         "The device may now hold only part of the new certificates. Store them again.", true},
        {"wrong password", "88888888880", 0, 1, "failed", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the rows of the previous round. The check for exactly one row below relies on
        // it, and so does reading the result from rows[0].
        std::filesystem::remove_all(configHome / "data");
        if (c.signals == 0) {
            // Ends before the device is touched and shows no prompt, so it needs neither a
            // terminal nor a slowed device.
            const CliRun refused = Cli(Store(c.oib, true), "Wrong-2024");
            EXPECT_EQ(refused.exitCode, c.exitCode) << refused.output;
        } else {
            ASSERT_EQ(devsim::ApplyKnob(device, server.get(), "latency 50"), "");
            const std::size_t before = device.Commands().size();
            TerminalRun run(Store(c.oib, true), Environment("Secret-2024"));
            ASSERT_TRUE(run.Started());
            const auto loadLines = [&] {
                const auto sent = CommandsSince(before);
                return std::count(sent.begin(), sent.end(), uint8_t(232));
            };
            ASSERT_TRUE(run.ReadUntil([&] { return loadLines() >= 3; })) << run.Output();
            run.Type("\x03");
            if (c.signals == 2) {
                // As in the case with the second signal above: without this wait the two could
                // merge into one, and the outcome would be unverified instead of partial.
                ASSERT_TRUE(run.ReadUntil([&] {
                    return run.Output().find("Ctrl+C") != std::string::npos;
                })) << run.Output();
                run.Type("\x03");
            }
            EXPECT_EQ(run.Wait(), c.exitCode) << run.Output();
            EXPECT_NE(run.Output().find(c.message), std::string::npos) << run.Output();
            ASSERT_EQ(devsim::ApplyKnob(device, server.get(), "latency 0"), "");
        }
        // A separate run of the program, so the row is known to have been written to disk by the
        // time the store ended, even when a signal ended it.
        const CliRun history = Cli({"history", "--json"}, std::nullopt);
        ASSERT_EQ(history.exitCode, 0) << history.output;
        const auto rows = nlohmann::json::parse(history.output, nullptr, false)["rows"];
        ASSERT_EQ(rows.size(), 1u) << history.output;
        EXPECT_EQ(rows[0]["operation"], "store");
        EXPECT_EQ(rows[0]["outcome"], c.outcome);
        if (*c.message != '\0') {
            // The table gives no text for the wrong password, so any message will do as long as
            // there is one.
            EXPECT_EQ(rows[0]["message"], c.message);
        } else {
            EXPECT_FALSE(rows[0]["message"].get<std::string>().empty()) << rows[0].dump(2);
        }
        // Checked in all three rounds, the refused store included: the OIB and the URL come from
        // the arguments and are known before the client file is opened.
        EXPECT_EQ(rows[0]["oib"], c.oib);
        EXPECT_EQ(rows[0]["url"], "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest")
            << rows[0].dump(2);
        EXPECT_EQ(rows[0]["client"]["subject"].get<std::string>().empty(), !c.subjectRead);
        // Nothing proved: no check record is claimed.
        EXPECT_EQ(rows[0]["check_records"]["client"], "");
    }
}

}  // namespace

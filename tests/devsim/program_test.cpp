/*
 * Checks the simulator program from outside, the way a user runs it: start it with options, read
 * its first output line, steer it, talk USB/IP to it, stop it. Program owns the child process,
 * ReadyPort takes the port out of the readiness line, Control or Shell changes the knobs, and
 * Diagnostic or Serial reads the effect back over a fresh USB/IP connection. The readiness line
 * has to be read before any connection, since the servers start with port 0 and the real number is
 * known only from that line.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "obx_bytes.h"
#include "usbip_client.h"

// POSIX leaves this declaration to the program; passing it to posix_spawn gives the child the
// test's own environment.
extern char** environ;

namespace {

using namespace devsim_test;

constexpr int kWaitMs = 15000;  // generous: sanitizer builds run several tests at once

// talvorin-devsim as a child process, its standard output on a pipe.
class Program {
  public:
    // Takes args by value because argv points into these strings, which must live until
    // posix_spawn returns. The program path goes in before the pointers are collected, as a later
    // insert could move the strings. A failure is not thrown: the ids are -1 and Started() reports
    // it.
    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), DEVSIM_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int out[2];
        // Close-on-exec keeps both original pipe ends out of the child. The copy that adddup2 puts
        // on descriptor 1 does not carry the flag, so it survives the exec.
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write end, or ReadLine would never see end of file after
        // the child exits.
        close(out[1]);
        stdout_ = out[0];
        // A pidfd can be polled, which gives Wait() the time limit that a blocking waitpid lacks.
        pidfd_ = pid_ > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1;
    }
    ~Program() {
        // A test that stops at a failed assertion leaves the child running, so it is killed and
        // reaped here. Once Wait() has reaped it, the pid may belong to another process, hence the
        // exited_ check.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        close(stdout_);
        close(pidfd_);
    }

    bool Started() const { return pid_ > 0 && pidfd_ >= 0; }
    void Signal(int sig) { kill(pid_, sig); }

    // One line of standard output, or nothing when none came in time.
    std::optional<std::string> ReadLine() {
        // Reads byte by byte so that nothing behind the newline is taken from the pipe and lost to
        // the next call. The time limit starts again with each byte. At end of file read returns
        // 0, and a line without its newline is dropped.
        std::string line;
        for (;;) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, kWaitMs) != 1) {
                return std::nullopt;
            }
            char c;
            if (read(stdout_, &c, 1) != 1) {
                return std::nullopt;
            }
            if (c == '\n') {
                return line;
            }
            line.push_back(c);
        }
    }

    // The exit code, or -1 when the process did not end in time (or died by a signal).
    int Wait() {
        // The pidfd turns readable when the process ends, so the waitpid below does not block.
        // After a time-out exited_ stays false and the destructor still kills the child; a death
        // by signal sets exited_ even though the result is -1.
        pollfd p{pidfd_, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) != 1) {
            return -1;
        }
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) {
            return -1;
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdout_ = -1;
    bool exited_ = false;
};

// Accepts head, digits and tail with nothing around them. Anything else records a failure and
// returns 0, which is why callers assert that the port is not 0.
uint16_t ReadyPort(Program& program, const std::string& busid) {
    const auto line = program.ReadLine();
    if (!line) {
        ADD_FAILURE() << "no readiness line";
        return 0;
    }
    const std::string head = "talvorin-devsim: listening on 127.0.0.1:";
    const std::string tail = " busid " + busid;
    // For busid "1-1" head has 40 characters and tail 10, so a line of 55 has 5 digits starting at
    // position 40. The min() calls turn a line that is too short into an empty port instead of a
    // wrapped size or a substr that throws.
    const std::size_t digits = line->size() - std::min(line->size(), head.size() + tail.size());
    const std::string port = line->substr(std::min(line->size(), head.size()), digits);
    // These checks come before std::stoi, which throws on text without a number and on values too
    // large for an int; five digits always fit.
    if (line->rfind(head, 0) != 0 || line->size() < head.size() + tail.size() ||
        line->compare(line->size() - tail.size(), tail.size(), tail) != 0 || port.empty() ||
        port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
        ADD_FAILURE() << "readiness line: " << *line;
        return 0;
    }
    return static_cast<uint16_t>(std::stoi(port));
}

// Sends the lines over the control socket and returns one answer per line.
std::vector<std::string> Control(const std::string& path, const std::vector<std::string>& lines) {
    std::vector<std::string> answers;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return answers;
    }
    std::string pending;
    for (const std::string& line : lines) {
        const std::string out = line + "\n";
        if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
            break;
        }
        // One read may bring part of an answer or run past its newline, so the bytes collect in
        // pending and the rest stays there for the next line.
        while (pending.find('\n') == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            char buffer[256];
            ssize_t n = 0;
            if (poll(&p, 1, kWaitMs) != 1 || (n = read(fd, buffer, sizeof(buffer))) <= 0) {
                close(fd);
                return answers;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t end = pending.find('\n');
        answers.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
    }
    close(fd);
    return answers;
}

// One 193 exchange over USB/IP; the IN transfer's bytes.
Bytes Diagnostic(uint16_t port, const std::string& busid) {
    UsbipClient client;
    if (!client.Connect(port) || client.Import(busid) != std::optional<uint32_t>(0) ||
        !client.SubmitIn(1, 1, 256) || !client.SubmitOut(2, 3, Request(0x21, 193))) {
        return {};
    }
    // Two transfers bring two replies, in either order; the one for the OUT is passed over.
    for (int i = 0; i < 2; ++i) {
        auto reply = client.Read();
        if (!reply) {
            return {};
        }
        if (reply->header.seqnum == 1) {
            return reply->data;
        }
    }
    return {};
}

// The pid keeps test processes that run at the same time apart; within one process each test has
// to choose its own name.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("devsim-" + std::to_string(getpid()) + "-" + name))
        .string();
}

TEST(DevsimProgram, ListensSteersThroughItsControlSocketAndStopsOnSigterm) {
    const std::string control = TempPath("control");
    Program program({"--port", "0", "--control", control});
    ASSERT_TRUE(program.Started());
    const uint16_t port = ReadyPort(program, "1-1");
    ASSERT_NE(port, 0);
    // The refused line stands in the middle to show that an error does not end the control
    // connection: "latency 0" after it still gets its OK.
    const auto answers = Control(control, {"diag FAIL", "nak many", "latency 0"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "OK");
    EXPECT_EQ(answers[1].rfind("ERR ", 0), 0u) << answers[1];
    EXPECT_EQ(answers[2], "OK");
    EXPECT_EQ(Diagnostic(port, "1-1"), Response(0x21, 193, "FAIL"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    // A clean stop also removes the socket file.
    EXPECT_FALSE(std::filesystem::exists(control));
}

// `talvorin-devsim control` through a shell, as README shows it: its output and exit status.
std::pair<std::string, int> Shell(const std::string& command) {
    std::string output;
    // The shell reports the status of the last command in a pipeline, so with "printf ... |
    // program" the result is the program's and not printf's.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {output, -1};
    }
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
        output.append(buffer, n);
    }
    const int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(DevsimProgram, ControlCommandSendsKnobsAndPrintsTheAnswers) {
    const std::string control = TempPath("ctl");
    Program program({"--port", "0", "--control", control});
    ASSERT_TRUE(program.Started());
    const uint16_t port = ReadyPort(program, "1-1");
    ASSERT_NE(port, 0);
    const std::string self = std::string(DEVSIM_PROGRAM) + " control " + control;

    const auto [output, status] = Shell(self + " 'diag FAIL' 'latency 0' 2>&1");
    EXPECT_EQ(output, "OK\nOK\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Diagnostic(port, "1-1"), Response(0x21, 193, "FAIL"));

    // One a line from standard input; a refused knob is printed and fails the run.
    const auto [fromInput, inputStatus] = Shell("printf 'diag PASS\\nnak many\\n' | " + self);
    EXPECT_EQ(fromInput.substr(0, 7), "OK\nERR ") << fromInput;
    EXPECT_EQ(inputStatus, 1);
    EXPECT_EQ(Diagnostic(port, "1-1"), Response(0x21, 193, "PASS"));

    // Nothing listens at this path: that is a failed run, status 1, while a command line without a
    // socket path is a usage error, status 2.
    const auto [missing, missingStatus] =
        Shell(std::string(DEVSIM_PROGRAM) + " control " + TempPath("none") + " 'nak 1' 2>&1");
    EXPECT_NE(missing.find("--control"), std::string::npos) << missing;
    EXPECT_EQ(missingStatus, 1);
    EXPECT_EQ(Shell(std::string(DEVSIM_PROGRAM) + " control 2>/dev/null").second, 2);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

TEST(DevsimProgram, StartOptionsApplyAndSigintStops) {
    Program program({"--port", "0", "--busid", "3-2", "--fail", "193"});
    ASSERT_TRUE(program.Started());
    const uint16_t port = ReadyPort(program, "3-2");
    ASSERT_NE(port, 0);
    // The answer still carries PASS, but --fail 193 changes it by the 0x20 that the other tests
    // leave at its default.
    EXPECT_EQ(Diagnostic(port, "3-2"), Response(0x21, 193, "PASS", 0x20));
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(), 0);
}

// The serial string of the device behind `busid`, read as a host does: descriptor index 3.
std::string Serial(uint16_t port, const std::string& busid) {
    UsbipClient client;
    if (!client.Connect(port) || client.Import(busid) != std::optional<uint32_t>(0) ||
        !client.SubmitControl(1, {0x80, 6, 0x0303, 0x0409, 255})) {
        return {};
    }
    const auto reply = client.Read();
    std::string text;
    if (reply) {
        // Skips the length and type bytes, then keeps the low byte of each UTF-16LE unit.
        // "DEVSIM0001" comes as 22 bytes, so i runs from 2 to 20; i + 1 keeps an odd or empty
        // reply within bounds.
        for (std::size_t i = 2; i + 1 < reply->data.size(); i += 2) {
            text.push_back(static_cast<char>(reply->data[i]));
        }
    }
    return text;
}

// Three registers on one server: each its own bus id, serial, knobs and state file.
TEST(DevsimProgram, SeveralDevicesEachWithItsOwnSerialKnobsAndStateFile) {
    const std::string control = TempPath("three");
    const std::string state = TempPath("state");
    Program program({"--port", "0", "--devices", "3", "--control", control, "--state", state});
    ASSERT_TRUE(program.Started());
    // With several devices the readiness line names the range, so the whole range is passed as the
    // busid.
    const uint16_t port = ReadyPort(program, "1-1 to 1-3");
    ASSERT_NE(port, 0);

    UsbipClient lister;
    ASSERT_TRUE(lister.Connect(port));
    const auto list = lister.ListDevices();
    ASSERT_TRUE(list.has_value());
    std::vector<std::string> busids;
    for (const usbip::DeviceInfo& d : list->devices) {
        busids.push_back(d.busid);
    }
    EXPECT_EQ(busids, (std::vector<std::string>{"1-1", "1-2", "1-3"}));
    EXPECT_EQ(Serial(port, "1-1"), "DEVSIM0001");
    EXPECT_EQ(Serial(port, "1-3"), "DEVSIM0003");

    // A leading number picks the device, and without one the line goes to the first: BUSY shows up
    // on 1-1 below, FAIL on 1-2, and 1-3 keeps its PASS.
    const auto answers = Control(control, {"2 diag FAIL", "4 nak 1", "diag BUSY", "3 nonsense"});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "OK");
    EXPECT_EQ(answers[1], "ERR no device 4 (there are 3)");
    EXPECT_EQ(answers[2], "OK");
    EXPECT_EQ(answers[3].rfind("ERR unknown command", 0), 0u) << answers[3];
    EXPECT_EQ(Diagnostic(port, "1-1"), Response(0x21, 193, "BUSY"));
    EXPECT_EQ(Diagnostic(port, "1-2"), Response(0x21, 193, "FAIL"));
    EXPECT_EQ(Diagnostic(port, "1-3"), Response(0x21, 193, "PASS"));

    // While one client holds device 2, the others stay free.
    UsbipClient holder;
    ASSERT_TRUE(holder.Connect(port));
    ASSERT_EQ(holder.Import("1-2"), std::optional<uint32_t>(0));
    UsbipClient second;
    ASSERT_TRUE(second.Connect(port));
    EXPECT_EQ(second.Import("1-2"), std::optional<uint32_t>(usbip::kOpStatusDevBusy));
    EXPECT_EQ(Diagnostic(port, "1-3"), Response(0x21, 193, "PASS"));

    // A URL stored into device 2 lands in its own state file alone.
    ASSERT_TRUE(holder.SubmitIn(1, 1, 256));
    ASSERT_TRUE(holder.SubmitOut(2, 3, Request(0x21, 238, "0,https://three.example.test/")));
    // Both replies are awaited, so the request has been answered before the program is told to
    // stop.
    EXPECT_TRUE(holder.Read().has_value());
    EXPECT_TRUE(holder.Read().has_value());
    holder.Close();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    // With more than one device the number is added to the --state name, and a file appears only
    // for the device that stored something; the bare name is not used.
    EXPECT_TRUE(std::filesystem::exists(state + ".2"));
    EXPECT_FALSE(std::filesystem::exists(state + ".1"));
    EXPECT_FALSE(std::filesystem::exists(state + ".3"));
    EXPECT_FALSE(std::filesystem::exists(state));
    std::filesystem::remove(state + ".2");
}

// "help" is an answer, not a refused knob: the control command prints it and exits 0.
TEST(DevsimProgram, ControlHelpAnswersWithTheKnobs) {
    const std::string control = TempPath("help");
    Program program({"--port", "0", "--control", control});
    ASSERT_TRUE(program.Started());
    ASSERT_NE(ReadyPort(program, "1-1"), 0);
    const auto [output, status] =
        Shell(std::string(DEVSIM_PROGRAM) + " control " + control + " help 'nak 1' 2>&1");
    EXPECT_EQ(output.rfind("OK knobs: ", 0), 0u) << output;
    for (const char* knob : {" latency MS;", " detachafter N;", " module ftpprogress MS;",
                             " module reboot ok|noready;"}) {
        EXPECT_NE(output.find(knob), std::string::npos) << knob << " missing in\n" << output;
    }
    // The OK on its own line is the answer to 'nak 1', which shows that the long help text did not
    // upset the line after it.
    EXPECT_NE(output.find("\nOK\n"), std::string::npos) << output;
    EXPECT_EQ(status, 0);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

// --help names every knob README documents for the certificate loader's tests.
TEST(DevsimProgram, HelpListsTheCertificateKnobs) {
    Program program({"--help"});
    ASSERT_TRUE(program.Started());
    std::string help;
    // Runs until the child closes its output. An empty line does not end the loop, as it is still
    // a value; only end of file or a time-out gives nothing. Reading before Wait() matters,
    // because a child blocked on a full pipe would not exit.
    while (const auto line = program.ReadLine()) {
        help += *line + "\n";
    }
    EXPECT_EQ(program.Wait(), 0);
    for (const char* knob :
         {"[refuseline CMD N]", "[baddigest CMD on|off]", "[urlanswer on TEXT|off]",
          "[detachafter N]", "[latency MS]", "[fail CMD on|off]"}) {
        EXPECT_NE(help.find(knob), std::string::npos) << knob << " missing in\n" << help;
    }
}

TEST(DevsimProgram, BadCommandLinesEndWithUsageError) {
    // The last case joins two options that other tests use one at a time; only together are they
    // refused.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--port", "70000"},
        {"--port"},
        {"--latency", "soon"},
        {"--failxfer", "5,1"},
        {"--networks", "/nonexistent/networks"},
        {"--module", "ftp never"},
        {"--diag"},
        {"--devices", "0"},
        {"--devices", "100"},
        {"--devices", "3", "--busid", "2-1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        Program program(args);
        ASSERT_TRUE(program.Started());
        // If the program accepted the options and kept serving, Wait() would time out with -1 and
        // the destructor would kill it.
        EXPECT_EQ(program.Wait(), 2);
    }
}

}  // namespace

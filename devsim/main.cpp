// talvorin-devsim: the emulated device exported over USB/IP, for demos and end-to-end tests.
// Prints one readiness line once it listens; stops cleanly on SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devsim/control_client.h"
#include "devsim/control_socket.h"
#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "devsim/module/module_emulator.h"
#include "devsim/usb/usbip_server.h"

namespace {

const char kUsageStart[] =
    "usage: talvorin-devsim [options]\n"
    "       talvorin-devsim control SOCKET [KNOB...]\n"
    "  control            send each KNOB (one argument each, e.g. 'nak 3') to the emulator\n"
    "                     running with --control SOCKET and print its answers; without a\n"
    "                     KNOB, one a line from standard input. Exit 1 if one is not OK;\n"
    "                     'help' answers with every knob\n"
    "  --host ADDR        address to listen on (default 127.0.0.1)\n"
    "  --port N           TCP port (default 3240; 0 picks a free one)\n"
    "  --busid ID         bus id the device is exported as (default 1-1)\n"
    "  --state FILE       keep certificates and URL in FILE across restarts\n"
    "  --log              hex of every transfer to standard error\n"
    "  --control PATH     Unix socket taking knob commands, one per line\n"
    "  --version, -V      print the program's version\n"
    "  --help, -h         print this help\n";

const char kUsageEnd[] =
    "Numbers are decimal or 0x-prefixed hex; CMD 230, 232, 234 load root, client certificate\n"
    "and key, 231, 233, 235 check them.\n"
    "The diagnostic and the pass-through fail with --fail 193, --diag FAIL, --fail 213.\n";

std::string Usage() {
    return kUsageStart + devsim::KnobHelp() + kUsageEnd;
}

// The knob command a start option stands for; false when `arg` is no knob's option.
bool OptionKnob(const std::string& arg, int argc, char** argv, int* i, std::string* knob,
                bool* missingValue) {
    const auto find = [&](std::span<const devsim::KnobRow> rows, const char* prefix) -> bool {
        for (const devsim::KnobRow& row : rows) {
            if (row.option.empty() || arg != row.option) {
                continue;
            }
            std::string value;
            if (!row.optionArg.empty()) {
                if (*i + 1 >= argc) {
                    *missingValue = true;
                    return true;
                }
                value = argv[++*i];
            }
            std::string command;
            if (row.fromOption != nullptr) {
                command = row.fromOption(value);
            } else {
                command = std::string(row.name) + (row.optionArg.empty() ? "" : " " + value);
            }
            *knob = prefix + command;
            return true;
        }
        return false;
    };
    return find(devsim::DeviceKnobs(), "") || find(devsim::ModuleEmulator::KnobTable(), "module ");
}

struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = 3240;
    std::string busid = "1-1";
    std::string state;
    std::string control;
    bool log = false;
    std::vector<std::string> knobs;
};

bool ParsePort(const char* text, uint16_t* port) {
    char* end = nullptr;
    // strtoul stops at the first character it can't use, so "80x" leaves end at the x and is
    // refused. Empty text leaves end at the terminator and needs its own test. A number too large
    // for unsigned long comes back as the maximum and fails the range check.
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value > 65535) {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

// One line, as the command lines answer a wrong line; --help holds the usage.
bool WrongUsage(const std::string& problem) {
    std::fprintf(stderr, "talvorin-devsim: %s\nTry 'talvorin-devsim --help'.\n", problem.c_str());
    return false;
}

// False, with a message on standard error, when the command line is wrong.
bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&]() { return std::string(argv[++i]); };
        std::string knob;
        bool missingValue = false;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage().c_str(), stdout);
            std::exit(0);
        } else if (arg == "--version" || arg == "-V") {
            std::printf("talvorin-devsim %s\n", TALVORIN_VERSION);
            std::exit(0);
        } else if (arg == "--log") {
            o->log = true;
        } else if (OptionKnob(arg, argc, argv, &i, &knob, &missingValue) && !missingValue) {
            o->knobs.push_back(knob);
        } else if (!hasValue) {
            return WrongUsage(arg + " needs a value or is unknown");
        } else if (arg == "--host") {
            o->host = value();
        } else if (arg == "--port") {
            if (!ParsePort(argv[++i], &o->port)) {
                return WrongUsage(std::string("bad port ") + argv[i]);
            }
        } else if (arg == "--busid") {
            o->busid = value();
        } else if (arg == "--state") {
            o->state = value();
        } else if (arg == "--control") {
            o->control = value();
        } else {
            return WrongUsage("unknown option " + arg);
        }
    }
    return true;
}

int Control(int argc, char** argv) {
    if (argc < 3 || argv[2][0] == '-') {
        std::fprintf(stderr, "usage: talvorin-devsim control SOCKET [KNOB...]\n");
        return 2;
    }
    std::vector<std::string> commands(argv + 3, argv + argc);
    if (commands.empty()) {
        char line[devsim::ControlSocket::kMaxLine + 2];
        while (std::fgets(line, sizeof(line), stdin) != nullptr) {
            std::string command(line);
            while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) {
                command.pop_back();
            }
            if (!command.empty()) {
                commands.push_back(std::move(command));
            }
        }
    }
    return devsim::RunControl(argv[2], commands, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "control") == 0) {
        signal(SIGPIPE, SIG_IGN);
        return Control(argc, argv);
    }
    Options options;
    if (!ParseArgs(argc, argv, &options)) {
        return 2;
    }

    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    devsim::Device device(options.state);
    if (const std::string error = device.StateError(); !error.empty()) {
        // Starting empty would overwrite the file at the first change.
        std::fprintf(stderr, "talvorin-devsim: state file: %s\n", error.c_str());
        return 1;
    }
    if (options.log) {
        device.SetTrafficLog(
            [](const std::string& line) { std::fprintf(stderr, "devsim: %s\n", line.c_str()); });
    }
    devsim::UsbipServer server(device, options.host, options.port, options.busid);
    for (const std::string& knob : options.knobs) {
        if (const std::string error = devsim::ApplyKnob(device, &server, knob); !error.empty()) {
            std::fprintf(stderr, "talvorin-devsim: %s\n", error.c_str());
            return 2;
        }
    }
    if (!server.Start()) {
        std::fprintf(stderr, "talvorin-devsim: cannot listen on %s:%u\n", options.host.c_str(),
                     options.port);
        return 1;
    }
    std::unique_ptr<devsim::ControlSocket> control;
    if (!options.control.empty()) {
        control = std::make_unique<devsim::ControlSocket>(
            options.control, [&device, &server](const std::string& line) {
                return devsim::ControlAnswer(device, &server, line);
            });
        std::string error;
        if (!control->Start(&error)) {
            std::fprintf(stderr, "talvorin-devsim: control socket: %s\n", error.c_str());
            return 1;
        }
    }

    std::printf("talvorin-devsim: listening on %s:%u busid %s\n", options.host.c_str(),
                server.Port(), options.busid.c_str());
    std::fflush(stdout);

    int signalNumber = 0;
    while (sigwait(&stopSignals, &signalNumber) != 0) {
    }
    if (control) {
        control->Stop();
    }
    server.Stop();
    return 0;
}

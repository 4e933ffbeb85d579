// talvorin-devsim: the emulated device exported over USB/IP, for demos and end-to-end tests.
// Prints one readiness line once it listens; stops cleanly on SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devsim/control_client.h"
#include "devsim/control_socket.h"
#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "devsim/usb/usbip_server.h"

namespace {

const char kUsage[] =
    "usage: talvorin-devsim [options]\n"
    "       talvorin-devsim control SOCKET [KNOB...]\n"
    "  control            send each KNOB (one argument each, e.g. 'nak 3') to the emulator\n"
    "                     running with --control SOCKET and print its answers; without a\n"
    "                     KNOB, one a line from standard input. Exit 1 if one is not OK\n"
    "  --host ADDR        address to listen on (default 127.0.0.1)\n"
    "  --port N           TCP port (default 3240; 0 picks a free one)\n"
    "  --busid ID         bus id the device is exported as (default 1-1)\n"
    "  --state FILE       keep certificates and URL in FILE across restarts\n"
    "  --log              hex of every transfer to standard error\n"
    "  --control PATH     Unix socket taking knob commands, one per line\n"
    "knobs, also accepted on the control socket as shown in brackets:\n"
    "  --latency MS       [latency MS]     delay every answer\n"
    "  --syn MS           [syn MS]         next answer: SYN every second for MS first\n"
    "  --nak N            [nak N]          answer the next N frames with NAK\n"
    "  --badbcc N         [badbcc N]       corrupt the checksum of the next N responses\n"
    "  --silent           [silent on|off]  take frames, answer nothing\n"
    "  --fail CMD         [fail CMD on|off] answer CMD with the failure bit\n"
    "  --diag TEXT        [diag TEXT]      answer of the diagnostic command 193\n"
    "  --failxfer EP,N    [failxfer EP N]  fail the next N transfers on pipe EP (3 or 0x81)\n"
    "  --stall EP         [stall EP]       stall pipe EP until cleared\n"
    "  --detached         [detach|attach]  refuse imports\n"
    "                     [reset]          port reset\n"
    "                     [keeppass on|off] a port reset leaves the pass-through open\n"
    "                     [keepstale on|off] module output queued before QUITTT still arrives\n"
    "certificate loader knobs, on the control socket:\n"
    "                     [refuseline CMD N]  refuse load command CMD's N-th line from now\n"
    "                     [baddigest CMD on|off] answer check command CMD with a wrong digest\n"
    "                     [urlanswer on TEXT|off] the URL read answers TEXT, not the stored URL\n"
    "                     [detachafter N]  unplug the device when request N+1 arrives\n"
    "WiFi module knobs (also [module KNOB] on the control socket):\n"
    "  --module KNOB      style plain|real, scanformat table|4x, type RN-171|RN-174|RN-XV|RN-131,\n"
    "                     delay MS, chunk N [GAP_MS], lag MS, join ok|fail,\n"
    "                     ftp ok|fail|timeout|badimage|hang|noupdateok, ftpprogress MS,\n"
    "                     reboot ok|noready, silent on|off, networks FILE,\n"
    "                     factory (every module knob, the networks and the saved\n"
    "                     configuration back to the first start)\n"
    "  --networks FILE    networks the module finds: CHANNEL RSSI SECURITY MAC SSID a line\n"
    "The diagnostic and the pass-through fail with --fail 193, --diag FAIL, --fail 213.\n";

struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = 3240;
    std::string busid = "1-1";
    std::string state;
    std::string control;
    bool log = false;
    bool detached = false;
    std::vector<std::string> knobs;
};

bool ParsePort(const char* text, uint16_t* port) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value > 65535) {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

// False, with a message on standard error, when the command line is wrong.
bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&]() { return std::string(argv[++i]); };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--log") {
            o->log = true;
        } else if (arg == "--silent") {
            o->knobs.push_back("silent on");
        } else if (arg == "--detached") {
            o->detached = true;
        } else if (!hasValue) {
            std::fprintf(stderr, "talvorin-devsim: %s needs a value or is unknown\n%s", arg.c_str(),
                         kUsage);
            return false;
        } else if (arg == "--host") {
            o->host = value();
        } else if (arg == "--port") {
            if (!ParsePort(argv[++i], &o->port)) {
                std::fprintf(stderr, "talvorin-devsim: bad port %s\n", argv[i]);
                return false;
            }
        } else if (arg == "--busid") {
            o->busid = value();
        } else if (arg == "--state") {
            o->state = value();
        } else if (arg == "--control") {
            o->control = value();
        } else if (arg == "--latency" || arg == "--syn" || arg == "--nak" || arg == "--badbcc" ||
                   arg == "--diag" || arg == "--stall") {
            o->knobs.push_back(arg.substr(2) + " " + value());
        } else if (arg == "--fail") {
            o->knobs.push_back("fail " + value() + " on");
        } else if (arg == "--failxfer") {
            std::string v = value();
            const std::size_t sep = v.find_first_of(",:");
            if (sep != std::string::npos) {
                v[sep] = ' ';
            }
            o->knobs.push_back("failxfer " + v);
        } else if (arg == "--module") {
            o->knobs.push_back("module " + value());
        } else if (arg == "--networks") {
            o->knobs.push_back("module networks " + value());
        } else {
            std::fprintf(stderr, "talvorin-devsim: unknown option %s\n%s", arg.c_str(), kUsage);
            return false;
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
    if (options.detached) {
        server.Detach();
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
                const std::string error = devsim::ApplyKnob(device, &server, line);
                return error.empty() ? std::string("OK") : "ERR " + error;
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

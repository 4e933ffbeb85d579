// The command lines' CPU per command, user and system time of the child process, against the
// emulator over USB/IP: meshwarden-cli save and status, quillmount-cli status with the device
// and without one, and --help of each. Given the bin folder of another build (the previous
// release's), each figure is measured for both, side by side, with their ratio.
//
// Usage: cli_cpu_bench [runs] [other-bin-folder]   (default 3 runs per command)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/usb/usbip_server.h"

extern char** environ;

namespace {

struct Command {
    const char* name;
    const char* program;  // file name in the bin folder
    std::vector<std::string> args;
    bool device;  // KOBRI_USB names the emulator; else a port where nothing listens
};

// CPU milliseconds (user + system) of one run of `program`, or a negative value.
double CpuMsOfOneRun(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& added) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string e(*entry);
        if (e.rfind("KOBRI_USB", 0) != 0 && e.rfind("XDG_", 0) != 0 &&
            e.rfind("MESHWARDEN_PASSPHRASE=", 0) != 0) {
            environment.push_back(e);
        }
    }
    environment.insert(environment.end(), added.begin(), added.end());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 127) {
        return -1;
    }
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
    std::vector<std::filesystem::path> folders{self};
    if (argc > 2) {
        folders.emplace_back(argv[2]);
    }
    devsim::Device device;
    devsim::UsbipServer server(device, "127.0.0.1", 0);
    if (!server.Start()) {
        std::fprintf(stderr, "cli_cpu_bench: the emulator did not start\n");
        return 1;
    }
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("cli-cpu-bench-" + std::to_string(getpid()));
    const std::vector<Command> commands = {
        {"meshwarden-cli save",
         "meshwarden-cli",
         {"save", "--ssid", "Gosti", "--auth", "WPA2PSK"},
         true},
        {"meshwarden-cli status", "meshwarden-cli", {"status"}, true},
        {"meshwarden-cli --help", "meshwarden-cli", {"--help"}, false},
        {"quillmount-cli status", "quillmount-cli", {"status"}, true},
        {"quillmount-cli status, no device", "quillmount-cli", {"status"}, false},
        {"quillmount-cli --help", "quillmount-cli", {"--help"}, false},
    };
    std::printf("%-34s %12s", "command (CPU ms per run)", "this build");
    if (folders.size() > 1) {
        std::printf(" %12s", "other");
    }
    std::printf("\n");
    for (const Command& command : commands) {
        std::printf("%-34s", command.name);
        double first = 0;
        for (std::size_t f = 0; f < folders.size(); ++f) {
            std::filesystem::remove_all(home);
            const std::vector<std::string> added = {
                command.device
                    ? "KOBRI_USB=usbip://127.0.0.1:" + std::to_string(server.Port()) + "/1-1"
                    : "KOBRI_USB=usbip://127.0.0.1:1/1-1",
                "XDG_CONFIG_HOME=" + (home / "config").string(),
                "XDG_DATA_HOME=" + (home / "data").string(), "MESHWARDEN_PASSPHRASE=tajna-2024"};
            double total = 0;
            int measured = 0;
            for (int i = 0; i < runs; ++i) {
                const double ms =
                    CpuMsOfOneRun((folders[f] / command.program).string(), command.args, added);
                if (ms >= 0) {
                    total += ms;
                    ++measured;
                }
            }
            const double mean = measured > 0 ? total / measured : -1;
            if (f == 0) {
                first = mean;
            }
            std::printf(" %12.1f", mean);
            if (f == 1 && mean > 0 && first > 0) {
                std::printf("  ratio %.2f", first / mean);
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(home);
    server.Stop();
    return 0;
}

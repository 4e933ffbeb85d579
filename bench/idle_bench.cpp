// What a loaded libkobri.so costs while nothing happens, in processor time per 10 s against the
// 5 ms target. Over usbip it goes through the situations a technician's computer meets: the
// device attached after a good exchange, unplugged after a good exchange, unplugged during an
// exchange, nothing listening at the target, and an address no route leads to. The emulator
// runs in a child process, so every thread of this process but the main one is the library's.
//
// Usage: idle_bench usbip [seconds]
//        idle_bench watch [seconds]                     (the certificate loader's connection
//                                                        watch on top, attached and away)
//        umockdev-wrapper idle_bench libusb [seconds]   (attached only; the device behind
//                                                        umockdev, in this process)

#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim/knobs.h"
#include "devsim/usb/umockdev/umockdev_usb.h"
#include "devsim/usb/usbip_server.h"
#include "kobri/ikobri.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTargetMsPer10s = 5.0;
// TEST-NET-1: reserved for documentation, routed nowhere.
constexpr const char* kUnroutable = "192.0.2.1";

double CpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Processor time of each live thread of this process in ms (the scheduler's own account, finer
// than the 10 ms clock ticks of /proc/.../stat), by thread id.
std::map<int, double> ThreadTimes() {
    std::map<int, double> times;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return times;
    }
    while (dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) {
            continue;
        }
        std::ifstream schedstat("/proc/self/task/" + std::string(entry->d_name) + "/schedstat");
        long long ns = 0;
        schedstat >> ns;
        times[tid] = static_cast<double>(ns) / 1e6;
    }
    closedir(dir);
    return times;
}

bool WaitConnected(iKOBRI* link, bool connected, int seconds = 10) {
    const auto start = Clock::now();
    while (link->IsConnected() != connected) {
        if (Clock::now() - start > std::chrono::seconds(seconds)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The emulator in a child process, steered with the emulator's knob commands over a pipe
// ("pending MS" waits for an IN transfer of the import, "stop" ends it).
class EmulatorProcess {
  public:
    bool Start() {
        int down[2];
        int up[2];
        if (pipe(down) != 0 || pipe(up) != 0) {
            return false;
        }
        m_pid = fork();
        if (m_pid < 0) {
            return false;
        }
        if (m_pid == 0) {
            close(down[1]);
            close(up[0]);
            Serve(down[0], up[1]);
        }
        close(down[0]);
        close(up[1]);
        m_to = down[1];
        m_from = up[0];
        m_port = std::atoi(ReadLine(m_from).c_str());
        return m_port > 0;
    }
    ~EmulatorProcess() {
        if (m_pid > 0) {
            Command("stop");
            waitpid(m_pid, nullptr, 0);
        }
    }
    int Port() const { return m_port; }
    // The emulator's answer: empty when the command was taken.
    std::string Command(const std::string& line) {
        const std::string out = line + "\n";
        if (write(m_to, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
            return "emulator gone";
        }
        return ReadLine(m_from);
    }

  private:
    static std::string ReadLine(int fd) {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        return line;
    }
    static void Reply(int fd, const std::string& text) {
        const std::string out = text + "\n";
        if (write(fd, out.data(), out.size()) < 0) {
            _exit(1);
        }
    }
    [[noreturn]] static void Serve(int in, int out) {
        devsim::Device device;
        devsim::UsbipServer server(device, "127.0.0.1", 0);
        Reply(out, server.Start() ? std::to_string(server.Port()) : "0");
        for (;;) {
            const std::string line = ReadLine(in);
            if (line.empty() || line == "stop") {
                break;
            }
            if (line.rfind("pending ", 0) == 0) {
                const bool pending =
                    server.WaitForPendingIn(static_cast<uint32_t>(std::atoi(line.c_str() + 8)));
                Reply(out, pending ? "" : "no IN transfer waits");
                continue;
            }
            Reply(out, devsim::ApplyKnob(device, &server, line));
        }
        server.Stop();
        _exit(0);
    }

    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
    int m_port = 0;
};

struct Situation {
    const char* name;
    std::string target;  // KOBRI_USB
    // Brings the loaded library into the situation; false with a reason when it could not.
    std::function<bool(iKOBRI*, std::string&)> prepare;
};

bool GoodExchange(iKOBRI* link, std::string& why) {
    if (!WaitConnected(link, true)) {
        why = "the device did not attach";
        return false;
    }
    if (link->SendCommand(193, "") != 0) {
        why = "the exchange failed";
        return false;
    }
    return true;
}

// Loads the library, prepares the situation, lets it settle and measures; unloads.
void Measure(const Situation& s, int seconds) {
    setenv("KOBRI_USB", s.target.c_str(), 1);
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr
                     ? reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(library, KOBRI_ENTRY_NAME))
                     : nullptr;
    iKOBRI* link = entry != nullptr ? entry() : nullptr;
    std::string why = library == nullptr ? dlerror() : "";
    if (link == nullptr || !s.prepare(link, why)) {
        std::printf("  %-36s not measured: %s\n", s.name, why.c_str());
        if (library != nullptr) {
            dlclose(library);
        }
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const auto threadsBefore = ThreadTimes();
    const double processBefore = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double mainBefore = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // The two clocks are read a moment apart: an idle library can come out a hair below zero.
    const double library_ms = std::max(0.0, (CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                                                (CpuMs(CLOCK_THREAD_CPUTIME_ID) - mainBefore));
    const auto threadsAfter = ThreadTimes();

    const double per10 = library_ms * 10.0 / seconds;
    std::printf("  %-36s %8.3f ms per 10 s  %s\n", s.name, per10,
                per10 <= kTargetMsPer10s ? "ok" : "OVER the 5 ms target");
    const int self = static_cast<int>(gettid());
    for (const auto& [tid, ms] : threadsAfter) {
        if (tid == self) {
            continue;
        }
        const auto b = threadsBefore.find(tid);
        const double used = ms - (b != threadsBefore.end() ? b->second : 0.0);
        std::printf("      thread %-7d %8.3f ms%s\n", tid, used * 10.0 / seconds,
                    b == threadsBefore.end() ? " (started during the measurement)" : "");
    }
    dlclose(library);
}

int RunUsbip(int seconds) {
    EmulatorProcess emulator;
    if (!emulator.Start()) {
        std::fprintf(stderr, "cannot start the emulator\n");
        return 1;
    }
    const std::string device = "usbip://127.0.0.1:" + std::to_string(emulator.Port()) + "/1-1";
    // A bound socket that does not listen: connections to its port are refused, and no other
    // program can take the port meanwhile.
    const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (closed < 0 || bind(closed, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "cannot reserve a port\n");
        return 1;
    }
    const std::string nothing =
        "usbip://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/1-1";

    const Situation situations[] = {
        {"attached, after a good exchange", device, GoodExchange},
        {"unplugged after a good exchange", device,
         [&](iKOBRI* link, std::string& why) {
             if (!GoodExchange(link, why)) {
                 return false;
             }
             why = emulator.Command("detach");
             if (why.empty() && !WaitConnected(link, false)) {
                 why = "the driver did not see the detach";
             }
             return why.empty();
         }},
        {"unplugged during an exchange", device,
         [&](iKOBRI* link, std::string& why) {
             if (!GoodExchange(link, why)) {
                 return false;
             }
             why = emulator.Command("latency 1500");
             auto result =
                 std::async(std::launch::async, [&] { return link->SendCommand(193, ""); });
             const std::string pending = emulator.Command("pending 5000");
             const auto start = Clock::now();
             const std::string detach = emulator.Command("detach");
             const int32_t got = result.get();
             const long ms = static_cast<long>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                     .count());
             std::printf("  (the exchange ended %ld ms after the unplug with %d)\n", ms, got);
             why = why.empty() ? pending : why;
             why = why.empty() ? detach : why;
             return why.empty();
         }},
        {"nothing listening", nothing, [](iKOBRI*, std::string&) { return true; }},
        {"an unroutable address", std::string("usbip://") + kUnroutable + ":3240/1-1",
         [](iKOBRI*, std::string&) { return true; }},
    };
    std::printf(
        "idle %d s per situation over usbip, the library's processor time (target <= "
        "%.0f ms per 10 s):\n",
        seconds, kTargetMsPer10s);
    for (const Situation& s : situations) {
        Measure(s, seconds);
        emulator.Command("latency 0");
        emulator.Command("attach");
    }
    close(closed);
    return 0;
}

// The loader dialog's connection watch as it runs now: a thread that waits in the driver for a
// change, and a look every 5 s on the GUI thread to catch one a Save held back; and as it ran
// before, a new thread each second.
constexpr int kCatchUpMs = 5000;
constexpr double kWatchGoalAttached = 0.3;
constexpr double kWatchGoalAway = 1.5;

double WatchedMsPer10s(void* library, iKOBRI* link, int seconds, bool threadPerTick) {
    const auto wait =
        reinterpret_cast<PFN_IKOBRI_WAIT_CONNECTION>(dlsym(library, KOBRI_WAIT_CONNECTION_NAME));
    const auto wake =
        reinterpret_cast<PFN_IKOBRI_WAKE_WAITERS>(dlsym(library, KOBRI_WAKE_WAITERS_NAME));
    std::atomic<bool> stop{false};
    std::thread waiter;
    if (!threadPerTick) {
        // Started once with the dialog, so its start is not part of the idle time.
        waiter = std::thread([&] {
            bool seen = link->IsConnected();
            while (!stop) {
                seen = wait(seen ? 1 : 0, 60000) != 0;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double before = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    bool shown = link->IsConnected();
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(threadPerTick ? 1000 : kCatchUpMs));
        if (threadPerTick) {
            std::thread([&] { shown = link->IsConnected(); }).join();
        } else {
            shown = link->IsConnected();
        }
    }
    const double used = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - before;
    stop = true;
    if (waiter.joinable()) {
        wake();
        waiter.join();
    }
    return used * 10.0 / seconds;
}

// After the emulator takes imports again: when the driver has the device (its own retry pace
// over usbip), and how much later the waiting watcher hears of it (the watch's own delay).
struct PlugTimes {
    long driverMs = -1;
    long watchDelayMs = -1;
};

PlugTimes SeenAfterPlug(EmulatorProcess& emulator, void* library, iKOBRI* link) {
    const auto wait =
        reinterpret_cast<PFN_IKOBRI_WAIT_CONNECTION>(dlsym(library, KOBRI_WAIT_CONNECTION_NAME));
    const auto ms = [](Clock::time_point from, Clock::time_point to) {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
    };
    Clock::time_point heard{};
    std::thread watcher([&] {
        if (wait(0, 10000) != 0) {
            heard = Clock::now();
        }
    });
    const auto start = Clock::now();
    emulator.Command("attach");
    PlugTimes times;
    while (!link->IsConnected() && Clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto taken = Clock::now();
    watcher.join();
    if (link->IsConnected() && heard != Clock::time_point{}) {
        times.driverMs = ms(start, taken);
        times.watchDelayMs = std::max(0L, ms(taken, heard));
    }
    return times;
}

int RunWatch(int seconds) {
    EmulatorProcess emulator;
    if (!emulator.Start()) {
        std::fprintf(stderr, "cannot start the emulator\n");
        return 1;
    }
    setenv("KOBRI_USB", ("usbip://127.0.0.1:" + std::to_string(emulator.Port()) + "/1-1").c_str(),
           1);
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr
                     ? reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(library, KOBRI_ENTRY_NAME))
                     : nullptr;
    iKOBRI* link = entry != nullptr ? entry() : nullptr;
    std::string why;
    if (link == nullptr || !GoodExchange(link, why)) {
        std::fprintf(stderr, "link driver not ready: %s\n", library ? why.c_str() : dlerror());
        return 1;
    }
    std::printf(
        "the loader's connection watch over usbip, library and watch together, %d s each "
        "(the process's processor time):\n",
        seconds);
    for (const bool away : {false, true}) {
        if (away) {
            emulator.Command("detach");
            WaitConnected(link, false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double now = WatchedMsPer10s(library, link, seconds, false);
        const double before = WatchedMsPer10s(library, link, seconds, true);
        const double goal = away ? kWatchGoalAway : kWatchGoalAttached;
        std::printf("  %-9s %8.3f ms per 10 s (a thread per tick: %.3f)  %s %.1f ms goal\n",
                    away ? "away" : "attached", now, before,
                    now <= goal ? "within the" : "OVER the", goal);
    }
    const PlugTimes plug = SeenAfterPlug(emulator, library, link);
    std::printf(
        "  a device plugged in: the driver has it after %ld ms (its retry pace), the watch "
        "%ld ms after that  %s\n",
        plug.driverMs, plug.watchDelayMs,
        plug.watchDelayMs >= 0 && plug.watchDelayMs <= 1000 ? "within the 1 s goal"
                                                            : "OVER the 1 s goal");
    dlclose(library);
    return 0;
}

int RunLibusb(int seconds) {
    devsim::Device device;
    devsim::UmockdevBus bus;
    devsim::UmockdevUsbDevice usb(bus, device);
    if (!bus.Ok() || !usb.Plug()) {
        std::fprintf(stderr, "umockdev not available: run under umockdev-wrapper\n");
        return 1;
    }
    unsetenv("KOBRI_USB");
    // The emulator lives in this process here: the library's threads are those born after it
    // was loaded.
    const auto before = ThreadTimes();
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr
                     ? reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(library, KOBRI_ENTRY_NAME))
                     : nullptr;
    iKOBRI* link = entry != nullptr ? entry() : nullptr;
    std::string why;
    if (link == nullptr || !GoodExchange(link, why)) {
        std::fprintf(stderr, "link driver not ready: %s\n", library ? why.c_str() : dlerror());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = ThreadTimes();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto end = ThreadTimes();
    double library_ms = 0;
    for (const auto& [tid, ms] : end) {
        const auto s = start.find(tid);
        if (before.find(tid) == before.end()) {
            library_ms += ms - (s != start.end() ? s->second : 0.0);
        }
    }
    const double per10 = library_ms * 10.0 / seconds;
    std::printf("idle %d s over libusb, attached after a good exchange: %.3f ms per 10 s  %s\n",
                seconds, per10, per10 <= kTargetMsPer10s ? "ok" : "OVER the 5 ms target");
    dlclose(library);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string backend = argc > 1 ? argv[1] : "";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if ((backend != "usbip" && backend != "libusb" && backend != "watch") || seconds <= 0) {
        std::fprintf(stderr, "usage: %s usbip|watch|libusb [seconds>0]\n", argv[0]);
        return 2;
    }
    if (backend == "watch") {
        return RunWatch(seconds);
    }
    return backend == "usbip" ? RunUsbip(seconds) : RunLibusb(seconds);
}

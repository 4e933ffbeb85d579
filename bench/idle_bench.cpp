// What a loaded libkobri.so costs while nothing happens: the library with a device attached,
// idle for a while, over one USB backend. Prints the process's processor time per 10 s and the
// threads that used it (the emulator runs in this process too, and is shown apart).
//
// Usage: idle_bench usbip [seconds]
//        umockdev-wrapper idle_bench libusb [seconds]   (the device behind umockdev)

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "devsim/umockdev/umockdev_usb.h"
#include "devsim/usbip_server.h"
#include "kobri/ikobri.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of each thread of this process in nanoseconds (the scheduler's own account,
// finer than the 10 ms clock ticks of /proc/.../stat), by thread id.
struct ThreadTime {
    std::string name;
    long long ns = 0;
};

std::map<int, ThreadTime> ThreadTimes() {
    std::map<int, ThreadTime> times;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return times;
    }
    while (dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) {
            continue;
        }
        const std::string base = "/proc/self/task/" + std::string(entry->d_name);
        std::ifstream schedstat(base + "/schedstat");
        long long ns = 0;
        schedstat >> ns;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        times[tid] = {name, ns};
    }
    closedir(dir);
    return times;
}

bool WaitConnected(iKOBRI* link) {
    const auto start = Clock::now();
    while (!link->IsConnected()) {
        if (Clock::now() - start > std::chrono::seconds(10)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string backend = argc > 1 ? argv[1] : "";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if ((backend != "usbip" && backend != "libusb") || seconds <= 0) {
        std::fprintf(stderr, "usage: %s usbip|libusb [seconds>0]\n", argv[0]);
        return 2;
    }
    devsim::Device device;
    std::unique_ptr<devsim::UsbipServer> server;
    std::unique_ptr<devsim::UmockdevBus> bus;
    std::unique_ptr<devsim::UmockdevUsbDevice> usb;
    if (backend == "usbip") {
        server = std::make_unique<devsim::UsbipServer>(device, "127.0.0.1", 0);
        if (!server->Start()) {
            std::fprintf(stderr, "cannot start the emulator\n");
            return 1;
        }
        setenv("KOBRI_USB",
               ("usbip://127.0.0.1:" + std::to_string(server->Port()) + "/1-1").c_str(), 1);
    } else {
        bus = std::make_unique<devsim::UmockdevBus>();
        usb = std::make_unique<devsim::UmockdevUsbDevice>(*bus, device);
        if (!bus->Ok() || !usb->Plug()) {
            std::fprintf(stderr, "umockdev not available: run under umockdev-wrapper\n");
            return 1;
        }
        unsetenv("KOBRI_USB");
    }
    const auto before = ThreadTimes();
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr
                     ? reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(library, KOBRI_ENTRY_NAME))
                     : nullptr;
    iKOBRI* link = entry != nullptr ? entry() : nullptr;
    if (link == nullptr || !WaitConnected(link)) {
        std::fprintf(stderr, "link driver not ready: %s\n", library ? "no device" : dlerror());
        return 1;
    }
    // Warm up: one exchange, so that everything an exchange starts has started and settled.
    if (link->SendCommand(193, "") != 0) {
        std::fprintf(stderr, "the warm-up exchange failed\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const auto start = ThreadTimes();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto end = ThreadTimes();

    double library_ms = 0;
    double other_ms = 0;
    std::printf("idle %d s over %s, processor time per thread:\n", seconds, backend.c_str());
    for (const auto& [tid, t] : end) {
        const auto s = start.find(tid);
        const double ms = static_cast<double>(t.ns - (s != start.end() ? s->second.ns : 0)) / 1e6;
        // Threads that did not exist before the library was loaded are the library's.
        const bool ours = before.find(tid) == before.end();
        (ours ? library_ms : other_ms) += ms;
        std::printf("  %-16s %-8s %8.3f ms\n", t.name.c_str(), ours ? "library" : "emulator", ms);
    }
    const double per10 = 10.0 / seconds;
    std::printf("library threads: %.3f ms per 10 s (target <= 5 ms)\n", library_ms * per10);
    std::printf("emulator and test threads: %.3f ms per 10 s\n", other_ms * per10);
    dlclose(library);
    if (server) {
        server->Stop();
    }
    return 0;
}

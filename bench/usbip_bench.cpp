// The whole path: libkobri.so -> usbip backend -> loopback -> the emulator, answering at once.
// Prints each figure against the protocol's own floor (the engine's pause after every request).
//
// Usage: usbip_bench [exchanges]

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "devsim/usb/usbip_server.h"
#include "kobri/ikobri.h"
#include "kobri/link_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock, so a change of the system time cannot distort a figure; fractions of a millisecond
// are kept.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool WaitConnected(iKOBRI* link) {
    const auto start = Clock::now();
    while (!link->IsConnected()) {
        // The 10 s limit is tested only after a failed check, so a link that is already up returns
        // without sleeping.
        if (MsSince(start) > 10000) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 20;
    // atoi gives 0 for text that is not a number, so "abc" ends here too. The division by
    // exchanges below relies on a positive count.
    if (exchanges <= 0) {
        std::fprintf(stderr, "usage: %s [exchanges>0]\n", argv[0]);
        return 2;
    }
    devsim::Device device;
    // Port 0 lets the system pick a free port, so the number is known only after Start, when
    // Port() goes into the URL.
    devsim::UsbipServer server(device, "127.0.0.1", 0);
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the emulator\n");
        return 1;
    }
    setenv("KOBRI_USB", ("usbip://127.0.0.1:" + std::to_string(server.Port()) + "/1-1").c_str(), 1);
    // The variable is set before this, so it is in place for whatever code loading or entry()
    // runs. RTLD_NOW makes an unresolved symbol fail here, as a null handle, and not at a later
    // call.
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr
                     ? reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(library, KOBRI_ENTRY_NAME))
                     : nullptr;
    iKOBRI* link = entry != nullptr ? entry() : nullptr;
    if (link == nullptr || !WaitConnected(link)) {
        std::fprintf(stderr, "link driver not ready: %s\n", library ? "no device" : dlerror());
        return 1;
    }

    // Warm up: the first exchanges pay for connections and caches that later ones do not.
    int failures = 0;
    for (int i = 0; i < 3; ++i) {
        failures += link->SendCommand(193, "") != 0;
    }
    const double floor = kobri::kAfterWriteSleepMs;
    auto start = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
        failures += link->SendCommand(193, "") != 0;
    }
    const double perExchange = MsSince(start) / exchanges;
    std::printf("exchange (193) through usbip: %.2f ms = %.4f x the %.0f ms floor\n", perExchange,
                perExchange / floor, floor);

    // A certificate store sequence is about 80 requests of up to 151 characters.
    const std::string line = "12345678901,1234," + std::string(128, 'Q');
    // One open (236), 78 lines (232) and one close (237) make the 80 requests. Each line has 11 +
    // 1 + 4 + 1 + 128 = 145 characters, its text being exactly kMaxLineLength long.
    start = Clock::now();
    failures += link->SendCommand(236, "") != 0;
    for (int i = 0; i < 78; ++i) {
        failures += link->SendCommand(232, line.c_str()) != 0;
    }
    failures += link->SendCommand(237, "") != 0;
    const double sequence = MsSince(start);
    std::printf("80 requests in a row: %.0f ms = %.4f x the %.0f ms floor\n", sequence,
                sequence / (80 * floor), 80 * floor);

    failures += link->SendCommand(213, "") != 0;
    uint8_t buffer[132];
    // Reads until the reply ends with `end`; false when the module falls silent first.
    const auto exchange = [&](const std::string& text, const std::string& end) {
        std::string reply;
        link->WriteRaw(reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<int32_t>(text.size()));
        // The size test must come first: with "CM" read and "CMD\r\n" wanted, 2 - 5 would wrap
        // round as unsigned and compare would throw. A reply may arrive in several pieces, so the
        // whole text is tested again after each read.
        while (reply.size() < end.size() ||
               reply.compare(reply.size() - end.size(), end.size(), end) != 0) {
            const int32_t n = link->ReadRaw(buffer, sizeof(buffer));
            if (n == 0) {
                return false;
            }
            reply.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        }
        return true;
    };
    failures += !exchange("$$$", "CMD\r\n");
    const int rounds = 20;
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        failures += !exchange("ver\r", ">");
    }
    std::printf("raw \"ver\" round trip to the module: %.3f ms (WriteRaw's own pause is 1 ms)\n",
                MsSince(start) / rounds);
    // An array of characters, not a string literal, so that sizeof gives 6 and no NUL follows the
    // closing sequence.
    const uint8_t quit[] = {'Q', 'U', 'I', 'T', 'T', 'T'};
    link->WriteRaw(quit, sizeof(quit));
    std::printf("failures: %d\n", failures);
    // link must not be used after this, as its code may be unmapped. The emulator is stopped last,
    // so it is still there while the library unloads.
    dlclose(library);
    server.Stop();
    return failures == 0 ? 0 : 1;
}

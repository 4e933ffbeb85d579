// The WiFi module channel against the emulated module at zero delay, through libkobri.so over
// USB/IP, as ratios to the protocol's floor: the mandated sleeps, one 100 ms empty read after an
// end token, and the whole budget of a read without one.
// Usage: module_bench [set-exchanges]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meshwarden/wifi/wifi_operations.h"
#include "tests/integration/module_testbed.h"
#include "tests/meshwarden/recording_wifi_ui.h"
#include "tests/support/open_kept.h"

namespace {

using Clock = std::chrono::steady_clock;
using meshwarden::ModuleChannel;

constexpr double kEmptyReadMs = 100.0;
constexpr double kSleepMs = 10.0;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// OpenDirectMode on a fresh module: the probe's 12 empty reads, the sleeps after 193 and 213,
// the drain's 20, "$$$" ended by "CMD", the empty line's 20, and the version query's 40 (no tag
// is known yet, and the empty line's prompt alone carries none after the first character).
constexpr double kOpenFloorMs = (kSleepMs + 12 * kEmptyReadMs) + kSleepMs + kSleepMs +
                                20 * kEmptyReadMs + (kSleepMs + kEmptyReadMs) +
                                (kSleepMs + 20 * kEmptyReadMs) + (kSleepMs + 40 * kEmptyReadMs);
constexpr double kSetFloorMs = kSleepMs + kEmptyReadMs;
// Scan: leaving the open direct mode, a fresh opening and one scan read ended by "END:".
constexpr double kScanFloorMs = kOpenFloorMs + kSetFloorMs;
// Save and Test on the open direct mode: five exchanges each, every one ended by the prompt.
// In the real firmware's style scan, join and ping output follows the prompt after the module's
// own time (the `lag` knob, kept at 300 ms: with none it would run into the prompt and no read
// would end with the tag). The scan read then waits that lag for "END:", and the join's first
// read stops at the prompt without "DHCP", so the second read runs its budget of 60.
constexpr double kLagMs = 300.0;
constexpr double kSaveFloorMs = 5 * kSetFloorMs;
constexpr double kTestFloorPlainMs = 5 * kSetFloorMs;
constexpr double kTestFloorRealMs = 5 * kSetFloorMs + 60 * kEmptyReadMs;

}  // namespace

int main(int argc, char** argv) {
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 10;
    module_test::ModuleTestbed bed;
    std::string error;
    if (!bed.Start(&error)) {
        std::fprintf(stderr, "module_bench: %s\n", error.c_str());
        return 1;
    }
    int failures = 0;
    for (const char* style : {"plain", "real"}) {
        bed.Reset();
        bed.Device().ModuleKnob(std::string("style ") + style);
        ModuleChannel channel(bed.Link());
        std::optional<meshwarden::WifiMessage> message;
        auto start = Clock::now();
        failures += !test_support::OpenKept(channel, message);
        const double openMs = MsSince(start);

        std::string reply;
        start = Clock::now();
        for (int i = 0; i < exchanges; ++i) {
            failures += !channel.SendModuleCommand("set ip dhcp 1\r", &reply, 40,
                                                   channel.Link().m_module.ModuleVersion()) ||
                        reply.find("AOK") == std::string::npos;
        }
        const double setMs = MsSince(start) / exchanges;

        // Without the white-space rule the real firmware's reply never ends with the tag, and
        // "CMD" never ends the "$$$" read: each such read runs its whole budget.
        start = Clock::now();
        channel.SendModuleCommand("set ip dhcp 1\r", &reply, 40, {});
        const double setBudgetMs = MsSince(start);

        std::printf("%s style: OpenDirectMode %.0f ms, floor %.0f ms, ratio %.3f\n", style, openMs,
                    kOpenFloorMs, openMs / kOpenFloorMs);
        std::printf("%s style: set exchange %.1f ms, floor %.0f ms, ratio %.3f\n", style, setMs,
                    kSetFloorMs, setMs / kSetFloorMs);
        std::printf("%s style: a set read on its budget alone %.0f ms (%.1f x the floor)\n", style,
                    setBudgetMs, setBudgetMs / kSetFloorMs);
        bed.Link().DirectMode().Close();

        // The dialog's operations, the module answering at once.
        bed.Reset();
        bed.Device().ModuleKnob(std::string("style ") + style);
        testing_ui::RecordingWifiUi ui;
        meshwarden::WifiOperations ops(bed.Link(), ui);
        start = Clock::now();
        ops.OnScan();
        const double scanMs = MsSince(start);
        ui.text[meshwarden::kIdSsid] = u"Kavana Kod Mosta";
        ui.text[meshwarden::kIdPhrase] = u"tajna";
        ui.text[meshwarden::kIdAuthMode] = u"Auth. Mode:   MIXED";
        start = Clock::now();
        failures += !ops.OnSave(ui.Network());
        const double saveMs = MsSince(start);
        start = Clock::now();
        failures += !ops.OnTestWiFi(ui.Network());
        const double testMs = MsSince(start);
        failures += ui.list.size() != 5 || !ui.errors.empty();
        const bool real = std::string(style) == "real";
        const double testFloor = real ? kTestFloorRealMs : kTestFloorPlainMs;
        const double scanFloor = kScanFloorMs + (real ? kLagMs : 0.0);
        std::printf("%s style: Scan %.0f ms, floor %.0f ms, ratio %.3f\n", style, scanMs, scanFloor,
                    scanMs / scanFloor);
        std::printf("%s style: Save %.0f ms, floor %.0f ms, ratio %.3f\n", style, saveMs,
                    kSaveFloorMs, saveMs / kSaveFloorMs);
        std::printf("%s style: Test %.0f ms, floor %.0f ms, ratio %.3f\n", style, testMs, testFloor,
                    testMs / testFloor);
        bed.Link().DirectMode().Close();
    }
    std::printf("failures: %d\n", failures);
    return failures == 0 ? 0 : 1;
}

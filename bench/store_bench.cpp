// The certificate loader's store sequence (2048-bit client certificate, key and root) through
// libobx_interface.so, libkobri.so and the emulator at zero latency, against its protocol floor:
// every framed request costs at least the link's 50 ms. Prints the ratio; never fails on timing.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "devsim/device/device.h"
#include "devsim/usb/usbip_server.h"
#include "quillmount/certificates/certificate_reader.h"
#include "quillmount/certificates/crypto_init.h"
#include "quillmount/store/loader_logic.h"
#include "shell/text/encoding.h"

namespace {

// Runs the emulator inside this process, points the link library at its port through KOBRI_USB,
// and reads the certificates once before the timed runs. Each run calls StoreIntoDevice and takes
// the growth of the emulator's command log as its number of requests, from which the floor
// follows. QuietUi stands in for the screen throughout and turns any error box into a failed run.
constexpr double kFloorPerRequestMs = 50.0;

// A screen that shows nothing: any box is a failure of the run.
class QuietUi : public quillmount::StoreUi {
  public:
    bool IsEnabled(int) override { return true; }
    void SetEnabled(int, bool) override {}
    // Texts are kept by control id so that GetText can return them; an id never set reads as
    // empty.
    void SetText(int id, std::u16string_view text) override { fields[id] = std::u16string(text); }
    void CloseProgress() override {}
    // Goes through ShowErrorText, so both kinds of error box set the failed flag.
    void ShowError(const shell::MessagePair& m) override { ShowErrorText(shell::PickText(m)); }
    std::u16string GetText(int id) override { return fields[id]; }
    bool IsChecked(int) override { return false; }
    void SetChecked(int, bool) override {}
    void SetFocus(int) override {}
    void ShowErrorText(std::u16string_view text) override {
        std::fprintf(stderr, "box: %s\n", shell::WideToMbyte(text).c_str());
        failed = true;
    }
    // Agrees to every question without setting failed, so a prompt neither blocks the run nor
    // counts as an error.
    bool AskOkCancel(const shell::MessagePair&, const shell::MessagePair&) override { return true; }
    void ReopenProgress() override {}
    // Returns the caller's default, so settings saved on this computer cannot change the result.
    int GetProfileInt(const char*, int value) override { return value; }
    void WriteProfileInt(const char*, int) override {}

    std::map<int, std::u16string> fields;
    // Never reset: one box, even while the certificates are read, fails the next check in the run
    // loop.
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    devsim::Device device;
    devsim::UsbipServer server(device, "127.0.0.1", 0);
    if (!server.Start()) {
        std::fprintf(stderr, "store_bench: the emulator did not start\n");
        return 1;
    }
    const std::string target = "usbip://127.0.0.1:" + std::to_string(server.Port()) + "/1-1";
    setenv("KOBRI_USB", target.c_str(), 1);
    quillmount::InitCrypto();
    QuietUi ui;
    quillmount::DeviceLink link;
    link.LoadObxLibrary(OBX_INTERFACE_LIBRARY);
    quillmount::LoaderLogic logic(link, ui);
    if (!link.WaitForDevice(ui)) {
        std::fprintf(stderr, "store_bench: no device\n");
        return 1;
    }
    std::string client, key, root;
    if (!quillmount::ReadClientCertificate(FIXTURES "/client/rsa-3des.p12", u"Secret-2024", &client,
                                           &key, ui) ||
        !quillmount::ReadRootCertificate(FIXTURES "/root/root.cer", root, ui)) {
        return 1;
    }
    std::printf("store sequence, client certificate + key + root, zero device latency\n");
    for (int run = 0; run < runs; ++run) {
        // A new OIB each run, so no "already loaded" question comes between the requests.
        const std::string oib = std::to_string(20000000000LL + run);
        std::string url = "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest";
        std::u16string errorText, checkText;
        const std::size_t before = device.Commands().size();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = logic.StoreIntoDevice(oib, {client, key, root}, url, errorText, checkText);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const std::size_t requests = device.Commands().size() - before;
        if (!ok || ui.failed) {
            std::fprintf(stderr, "store_bench: the store failed\n");
            return 1;
        }
        std::printf("run %d: %zu requests, %.1f ms, floor %.1f ms, ratio %.4f\n", run + 1, requests,
                    ms, double(requests) * kFloorPerRequestMs,
                    ms / (double(requests) * kFloorPerRequestMs));
    }
    quillmount::WipeText(key);
    server.Stop();
    return 0;
}

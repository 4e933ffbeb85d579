#pragma once
// The emulated device with its WiFi module, exported over USB/IP, and the real libkobri.so
// loaded as Meshwarden loads it: the peer of the configurator's end-to-end tests and benchmarks.
// One per process (the library's object is a static of the library).

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "devsim/usb/usbip_server.h"
#include "meshwarden/module/link_channel.h"
#include "meshwarden/module/module_channel.h"

namespace module_test {

class ModuleTestbed {
  public:
    ~ModuleTestbed() { Stop(); }

    // Starts the server, loads the library and waits until it sees the device.
    bool Start(std::string* error) {
        m_device.SetTrafficLog([this](const std::string& line) {
            std::lock_guard lock(m_logMu);
            m_log.push_back(line);
        });
        if (!m_server.Start()) {
            *error = "server did not start";
            return false;
        }
        const std::string url = "usbip://127.0.0.1:" + std::to_string(m_server.Port()) + "/1-1";
        setenv("KOBRI_USB", url.c_str(), 1);
        m_library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr) {
            *error = dlerror();
            return false;
        }
        const auto entry = reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(m_library, KOBRI_ENTRY_NAME));
        m_link.m_pLink = entry != nullptr ? entry() : nullptr;
        if (m_link.m_pLink == nullptr) {
            *error = "no _ikobri_entry";
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_link.m_pLink->IsConnected() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!m_link.m_pLink->IsConnected()) {
            *error = "device not seen";
            return false;
        }
        return true;
    }

    void Stop() {
        if (m_library != nullptr) {
            dlclose(m_library);
            m_library = nullptr;
        }
        m_server.Stop();
    }

    // Back to a powered-on device and a factory-fresh module with default knobs, pass-through
    // closed; the configurator's state forgotten.
    void Reset() {
        for (uint8_t cmd : {uint8_t(193), uint8_t(213)}) {
            m_device.FailCommand(cmd, false);
        }
        m_device.SetDiagnosticText("PASS");
        m_device.SetKeepStaleModuleOutput(false);
        m_device.NakNextFrames(0);
        // Knobs and what an earlier case saved in the module: a case must not see either.
        m_device.ModuleKnob("factory");
        m_device.PortReset();
        m_link.m_module.m_bDirectMode = false;
        m_link.m_module.SetModuleVersion({});
        m_link.m_module.m_bKnownModule = false;
        ClearLog();
    }

    devsim::Device& Device() { return m_device; }
    // One emulator knob, "detach" and "attach" included; empty on success.
    std::string Knob(const std::string& line) {
        return devsim::ApplyKnob(m_device, &m_server, line);
    }
    // Waits (up to 10 s) until the driver reports the device present or absent.
    bool WaitConnected(bool connected) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_link.m_pLink->IsConnected() != connected) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    meshwarden::LinkChannel& Link() { return m_link; }

    std::vector<std::string> Log() {
        std::lock_guard lock(m_logMu);
        return m_log;
    }
    void ClearLog() {
        std::lock_guard lock(m_logMu);
        m_log.clear();
    }
    // Lines of the traffic log that contain `text`.
    int CountInLog(const std::string& text) {
        const std::vector<std::string> log = Log();
        return int(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    // What the module was sent, in order, escaped as in the log ("ver\\r"): one entry per
    // command line and one for "$$$". The driver writes in 32-byte chunks, so a long line
    // arrives in several pieces, which are joined here.
    std::vector<std::string> ModuleInput() {
        std::vector<std::string> input;
        bool open = false;
        for (const std::string& line : Log()) {
            if (line.rfind("module < ", 0) != 0) {
                continue;
            }
            const std::string piece = line.substr(9);
            if (open) {
                input.back() += piece;
            } else {
                input.push_back(piece);
            }
            const std::string& last = input.back();
            open =
                last != "$$$" && (last.size() < 2 || last.compare(last.size() - 2, 2, "\\r") != 0);
        }
        return input;
    }

  private:
    devsim::Device m_device;
    devsim::UsbipServer m_server{m_device, "127.0.0.1", 0};
    void* m_library = nullptr;
    meshwarden::LinkChannel m_link;
    std::mutex m_logMu;
    std::vector<std::string> m_log;
};

// The hex of "QUITTT" as the traffic log shows an OUT transfer of it.
inline constexpr const char* kQuitHex = "51 55 49 54 54 54";

}  // namespace module_test

#pragma once
// What the configurator knows of direct mode and the module (ModuleState), and the one way
// direct mode is closed (DirectModeGuard).
//
// The guard is the locker of direct mode: every path that opens or finds it open holds
// one, and its end writes "QUITTT" unless the holder chose to keep direct mode for the
// next operation (the dialog does, between Scan, Save and Test). A close that did not go out
// leaves the state open, so Exit or the next operation tries again, and the holder can tell.

#include <atomic>
#include <mutex>
#include <string>

#include "kobri/ikobri.h"
#include "shell/interrupt/interrupt.h"

namespace meshwarden {

// Whether the pass-through is open. While it is, a signal to a command line cannot end the
// program before the close has gone out (or its bound passed): the device comes first.
class DirectModeFlag {
  public:
    DirectModeFlag& operator=(bool open) {
        m_open = open;
        shell::SetInterruptHold(open ? shell::InterruptHold::Close : shell::InterruptHold::None);
        return *this;
    }
    operator bool() const { return m_open; }

  private:
    std::atomic<bool> m_open{false};
};

class ModuleState {
  public:
    // The module's version tag ("<4.41>"), empty until a version reply carried one; cleared by
    // each opening of direct mode. Readable from any thread.
    std::string ModuleVersion() const;
    void SetModuleVersion(std::string tag);
    // The trimmed text of the last version reply that was parsed (for showing the module type).
    std::string LastVersionReply() const;
    void SetLastVersionReply(std::string reply);

    // The device's direct mode to the module is open (command 213 succeeded). Written by the
    // channel's holder only; read anywhere.
    DirectModeFlag m_bDirectMode;
    // The last version reply named a known module type (RN-171, RN-174, RN-XV).
    std::atomic<bool> m_bKnownModule{false};

  private:
    mutable std::mutex m_mu;
    std::string m_moduleVersion;
    std::string m_versionReply;
};

class DirectModeGuard {
  public:
    // Closes nothing.
    DirectModeGuard() = default;
    DirectModeGuard(iKOBRI* link, ModuleState& state) : m_link(link), m_state(&state) {}
    DirectModeGuard(DirectModeGuard&& other) noexcept;
    DirectModeGuard& operator=(DirectModeGuard&& other) noexcept;
    DirectModeGuard(const DirectModeGuard&) = delete;
    DirectModeGuard& operator=(const DirectModeGuard&) = delete;
    ~DirectModeGuard() { Close(); }

    // "QUITTT" when direct mode is open; the state is cleared only when all 6 bytes went
    // out. True when nothing needed closing or it was closed. It goes out even when the holder
    // was asked to stop: it is how a stopped operation leaves. After it the guard is spent.
    bool Close();
    // "QUITTT" whatever the state says: after a failed diagnostic the device may hold the
    // direct mode without our knowing. The state is cleared when it went out.
    bool Leave();
    // Direct mode outlives the guard; a later guard closes it.
    void Keep() { m_state = nullptr; }

    // Whether opening reached the module's command mode (set by ModuleChannel::OpenDirectMode).
    explicit operator bool() const { return m_opened; }
    void SetOpened(bool opened) { m_opened = opened; }

  private:
    iKOBRI* m_link = nullptr;
    ModuleState* m_state = nullptr;
    bool m_opened = false;
};

}  // namespace meshwarden

#include "meshwarden/module/direct_mode.h"

#include <utility>

namespace meshwarden {

std::string ModuleState::ModuleVersion() const {
    std::lock_guard lock(m_mu);
    return m_moduleVersion;
}

void ModuleState::SetModuleVersion(std::string tag) {
    std::lock_guard lock(m_mu);
    m_moduleVersion = std::move(tag);
}

std::string ModuleState::LastVersionReply() const {
    std::lock_guard lock(m_mu);
    return m_versionReply;
}

void ModuleState::SetLastVersionReply(std::string reply) {
    std::lock_guard lock(m_mu);
    m_versionReply = std::move(reply);
}

DirectModeGuard::DirectModeGuard(DirectModeGuard&& other) noexcept
    : m_link(other.m_link),
      m_state(std::exchange(other.m_state, nullptr)),
      m_opened(other.m_opened) {}

DirectModeGuard& DirectModeGuard::operator=(DirectModeGuard&& other) noexcept {
    if (this != &other) {
        Close();
        m_link = other.m_link;
        m_state = std::exchange(other.m_state, nullptr);
        m_opened = other.m_opened;
    }
    return *this;
}

bool DirectModeGuard::Leave() {
    static constexpr uint8_t kQuit[] = {'Q', 'U', 'I', 'T', 'T', 'T'};
    if (m_link == nullptr ||
        m_link->WriteRaw(kQuit, int32_t(sizeof(kQuit))) != int32_t(sizeof(kQuit))) {
        return false;
    }
    if (m_state != nullptr) {
        m_state->m_bDirectMode = false;
    }
    return true;
}

bool DirectModeGuard::Close() {
    ModuleState* state = m_state;
    if (state == nullptr || !state->m_bDirectMode) {
        return true;
    }
    const bool closed = Leave();
    // One try per guard: what did not go out stays open for the next guard (Exit, the next
    // operation) to try again.
    m_state = nullptr;
    return closed;
}

}  // namespace meshwarden

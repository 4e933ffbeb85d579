#pragma once
// Opening direct mode as the dialog does between operations: the guard is kept, so the
// direct mode stays open after the call until a test closes it or the link's state is reset.

#include <optional>

#include "meshwarden/module/module_channel.h"

namespace test_support {

inline bool OpenKept(meshwarden::ModuleChannel& channel,
                     std::optional<meshwarden::WifiMessage>& message) {
    meshwarden::DirectModeGuard guard = channel.OpenDirectMode(message);
    guard.Keep();
    return bool(guard);
}

}  // namespace test_support

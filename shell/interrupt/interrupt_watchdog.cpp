#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/interrupt/interrupt.h"
#include "shell/interrupt/interrupt_internal.h"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

// Sleeps until woken or `until` (never, without one); the caller checks what it waits for again.
void Sleep(std::optional<Clock::time_point> until) {
    if (!until) {
        interrupt_internal::WaitForWake(-1);
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
    if (left.count() > 0) {
        interrupt_internal::WaitForWake(int(left.count()));
    }
}

[[noreturn]] void End(const InterruptWatch& watch) {
    const std::string text = watch.leftBehind ? watch.leftBehind(CurrentInterruptHold()) : "";
    if (!text.empty()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
    std::_Exit(InterruptExitCode());
}

void Watch(const InterruptWatch& watch) {
    while (!Interrupted()) {
        Sleep(std::nullopt);
    }
    if (CurrentInterruptHold() == InterruptHold::Finish && InterruptCount() < 2) {
        if (watch.onHeld) {
            watch.onHeld();
        }
        const auto heldUntil = Clock::now() + std::chrono::milliseconds(kHeldBoundMs);
        while (CurrentInterruptHold() == InterruptHold::Finish && InterruptCount() < 2) {
            if (Clock::now() >= heldUntil) {
                End(watch);
            }
            Sleep(heldUntil);
        }
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(watch.boundMs);
    if (watch.onSignal) {
        watch.onSignal();
    }
    // A further signal ends the program at once, here rather than in the handler, so that what
    // may be left is still said; one that comes while the close is held is ignored.
    int counted = InterruptCount();
    std::optional<Clock::time_point> closeUntil;
    for (;;) {
        const auto now = Clock::now();
        if (!closeUntil && InterruptCount() >= 2) {
            closeUntil = now + std::chrono::milliseconds(kCloseBoundMs);
        }
        const bool closeHeld =
            CurrentInterruptHold() != InterruptHold::None && !(closeUntil && now >= *closeUntil);
        if (closeHeld) {
            counted = InterruptCount();
        } else if (InterruptCount() > counted || now >= deadline) {
            End(watch);
        }
        if (now >= deadline) {
            End(watch);
        }
        Sleep(closeUntil && *closeUntil > now ? std::min(*closeUntil, deadline) : deadline);
    }
}

}  // namespace

void StartInterruptWatchdog(InterruptWatch watch) {
    static std::once_flag once;
    std::call_once(once, [&watch] {
        // Detached: it must never hold up the program's normal end.
        std::thread([watch = std::move(watch)] { Watch(watch); }).detach();
    });
}

}  // namespace shell

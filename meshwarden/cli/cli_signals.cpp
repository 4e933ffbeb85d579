#include "meshwarden/cli/cli_signals.h"

#include "meshwarden/messages.h"
#include "meshwarden/module/link_channel.h"
#include "shell/interrupt/interrupt.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace meshwarden {
namespace {

// With the time the way out takes, the program ends within 3 s of a signal, whatever the device
// does.
constexpr unsigned kSignalBoundMs = 2500;

}  // namespace

void WatchSignals() {
    shell::InterruptWatch watch;
    watch.boundMs = kSignalBoundMs;
    watch.onSignal = StopLinkDriver;
    // The pass-through holds the signal while it is open: past the bound it may still be.
    watch.leftBehind = [](shell::InterruptHold hold) {
        return hold == shell::InterruptHold::None
                   ? std::string()
                   : shell::WideToMbyte(shell::PickText(kMayStillBePassThrough));
    };
    shell::StartInterruptWatchdog(std::move(watch));
}

}  // namespace meshwarden

#include "meshwarden/cli/cli_signals.h"

#include "meshwarden/device/link_channel.h"
#include "meshwarden/messages.h"
#include "record/record_writer.h"
#include "shell/interrupt/interrupt.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace meshwarden {
namespace {

// With the time the way out takes, the program ends within 3 s of a signal, whatever the device
// does.
constexpr unsigned kSignalBoundMs = 2500;
constexpr shell::MessagePair kRecordBusy = {
    u"the record stayed locked by another program until the program had to end",
    u"zapis je ostao zaključan drugim programom do kraja programa"};

}  // namespace

std::shared_ptr<RecordProgress> WatchSignals() {
    auto progress = std::make_shared<RecordProgress>();
    shell::InterruptWatch watch;
    watch.boundMs = kSignalBoundMs;
    watch.onSignal = StopLinkDriver;
    // The pass-through holds the signal while it is open: past the bound it may still be.
    watch.leftBehind = [progress](shell::InterruptHold hold) {
        std::string text;
        if (hold != shell::InterruptHold::None) {
            text = shell::WideToMbyte(shell::PickText(kMayStillBeInDirectMode));
        }
        if (progress->writing && !progress->written) {
            const std::u16string warning =
                shell::FillText(record::kNotWritten, {shell::PickText(kRecordBusy)});
            text +=
                (text.empty() ? "" : "\n") + std::string("warning: ") + shell::WideToMbyte(warning);
        }
        return text;
    };
    shell::StartInterruptWatchdog(std::move(watch));
    return progress;
}

}  // namespace meshwarden

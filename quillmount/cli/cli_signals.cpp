#include "quillmount/cli/cli_signals.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "quillmount/cli/cli_texts.h"
#include "quillmount/detail_messages.h"
#include "record/record_writer.h"
#include "shell/interrupt/interrupt.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace quillmount_cli {
namespace {

// With the time the way out takes, the program ends within 3 s of a signal, whatever the device
// does.
constexpr unsigned kSignalBoundMs = 2500;
constexpr shell::MessagePair kStoppedMidRequest = {
    u"quillmount-cli: stopped before the device answered; a load may be unfinished: run "
    u"quillmount-cli status.",
    u"quillmount-cli: zaustavljeno prije odgovora uređaja; učitavanje je možda nedovršeno: "
    u"pokrenite quillmount-cli status."};
constexpr shell::MessagePair kRecordBusy = {
    u"the record stayed locked by another program until the program had to end",
    u"zapis je ostao zaključan drugim programom do kraja programa"};

std::string Text(const shell::MessagePair& pair) {
    return shell::WideToMbyte(shell::PickText(pair));
}

constexpr shell::MessagePair kStoppedFirst = {u"the program was ended before it could be written",
                                              u"program je završen prije upisa"};

std::string LeftBehind(StoreProgress* progress, shell::InterruptHold hold) {
    if (progress == nullptr) {
        return Text(kStoppedMidRequest);
    }
    // What the device was left with first: inside a load, after a load cut short, after a load
    // whole but unverified; before the open the device is as it was.
    std::string text;
    if (hold != shell::InterruptHold::None) {
        text = Text(kStoppedMidRequest);
    } else if (progress->opened && !progress->told.exchange(true)) {
        text = progress->closed
                   ? Say(CliText::LoadNotVerified)
                   : Text(quillmount::DetailOf(quillmount::DetailMessage::PartialLoad));
    }
    if (!progress->recorded) {
        const std::u16string warning =
            shell::FillText(record::kNotWritten,
                            {shell::PickText(progress->recording ? kRecordBusy : kStoppedFirst)});
        text += (text.empty() ? "" : "\n") + std::string("warning: ") + shell::WideToMbyte(warning);
    }
    return text;
}

}  // namespace

void SayFinishing(StoreProgress& progress) {
    if (!progress.finishing.exchange(true)) {
        std::fprintf(stderr, "%s\n", Say(CliText::FinishingLoad).c_str());
        std::fflush(stderr);
    }
}

void WatchSignals(std::shared_ptr<StoreProgress> progress) {
    shell::InterruptWatch watch;
    watch.boundMs = kSignalBoundMs;
    if (progress) {
        watch.onHeld = [progress] {
            // The progress line may be showing: the notice starts a line of its own.
            if (isatty(STDOUT_FILENO) == 1 && !progress->finishing) {
                std::fputc('\n', stdout);
                std::fflush(stdout);
            }
            SayFinishing(*progress);
        };
    }
    watch.leftBehind = [progress](shell::InterruptHold hold) {
        return LeftBehind(progress.get(), hold);
    };
    shell::StartInterruptWatchdog(std::move(watch));
}

}  // namespace quillmount_cli

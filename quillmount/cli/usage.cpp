#include "quillmount/cli/usage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quillmount/cli/cli_texts.h"
#include "quillmount/cli/password_input.h"
#include "shell/interrupt/interrupt.h"
#include "shell/terminal/usage_error.h"
#include "shell/text/encoding.h"

namespace quillmount_cli {
namespace {

constexpr std::string_view kCommands[] = {"check", "status", "store", "verify", "history", "sync"};

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

int UsageError(const std::string& problem) {
    return shell::UsageError(
        stderr, "quillmount-cli", problem,
        UsageText({u"Try 'quillmount-cli --help'.", u"Pokušajte 'quillmount-cli --help'."}));
}

std::string UsageText(const shell::MessagePair& text,
                      std::initializer_list<std::string_view> args) {
    std::string said = shell::WideToMbyte(shell::PickText(text));
    std::size_t from = 0;
    for (const std::string_view arg : args) {
        const std::size_t at = said.find("%s", from);
        if (at == std::string::npos) {
            break;
        }
        said.replace(at, 2, arg);
        from = at + arg.size();
    }
    return said;
}

int PasswordFailureExit() {
    if (shell::Interrupted()) {
        return shell::InterruptExitCode();
    }
    return UsageError(
        UsageText(CliTextOf(CliText::PasswordUnusable), {std::to_string(kMaxPasswordBytes)}));
}

std::string ClosestCommand(std::string_view typed) {
    std::string_view best = kCommands[0];
    for (const std::string_view command : kCommands) {
        if (EditDistance(typed, command) < EditDistance(typed, best)) {
            best = command;
        }
    }
    return std::string(best);
}

void TakeLanguageEarly(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--language") == 0) {
            if (std::strcmp(argv[i + 1], "hr") == 0) {
                g_wLanguage = shell::kLanguageCroatian;
            } else if (std::strcmp(argv[i + 1], "en") == 0) {
                g_wLanguage = shell::kLanguageEnglish;
            }
        }
    }
}

}  // namespace quillmount_cli

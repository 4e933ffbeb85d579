#include "quillmount/cli/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quillmount/cli/usage.h"
#include "quillmount/messages.h"
#include "quillmount/store/oib_text.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace quillmount_cli {

namespace {

std::string Reason(int error) {
    switch (error) {
        case ENOENT:
            return UsageText({u"No such file or directory", u"Nema takve datoteke ni mape"});
        case EACCES:
            return UsageText({u"Permission denied", u"Pristup nije dopušten"});
        case EISDIR:
            return UsageText({u"Is a directory", u"To je mapa"});
        default:
            return std::strerror(error);
    }
}

bool Readable(ConsoleUi& ui, const std::string& path, quillmount::LoaderMessage message) {
    if (path.empty()) {
        return true;
    }
    const std::optional<std::string> problem = FileProblem(path);
    if (!problem) {
        return true;
    }
    ui.ShowError(quillmount::MessageOf(message));
    ui.lastDetail = path + ": " + *problem;
    std::fprintf(stderr, "%s\n", ui.lastDetail.c_str());
    return false;
}

}  // namespace

std::optional<std::string> FileProblem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return Reason(errno);
    }
    struct stat facts {};
    const bool folder = ::fstat(fd, &facts) == 0 && S_ISDIR(facts.st_mode);
    ::close(fd);
    if (folder) {
        return Reason(EISDIR);
    }
    return std::nullopt;
}

bool InputFilesReadable(ConsoleUi& ui, const std::string& client, const std::string& root) {
    return Readable(ui, client, quillmount::LoaderMessage::OpenClientFailed) &&
           Readable(ui, root, quillmount::LoaderMessage::OpenRootFailed);
}

OibIntake TakeOib(const std::string& typed) {
    const std::u16string typedOib = shell::MbyteToWide(typed);
    const std::optional<std::u16string> oib = quillmount::OibFieldText(typedOib);
    if (oib && typedOib.empty() == typed.empty()) {
        return {shell::WideToMbyte(*oib), {}};
    }
    const std::u16string trimmed(shell::Trim(typedOib, shell::kTrimSet));
    const bool digitsOnly =
        !typedOib.empty() && std::all_of(trimmed.begin(), trimmed.end(),
                                         [](char16_t c) { return c >= u'0' && c <= u'9'; });
    return {std::nullopt,
            digitsOnly
                ? UsageText({u"--oib takes at most 11 digits", u"--oib prima najviše 11 znamenaka"})
                : UsageText({u"--oib takes only digits", u"--oib prima samo znamenke"})};
}

bool OibOption(const shell::CommandLine& line, std::string& digits, int& exit) {
    const std::optional<std::string> typed = line.Value("--oib");
    if (!typed) {
        return true;
    }
    const OibIntake oib = TakeOib(*typed);
    if (!oib.digits) {
        exit = UsageError(oib.problem);
        return false;
    }
    digits = *oib.digits;
    return true;
}

}  // namespace quillmount_cli

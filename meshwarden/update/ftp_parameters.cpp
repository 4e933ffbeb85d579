#include "meshwarden/update/ftp_parameters.h"

#include "meshwarden/module/module_command.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {

std::optional<std::vector<TestedCommand>> FtpParameterCommands(const FtpTarget& target,
                                                               const FtpSettings& module) {
    std::vector<TestedCommand> commands;
    if (target.address != shell::WideToMbyte(module.strAddr)) {
        std::optional<std::string> command = ValueCommand("set ftp addr", target.address);
        if (!command) {
            return std::nullopt;
        }
        commands.push_back({std::move(*command), ReplyTest::Aok});
    }
    if (target.port != module.nPort) {
        commands.push_back(
            {"set ftp remote " + std::to_string(target.port) + "\r", ReplyTest::Aok});
    }
    struct TextParameter {
        const char* verb;
        std::u16string FtpTarget::*value;
        std::u16string FtpSettings::*reported;
    };
    static constexpr TextParameter kTexts[] = {
        {"set ftp user", &FtpTarget::user, &FtpSettings::strUser},
        {"set ftp pass", &FtpTarget::pass, &FtpSettings::strPass},
        {"set ftp dir", &FtpTarget::dir, &FtpSettings::strDir},
        {"set ftp filename", &FtpTarget::file, &FtpSettings::strFile},
    };
    for (const TextParameter& text : kTexts) {
        const std::u16string value(shell::Trim(target.*text.value));
        if (value.empty() || value == module.*text.reported) {
            continue;
        }
        // The module splits its arguments at blanks and reads "$" as one, as for the passphrase.
        std::optional<std::string> command =
            ValueCommand(text.verb, BlanksToDollars(shell::WideToMbyte(value)));
        if (!command) {
            return std::nullopt;
        }
        commands.push_back({std::move(*command), ReplyTest::Aok});
    }
    if (target.timeout != module.nTimer) {
        commands.push_back(
            {"set ftp timer " + std::to_string(kFtpTimerPerSecond * target.timeout) + "\r",
             ReplyTest::Aok});
    }
    commands.push_back({"save\r", ReplyTest::NoError});
    return commands;
}

}  // namespace meshwarden

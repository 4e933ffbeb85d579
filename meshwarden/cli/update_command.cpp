#include "meshwarden/cli/update_command.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "meshwarden/cli/console_ui.h"
#include "meshwarden/cli/network_input.h"
#include "meshwarden/module/module_reply.h"
#include "meshwarden/module/service_record_rows.h"
#include "record/record_writer.h"
#include "record/shared/shared_record.h"
#include "shell/terminal/secret_line.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/byte_text.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {

const char* const kUpdateUsage =
    "usage: meshwarden-cli update --ssid SSID [--profile default|custom] [--host HOST[:PORT]]\n"
    "                             [--user U] [--file F] [--dir D] [--timeout S]\n"
    "                             [--ftp-password-stdin]\n"
    "  The network passphrase comes from MESHWARDEN_PASSPHRASE, else from standard input\n"
    "  (one line; empty for none). The FTP password comes from MESHWARDEN_FTP_PASSWORD, or\n"
    "  with --ftp-password-stdin from the next line of standard input, else it is what the\n"
    "  module or the profile holds. Secrets are never taken from the command line.\n";

namespace {

// What the module reported, as the panel's fields would hold it.
class FieldSink : public FtpFields {
  public:
    explicit FieldSink(UpdateFields& fields) : m_fields(fields) {}
    void SetFieldText(int id, std::u16string_view text) override {
        std::u16string* field = id == kIdFtpHost   ? &m_fields.host
                                : id == kIdFtpUser ? &m_fields.user
                                : id == kIdFtpPass ? &m_fields.pass
                                : id == kIdFtpFile ? &m_fields.file
                                : id == kIdFtpDir  ? &m_fields.dir
                                                   : nullptr;
        if (field != nullptr) {
            *field = std::u16string(text);
        }
    }
    void SetTimeout(int seconds) override { m_fields.timeout = seconds; }

  private:
    UpdateFields& m_fields;
};

const char* PhaseText(int phase) {
    switch (phase) {
        case 1:
            return "joining the WiFi network";
        case 2:
            return "setting the FTP parameters";
        case 3:
            return "updating the firmware (the module fetches the image)";
        case 4:
            return "restarting the module";
        default:
            return "joining the WiFi network again";
    }
}

std::u16string Wide(const std::string& text) {
    return shell::MbyteToWide(text);
}

// Decimal digits only, at most `maxDigits`, no leading zero (which some readers take for octal);
// the value, or -1.
long PlainNumber(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits ||
        text.find_first_not_of("0123456789") != std::string_view::npos ||
        (text.size() > 1 && text[0] == '0')) {
        return -1;
    }
    return std::strtol(std::string(text).c_str(), nullptr, 10);
}

// The system's message, then our hint on what --host takes.
std::string WrongAddress(const char* hint) {
    return shell::WideToMbyte(shell::PickText(MessageOf(WifiMessage::WrongFtpAddress))) +
           "\n--host: " + hint + ", e.g. 192.168.1.20:21";
}

// --host: the module is given the address as it stands and cannot look a name up, so only a
// dotted IPv4 address (or "0.0.0.0", the module's own default server) and an optional port of
// 1 to 65535 pass; blanks around it go. The panel reads a bad port as 21; a command line that
// asked for another port must not run with that one.
bool CheckHost(std::string_view value, std::string& host, std::string& error) {
    const std::string_view text = shell::Trim(value);
    const std::size_t colon = text.find(':');
    const std::string_view address = text.substr(0, colon);
    if (colon != std::string_view::npos) {
        const long port = PlainNumber(text.substr(colon + 1), 5);
        if (port < 1 || port > 65535) {
            error = WrongAddress("the port is a number from 1 to 65535");
            return false;
        }
    }
    int parts = 0;
    bool numbers = true;
    for (std::size_t start = 0; numbers && start <= address.size(); ++parts) {
        const std::size_t dot = std::min(address.find('.', start), address.size());
        const long part = PlainNumber(address.substr(start, dot - start), 3);
        numbers = part >= 0 && part <= 255;
        start = dot + 1;
    }
    if (!numbers || parts != 4 || address == "255.255.255.255") {
        error = WrongAddress(
            "an IPv4 address a.b.c.d, optionally with :PORT (the module cannot look up a host "
            "name)");
        return false;
    }
    host = std::string(text);
    return true;
}

void PrintFailure(std::FILE* err, std::u16string_view message, std::u16string_view detail) {
    std::u16string text(
        message.empty() ? shell::PickText(MessageOf(WifiMessage::FirmwareUpdateFailed)) : message);
    if (!detail.empty()) {
        text += u"\n\n";
        text += detail;
    }
    std::fprintf(err, "%s\n", shell::ShowControlCharactersByLine(shell::WideToBytes(text)).c_str());
}

void ReportCloseFailed(std::FILE* err) {
    std::fprintf(
        err, "%s\n%s\n",
        shell::WideToMbyte(shell::PickText(MessageOf(WifiMessage::CloseDirectFailed))).c_str(),
        shell::WideToMbyte(shell::PickText(kMayStillBePassThrough)).c_str());
}

}  // namespace

bool ParseUpdateOptions(const std::vector<std::string>& args, UpdateOptions& options,
                        std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const std::size_t eq = name.find('=');
            name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "--ftp-password-stdin") {
            options.ftpPasswordFromStdin = true;
            continue;
        }
        if (name == "--pass" || name == "--password" || name == "--passphrase" ||
            name == "--ftp-password") {
            error = name +
                    ": secrets are not taken from the command line; use "
                    "MESHWARDEN_PASSPHRASE / MESHWARDEN_FTP_PASSWORD or the -stdin options";
            return false;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        if (name == "--ssid") {
            options.ssid = value;
        } else if (name == "--profile") {
            if (value != "default" && value != "custom") {
                error = "--profile is default or custom";
                return false;
            }
            options.profile = value;
        } else if (name == "--host") {
            std::string host;
            if (!CheckHost(value, host, error)) {
                return false;
            }
            options.host = host;
        } else if (name == "--user") {
            options.user = value;
        } else if (name == "--file") {
            options.file = value;
        } else if (name == "--dir") {
            options.dir = value;
        } else if (name == "--timeout") {
            char* end = nullptr;
            const long seconds = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || seconds < kFtpTimeoutMin ||
                seconds > kFtpTimeoutMax) {
                error = "--timeout is a number of seconds from 5 to 50";
                return false;
            }
            options.timeout = int(seconds);
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (options.ssid.empty()) {
        error = "--ssid is required";
        return false;
    }
    return true;
}

int RunUpdateCommand(LinkChannel& link, const UpdateOptions& options, const ProfileSource& profiles,
                     const UpdateIo& io, const LinkChannel::StopFn& stop) {
    const auto env = [&io](const char* name) -> const char* {
        return io.env ? io.env(name) : std::getenv(name);
    };
    std::string passphrase;
    std::string ftpPassword;
    bool haveFtpPassword = false;
    if (const int refused = TakePassphrase(env("MESHWARDEN_PASSPHRASE"), io.in, io.err,
                                           "WiFi passphrase: ", passphrase);
        refused != kExitOk) {
        return refused;
    }
    const char* ftpFromEnvironment = env("MESHWARDEN_FTP_PASSWORD");
    if (options.ftpPasswordFromStdin || ftpFromEnvironment != nullptr) {
        const shell::SecretLine got =
            shell::TakeSecret(options.ftpPasswordFromStdin ? nullptr : ftpFromEnvironment, io.in,
                              io.err, "FTP password: ", kMaxSecretBytes, ftpPassword);
        if (got == shell::SecretLine::Interrupted) {
            return kExitFailure;
        }
        if (got == shell::SecretLine::End) {
            return CliUsage("no FTP password on standard input", io.err);
        }
        if (got == shell::SecretLine::TooLong) {
            return CliUsage(
                "the FTP password must be at most " + std::to_string(kMaxSecretBytes) + " bytes",
                io.err);
        }
        haveFtpPassword = true;
    }
    WarnOfDollars(io.err, options.ssid, passphrase);
    if (const int refused = RefuseUnsendable(io.err, options.ssid, passphrase);
        refused != kExitOk) {
        return refused;
    }
    if (!options.profile.empty() && !profiles) {
        return CliUsage("--profile: this build of meshwarden-cli has no FTP profiles", io.err);
    }
    if (!options.profile.empty() && profiles.prepare) {
        // Before the pass-through: a secret store that does not answer must not hold it open.
        profiles.prepare(options.profile == "custom");
    }
    ConsoleUi console(io.err);
    console.StartProgress(shell::PickText(MessageOf(WifiMessage::ExecuteUpdate)));
    const LinkChannel::Hold hold = link.Acquire(stop);
    if (!hold) {
        return kExitFailure;
    }
    // Every way out, a stopped update's included, leaves the device's pass-through closed.
    DirectModeGuard closeOnExit = link.DirectMode();
    const bool connected = link.WaitForDevice(console, stop);
    console.CloseProgress();
    if (!connected) {
        console.ShowError(
            std::u16string(shell::PickText(MessageOf(WifiMessage::WifiNotConnected))) +
            link.BusyNote());
        return kExitFailure;
    }
    ModuleChannel channel(link);
    if (!closeOnExit.Close()) {
        ReportCloseFailed(io.err);
        return kExitFailure;
    }
    std::optional<WifiMessage> openMessage;
    DirectModeGuard directMode = channel.OpenDirectMode(openMessage);
    if (!directMode) {
        std::fprintf(io.err, "%s\n",
                     shell::WideToMbyte(shell::PickText(MessageOf(
                                            openMessage.value_or(WifiMessage::OpenDirectFailed))))
                         .c_str());
        return kExitFailure;
    }

    UpdateFields fields;
    FtpSettings moduleFtp;
    std::string reply;
    FieldSink sink(fields);
    if (!GetFtpSettings(channel, &sink, moduleFtp, reply)) {
        std::fprintf(io.err, "The module's FTP settings could not be read.\n");
    }
    if (!options.profile.empty()) {
        const ProfileFields preset =
            profiles.fields(options.profile == "custom", link.m_module.m_bKnownModule);
        fields.host = Wide(preset.host);
        fields.user = Wide(preset.user);
        fields.pass = Wide(preset.pass);
        fields.file = Wide(preset.file);
        fields.dir = Wide(preset.dir);
        fields.timeout = preset.timeout;
        if (!preset.passStored && !haveFtpPassword) {
            std::fprintf(
                io.err, "%s\n",
                shell::WideToMbyte(shell::PickText(preset.pass.empty() ? kModulePasswordUsed
                                                                       : kShippedPasswordUsed))
                    .c_str());
        }
    }
    const std::pair<const std::optional<std::string>*, std::u16string*> overrides[] = {
        {&options.host, &fields.host},
        {&options.user, &fields.user},
        {&options.file, &fields.file},
        {&options.dir, &fields.dir}};
    for (const auto& [option, field] : overrides) {
        if (*option) {
            *field = Wide(**option);
        }
    }
    if (options.timeout) {
        fields.timeout = *options.timeout;
    }
    if (haveFtpPassword) {
        fields.pass = Wide(ftpPassword);
    }
    fields.ssid = Wide(options.ssid);
    fields.phrase = Wide(passphrase);

    // What the module reported, escaped.
    const auto shown = [](const std::u16string& field) {
        return shell::ShowControlCharacters(shell::WideToMbyte(field));
    };
    std::fprintf(io.err, "FTP server %s, user %s, file %s, directory %s, time-out %d s\n",
                 shown(fields.host).c_str(), shown(fields.user).c_str(), shown(fields.file).c_str(),
                 shown(fields.dir).c_str(), fields.timeout);
    FirmwareUpdate update(channel, moduleFtp);
    update.onPhase = [&io](int phase) {
        std::fprintf(io.err, "Phase %d/5: %s ...\n", phase, PhaseText(phase));
        std::fflush(io.err);
    };
    std::u16string_view message;
    std::u16string detail;
    const std::string versionBefore = link.m_module.ModuleVersion();
    const bool ok = update.UpdateFirmware(fields, message, detail);
    const bool closed = directMode.Close();
    {
        record::ServiceRow row = WifiRow(
            link, kProgramCli, record::kOperationFirmwareUpdate, ok && closed, stop && stop(),
            !ok ? (message.empty() ? shell::PickText(MessageOf(WifiMessage::FirmwareUpdateFailed))
                                   : message)
            : !closed ? shell::PickText(MessageOf(WifiMessage::CloseDirectFailed))
                      : std::u16string_view(u"Firmware update done."));
        row.versionBefore = versionBefore;
        row.versionAfter = link.m_module.ModuleVersion();
        row.ssid = options.ssid;
        row.ftpHost = shell::WideToMbyte(fields.host);
        row.ftpDir = shell::WideToMbyte(fields.dir);
        row.ftpFile = shell::WideToMbyte(fields.file);
        if (const auto warning = record::WriteRowWarning(row)) {
            std::fprintf(io.err, "warning: %s\n", shell::WideToMbyte(*warning).c_str());
        }
        record::shared::SendAfterJobOrSay(kProgramCli, io.err);
    }
    if (!closed) {
        if (!ok) {
            PrintFailure(io.err, message, detail);
        }
        ReportCloseFailed(io.err);
        return kExitFailure;
    }
    if (ok) {
        std::fprintf(io.out, "Firmware update done.\n");
        return kExitOk;
    }
    PrintFailure(io.err, message, detail);
    return kExitFailure;
}

}  // namespace meshwarden

#include "meshwarden/cli/update_command.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "meshwarden/cli/cli_session.h"
#include "meshwarden/cli/console_ui.h"
#include "meshwarden/cli/network_input.h"
#include "meshwarden/module/module_reply.h"
#include "meshwarden/module/service_record_rows.h"
#include "record/record_writer.h"
#include "shell/terminal/command_table.h"
#include "shell/terminal/secret_line.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/byte_text.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {

namespace {

// What the module reported, as the panel's fields would hold it.
class FieldSink : public FtpFields {
  public:
    explicit FieldSink(UpdateFields& fields) : m_fields(fields) {}
    void SetFieldText(int id, std::u16string_view text) override {
        // An id other than these five leaves the pointer null, and the text is dropped.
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
    // A reference, not a copy: the UpdateFields must outlive the sink, so RunUpdateCommand
    // declares fields first.
    UpdateFields& m_fields;
};

std::string Say(const shell::MessagePair& text) {
    return shell::WideToMbyte(shell::PickText(text));
}

std::string PhaseText(int phase) {
    switch (phase) {
        case 1:
            return Say({u"joining the WiFi network", u"spajanje na WiFi mrežu"});
        case 2:
            return Say({u"setting the FTP parameters", u"postavljanje FTP parametara"});
        case 3:
            return Say({u"updating the firmware (the module fetches the image)",
                        u"ažuriranje firmvera (modul dohvaća sliku)"});
        case 4:
            return Say({u"restarting the module", u"ponovno pokretanje modula"});
        default:
            return Say({u"joining the WiFi network again", u"ponovno spajanje na WiFi mrežu"});
    }
}

constexpr shell::MessagePair kUpdateDone = {u"Firmware update done.",
                                            u"Ažuriranje firmvera završeno."};

std::u16string Wide(const std::string& text) {
    return shell::MbyteToWide(text);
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

int RunUpdateCommand(LinkChannel& link, const UpdateOptions& options, const ProfileSource& profiles,
                     const UpdateIo& io, const LinkChannel::StopFn& stop) {
    const auto env = [&io](const char* name) -> const char* {
        return io.env ? io.env(name) : std::getenv(name);
    };
    std::string passphrase;
    std::string ftpPassword;
    bool haveFtpPassword = false;
    if (const int refused =
            TakePassphrase(env("MESHWARDEN_PASSPHRASE"), io.in, io.err,
                           Say({u"WiFi passphrase: ", u"WiFi lozinka: "}), passphrase);
        refused != kExitOk) {
        return refused;
    }
    const char* ftpFromEnvironment = env("MESHWARDEN_FTP_PASSWORD");
    if (options.ftpPasswordFromStdin || ftpFromEnvironment != nullptr) {
        const shell::SecretLine got = shell::TakeSecret(
            options.ftpPasswordFromStdin ? nullptr : ftpFromEnvironment, io.in, io.err,
            Say({u"FTP password: ", u"FTP lozinka: "}), kMaxSecretBytes, ftpPassword);
        if (got == shell::SecretLine::Interrupted) {
            return kExitFailure;
        }
        if (got == shell::SecretLine::End) {
            return CliUsage(Say({u"no FTP password on standard input",
                                 u"na standardnom ulazu nema FTP lozinke"}),
                            io.err);
        }
        if (got == shell::SecretLine::TooLong) {
            return CliUsage(shell::Said({u"the FTP password must be at most %s bytes",
                                         u"FTP lozinka smije imati najviše %s bajtova"},
                                        {std::to_string(kMaxSecretBytes)}),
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
        return CliUsage(Say({u"--profile: this build of meshwarden-cli has no FTP profiles",
                             u"--profile: ova izvedba meshwarden-cli nema FTP profile"}),
                        io.err);
    }
    if (!options.profile.empty() && profiles.prepare) {
        // Before the pass-through: a secret store that does not answer must not hold it open.
        profiles.prepare(options.profile == "custom");
    }
    CliSession session(link, io.err, stop);
    if (!session.m_hold) {
        return kExitFailure;
    }
    // Every way out, a stopped update's included, leaves the device's pass-through closed.
    DirectModeGuard closeOnExit = link.DirectMode();
    if (!session.WaitForDevice(shell::PickText(MessageOf(WifiMessage::ExecuteUpdate)))) {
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
        std::fprintf(io.err, "%s\n",
                     Say({u"The module's FTP settings could not be read.",
                          u"FTP postavke modula nisu se mogle pročitati."})
                         .c_str());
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
    std::fprintf(io.err, "%s\n",
                 shell::Said({u"FTP server %s, user %s, file %s, directory %s, time-out %s s",
                              u"FTP poslužitelj %s, korisnik %s, datoteka %s, mapa %s, "
                              u"ograničenje %s s"},
                             {shown(fields.host), shown(fields.user), shown(fields.file),
                              shown(fields.dir), std::to_string(fields.timeout)})
                     .c_str());
    FirmwareUpdate update(channel, moduleFtp);
    update.onPhase = [&io](int phase) {
        std::fprintf(io.err, "%s\n",
                     shell::Said({u"Phase %s/5: %s ...", u"Faza %s/5: %s ..."},
                                 {std::to_string(phase), PhaseText(phase)})
                         .c_str());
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
                      : shell::PickText(kUpdateDone));
        row.versionBefore = versionBefore;
        row.versionAfter = link.m_module.ModuleVersion();
        row.ssid = options.ssid;
        row.ftpHost = shell::WideToMbyte(fields.host);
        row.ftpDir = shell::WideToMbyte(fields.dir);
        row.ftpFile = shell::WideToMbyte(fields.file);
        if (const auto warning = record::WriteRowWarning(row)) {
            std::fprintf(
                io.err, "%s\n",
                shell::Said({u"warning: %s", u"upozorenje: %s"}, {shell::WideToMbyte(*warning)})
                    .c_str());
        }
    }
    if (!closed) {
        if (!ok) {
            PrintFailure(io.err, message, detail);
        }
        ReportCloseFailed(io.err);
        return kExitFailure;
    }
    if (ok) {
        std::fprintf(io.out, "%s\n", Say(kUpdateDone).c_str());
        return kExitOk;
    }
    PrintFailure(io.err, message, detail);
    return kExitFailure;
}

}  // namespace meshwarden

#include "meshwarden/cli/update_options.h"

#include <algorithm>
#include <cstdlib>

#include "meshwarden/cli/network_input.h"
#include "meshwarden/messages.h"
#include "meshwarden/update/ftp_settings.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {

namespace {

using shell::Said;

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
std::string WrongAddress(const shell::MessagePair& hint) {
    return shell::WideToMbyte(shell::PickText(MessageOf(WifiMessage::WrongFtpAddress))) +
           "\n--host: " + Said(hint) + Said({u", e.g. %s", u", npr. %s"}, {"192.168.1.20:21"});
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
            error = WrongAddress(
                {u"the port is a number from 1 to 65535", u"priključak je broj od 1 do 65535"});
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
            {u"an IPv4 address a.b.c.d, optionally with :PORT (the module cannot look up a host "
             u"name)",
             u"IPv4 adresa a.b.c.d, po želji s :PRIKLJUČAK (modul ne može potražiti ime "
             u"poslužitelja)"});
        return false;
    }
    host = std::string(text);
    return true;
}

constexpr shell::MessagePair kSecretRefused = {
    u"secrets are not taken from the command line; use MESHWARDEN_PASSPHRASE / "
    u"MESHWARDEN_FTP_PASSWORD or --ftp-password-stdin",
    u"tajne se ne uzimaju iz naredbenog retka; koristite MESHWARDEN_PASSPHRASE / "
    u"MESHWARDEN_FTP_PASSWORD ili --ftp-password-stdin"};

}  // namespace

shell::Command UpdateEntry() {
    shell::Command entry;
    entry.name = "update";
    entry.summary = {u"updates the module's firmware over FTP",
                     u"ažurira firmver modula preko FTP-a"};
    entry.example = {u"update --ssid Workshop --profile default",
                     u"update --ssid Radiona --profile default"};
    entry.options = {
        {"--ssid",
         {u"SSID", u"SSID"},
         {u"the network the module joins for the update", u"mreža na koju se modul spaja"},
         true},
        {"--profile",
         {u"default|custom", u"default|custom"},
         {u"fills the FTP fields from a stored profile", u"popunjava FTP polja iz profila"}},
        {"--host",
         {u"HOST[:PORT]", u"ADRESA[:PRIKLJUČAK]"},
         {u"the FTP server's IPv4 address", u"IPv4 adresa FTP poslužitelja"}},
        {"--user", {u"USER", u"KORISNIK"}, {u"the FTP user", u"FTP korisnik"}},
        {"--file", {u"FILE", u"DATOTEKA"}, {u"the firmware image", u"slika firmvera"}},
        {"--dir", {u"DIR", u"MAPA"}, {u"the FTP folder", u"FTP mapa"}},
        {"--timeout",
         {u"SECONDS", u"SEKUNDE"},
         {u"the FTP time-out, 5 to 50", u"FTP vremensko ograničenje, od 5 do 50"}},
        {"--ftp-password-stdin",
         {},
         {u"the FTP password from the next line of standard input",
          u"FTP lozinka iz sljedećeg retka standardnog ulaza"}},
    };
    for (const std::string_view secret :
         {"--pass", "--password", "--passphrase", "--ftp-password"}) {
        entry.refused.emplace_back(secret, kSecretRefused);
    }
    return entry;
}

bool UpdateOptionsFrom(const shell::CommandLine& line, UpdateOptions& options, std::string& error) {
    std::string ssidProblem;
    const std::optional<std::string> ssid =
        CheckSsid(line.Value("--ssid").value_or(""), ssidProblem);
    if (!ssid) {
        error = ssidProblem;
        return false;
    }
    options.ssid = *ssid;
    options.ftpPasswordFromStdin = line.Has("--ftp-password-stdin");
    if (const auto profile = line.Value("--profile")) {
        if (*profile != "default" && *profile != "custom") {
            error = Said({u"--profile is default or custom", u"--profile je default ili custom"});
            return false;
        }
        options.profile = *profile;
    }
    if (const auto value = line.Value("--host")) {
        std::string host;
        if (!CheckHost(*value, host, error)) {
            return false;
        }
        options.host = host;
    }
    options.user = line.Value("--user");
    options.file = line.Value("--file");
    options.dir = line.Value("--dir");
    if (const auto value = line.Value("--timeout")) {
        char* end = nullptr;
        const long seconds = std::strtol(value->c_str(), &end, 10);
        if (value->empty() || *end != '\0' || seconds < kFtpTimeoutMin ||
            seconds > kFtpTimeoutMax) {
            error = Said({u"--timeout is a number of seconds from 5 to 50",
                          u"--timeout je broj sekundi od 5 do 50"});
            return false;
        }
        options.timeout = int(seconds);
    }
    return true;
}

bool ParseUpdateOptions(const std::vector<std::string>& args, UpdateOptions& options,
                        std::string& error) {
    shell::Program program;
    program.name = "meshwarden-cli";
    program.commands.push_back(UpdateEntry());
    std::vector<std::string> words = {"meshwarden-cli", "update"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    const shell::Reading reading = shell::ReadCommandLine(program, int(argv.size()), argv.data());
    if (reading.outcome != shell::Reading::Outcome::Run) {
        error = reading.text;
        return false;
    }
    return UpdateOptionsFrom(reading.line, options, error);
}

}  // namespace meshwarden

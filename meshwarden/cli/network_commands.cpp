// save and test as the command table reads them: the network's fields taken and refused before
// the device is waited for and before a passphrase is asked.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "meshwarden/cli/cli_commands.h"
#include "meshwarden/cli/network_input.h"
#include "shell/terminal/command_table.h"

namespace meshwarden {

namespace {

// The security words scan prints, as --auth takes them.
constexpr const char* kAuthWords[] = {"Open", "WEP", "WPAv1", "WPA2PSK", "MIXED"};

// The word as scan prints it, whatever its case; empty when it is none of them.
std::string KnownAuthWord(const std::string& word) {
    for (const char* known : kAuthWords) {
        const std::string k(known);
        if (k.size() == word.size() &&
            std::equal(k.begin(), k.end(), word.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return k;
        }
    }
    return {};
}

}  // namespace

int CliNetworkCommand(const shell::CommandLine& line, bool save) {
    NetworkFields fields;
    std::string problem;
    const std::optional<std::string> ssid = CheckSsid(line.Value("--ssid").value_or(""), problem);
    if (!ssid) {
        return CliUsage(problem);
    }
    fields.ssid = *ssid;
    if (const std::optional<std::string> auth = line.Value("--auth")) {
        fields.auth = KnownAuthWord(*auth);
        if (fields.auth.empty()) {
            std::string words;
            for (const char* word : kAuthWords) {
                words += std::string(words.empty() ? "" : ", ") + word;
            }
            return CliUsage(
                shell::Said({u"--auth %s: not a security word scan prints (%s)",
                             u"--auth %s: nije sigurnosna riječ koju scan ispisuje (%s)"},
                            {*auth, words}));
        }
    }
    if (const int refused =
            TakePassphrase(std::getenv("MESHWARDEN_PASSPHRASE"), stdin, stderr,
                           shell::Said({u"Passphrase: ", u"Lozinka: "}), fields.passphrase);
        refused != kExitOk) {
        return refused;
    }
    if (const int refused = RefuseUnsendable(stderr, fields.ssid, fields.passphrase);
        refused != kExitOk) {
        return refused;
    }
    WarnOfDollars(stderr, fields.ssid, fields.passphrase);
    if (save && line.Has("--test")) {
        return CliSaveAndTest(fields);
    }
    return save ? CliSave(fields) : CliTest(fields);
}

}  // namespace meshwarden

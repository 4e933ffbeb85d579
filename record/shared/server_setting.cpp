/*
 * Finds the connection string for the shared record and turns it into a ServerSetting that callers
 * can act on. RecordServer takes the environment variable or else reads the settings file through
 * RecordServerOf; a text found either way goes to CheckConnectionString, where libpq parses it.
 * The outcome has three states: not configured, configured with a problem, and usable. Callers
 * therefore look at `configured`, then `problem`, before they use `conninfo`, and put `shown` into
 * messages.
 */
#include "record/shared/server_setting.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "shell/terminal/command_table.h"

namespace record::shared {

namespace {

constexpr const char* kVariable = "TALVORIN_RECORD_SERVER";

constexpr shell::MessagePair kUnreadable = {
    u"the shared record's connection string cannot be read: %s",
    u"niz za spajanje na zajednički zapis ne može se pročitati: %s"};
constexpr shell::MessagePair kCarriesSecret = {
    u"the shared record's connection string carries a %s; keep it in ~/.pgpass (or PGPASSFILE, "
    u"or the service file) instead",
    u"niz za spajanje na zajednički zapis sadrži %s; držite ga u ~/.pgpass (ili PGPASSFILE, ili "
    u"datoteci usluge)"};
constexpr shell::MessagePair kTooLarge = {u"%s is larger than a settings file can be",
                                          u"%s je veća nego što datoteka postavki smije biti"};
// A settings file is a few lines; anything larger is not ours.
constexpr std::streamsize kMaxConfigBytes = 64 * 1024;

// A relative, empty or unset variable counts as absent, so the settings path cannot depend on the
// current directory.
std::filesystem::path AbsoluteFrom(const char* value) {
    return value != nullptr && value[0] == '/' ? std::filesystem::path(value)
                                               : std::filesystem::path();
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Qt writes a value with spaces or '=' inside quotes, with \" and \\ escaped.
std::string Unquote(const std::string& value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return value;
    }
    std::string out;
    // The bound i + 2 keeps the closing quote from being taken as an escaped character. So "a\"b"
    // gives a"b, while in "a\" the backslash has just the closing quote after it and stays, giving
    // a\.
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) {
            ++i;
        }
        out += value[i];
    }
    return out;
}

}  // namespace

std::filesystem::path RecordConfigFile() {
    std::filesystem::path base = AbsoluteFrom(std::getenv("XDG_CONFIG_HOME"));
    if (base.empty()) {
        const std::filesystem::path home = AbsoluteFrom(std::getenv("HOME"));
        if (home.empty()) {
            return {};
        }
        base = home / ".config";
    }
    return base / "Talvorin" / "Record.conf";
}

std::string RecordServerOf(const std::string& iniText) {
    std::istringstream in(iniText);
    std::string line;
    bool general = true;  // keys before any section are Qt's [General]
    std::string found;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line.front() == '[') {
            general = line == "[General]";
            continue;
        }
        // Splitting at the first '=' matters because the value holds more of them:
        // RecordServer="host=db dbname=rec" yields host=db dbname=rec. When the key occurs twice,
        // the later one wins.
        const auto equals = line.find('=');
        if (general && equals != std::string::npos &&
            Trim(line.substr(0, equals)) == "RecordServer") {
            found = Unquote(Trim(line.substr(equals + 1)));
        }
    }
    return found;
}

ServerSetting CheckConnectionString(const std::string& text) {
    ServerSetting setting;
    setting.conninfo = Trim(text);
    setting.configured = !setting.conninfo.empty();
    if (!setting.configured) {
        return setting;
    }
    char* error = nullptr;
    // The options are released on each return below, while the error text is a separate allocation
    // that needs PQfreemem.
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(setting.conninfo.c_str(), &error), &PQconninfoFree);
    if (!options) {
        // libpq's parse errors quote no value, so the text stays safe to show.
        std::string reason = error != nullptr ? Trim(error) : "out of memory";
        PQfreemem(error);
        for (char& c : reason) {
            c = c == '\n' ? ' ' : c;
        }
        setting.problem = shell::Said(kUnreadable, {reason});
        return setting;
    }
    // The array ends at a null keyword, and options the text did not set have a null value. The
    // loop goes on past a secret, so `shown` still gets the remaining options.
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (o->val == nullptr) {
            continue;
        }
        const std::string keyword = o->keyword;
        // The client key's passphrase is as secret as the password.
        if (keyword == "password" || keyword == "sslpassword") {
            setting.problem = shell::Said(kCarriesSecret, {keyword});
            continue;
        }
        std::string value = o->val;
        // Values are quoted again by libpq's rules so that `shown` still reads as a connection
        // string: my db becomes 'my db', it's becomes 'it\'s', and an empty value becomes ''.
        const bool plain = !value.empty() && value.find_first_of(" '\\") == std::string::npos;
        if (!plain) {
            std::string quoted = "'";
            for (char c : value) {
                quoted += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
            }
            value = quoted + "'";
        }
        setting.shown += (setting.shown.empty() ? "" : " ") + keyword + "=" + value;
    }
    return setting;
}

ServerSetting RecordServer() {
    if (const char* value = std::getenv(kVariable)) {
        return CheckConnectionString(value);
    }
    const std::filesystem::path file = RecordConfigFile();
    if (file.empty()) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    // Room for one byte past the limit tells a file of exactly 65536 bytes, which passes, from a
    // larger one, which is refused without reading the rest.
    std::string text(static_cast<std::size_t>(kMaxConfigBytes) + 1, '\0');
    in.read(text.data(), kMaxConfigBytes + 1);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(kMaxConfigBytes)) {
        ServerSetting setting;
        // Marked as configured so that callers report the problem instead of taking it for no
        // server.
        setting.configured = true;
        setting.problem = shell::Said(kTooLarge, {file.string()});
        return setting;
    }
    return CheckConnectionString(RecordServerOf(text));
}

}  // namespace record::shared

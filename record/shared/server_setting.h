#pragma once
// Which shared record the programs send to: one libpq connection string, from
// TALVORIN_RECORD_SERVER or else RecordServer in ~/.config/Talvorin/Record.conf. The password is
// never ours to keep: libpq finds it in ~/.pgpass, PGPASSFILE or the service file.

#include <filesystem>
#include <string>

namespace record::shared {

struct ServerSetting {
    bool configured = false;
    std::string conninfo;  // as given, for libpq
    std::string shown;     // the same without any password, for messages
    std::string problem;   // why the setting cannot be used; empty when it can
};

// $XDG_CONFIG_HOME/Talvorin/Record.conf, ~/.config/ without it. Empty without a folder.
std::filesystem::path RecordConfigFile();

// The environment variable when set (empty: no server), else the file's setting.
ServerSetting RecordServer();

// A connection string (keyword=value pairs or a postgresql:// URI) checked and shown: one that
// carries a password is refused, since the password would then sit in our settings.
ServerSetting CheckConnectionString(const std::string& text);

// The RecordServer value of an INI text as Qt's settings write it ([General] or no section);
// empty when it has none.
std::string RecordServerOf(const std::string& iniText);

}  // namespace record::shared

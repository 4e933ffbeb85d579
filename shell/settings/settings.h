#pragma once
// The program's settings: organisation "Talvorin", application = the application name (which the
// programs set; else the executable's base name), all values directly in that key.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

int GetProfileInt(const QString& name, int defaultValue);
void WriteProfileInt(const QString& name, int value);
// A text value, trimmed; `defaultValue` when it is missing or blank.
QString GetProfileString(const QString& name, const QString& defaultValue);
// The same in the message tables' UTF-16, for logic that keeps Qt's strings out of its code.
std::u16string GetProfileText(const char* name, std::u16string_view defaultValue);

// "Lang" as a language identifier: 26 stays 26, anything else (missing included) is 9.
uint16_t ReadLanguage();

}  // namespace shell

namespace shell {

// The settings' application name (the executable's base name), for code that opens a group of
// its own, such as a profile kept in a subkey.
QString SettingsApplicationName();

}  // namespace shell

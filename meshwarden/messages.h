#pragma once
// meshwarden/: the WiFi configurator, one folder per layer, each on the ones before it:
// module/ (the channel to the WiFi module), wifi/ (Scan, Save, Test), update/ (the firmware
// update and its FTP profiles), cli/ (meshwarden-cli) and dialog/ (the windows). The texts of
// both languages, in this file, serve them all.
//
// The WiFi configurator's message pairs, named by position in two parallel tables.

#include <cstddef>

#include "shell/language.h"

namespace meshwarden {

enum class WifiMessage : std::size_t {
    ErrorCaption,
    UnknownError,
    SelectLanguage,
    AboutMenu,
    Default,
    AuthMode,
    Scanning,
    WifiNotConnected,
    CloseDirectFailed,
    DiagnosticFailed,
    ModuleError,
    OpenDirectFailed,
    ScanFailed,
    LibraryNotFound,
    DeviceConnected,
    DeviceNotConnected,
    SearchingDevice,
    SavingConfiguration,
    SsidEmpty,
    InvalidCharacter,
    SsidSetFailed,
    PhraseSetFailed,
    WepKeySetFailed,
    SaveFailed,
    ConnectionTest,
    ConnectionTestFailed,
    Update,
    Command,
    Execute,
    ExecuteCommand,
    ExecuteUpdate,
    SwitchingToUpdate,
    FirmwareUpdateFailed,
    WrongFtpAddress,
    Scan,
    AdvancedMode,
    DeviceInUse,
    Count
};

shell::MessagePair MessageOf(WifiMessage message);

}  // namespace meshwarden

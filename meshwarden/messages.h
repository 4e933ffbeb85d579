#pragma once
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
    Count
};

shell::MessagePair MessageOf(WifiMessage message);

}  // namespace meshwarden

#pragma once
// meshwarden/: the WiFi configurator, one folder per layer, each on the ones before it:
// module/ (the channel to the WiFi module), wifi/ (Scan, Save, Test), update/ (the firmware
// update and its FTP profiles), cli/ (meshwarden-cli) and dialog/ (the windows). The texts of
// both languages, in this file, serve them all.
//
// The WiFi configurator's message pairs, named by position in two parallel tables.

#include <cstddef>

#include "shell/text/language.h"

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

// Our own lines beside the tables' messages.
// After "Failed to Close WiFi direct mode !": what the user can do about it.
inline constexpr shell::MessagePair kMayStillBeInDirectMode = {
    u"The device may still be in pass-through: run meshwarden-cli status.",
    u"Uređaj je možda još u prolaznom načinu: pokrenite meshwarden-cli status."};
// Save or Test of a network whose name came from the air as bytes that are not UTF-8.
inline constexpr shell::MessagePair kSsidNotText = {
    u"The network's name is not valid UTF-8 text, so it cannot be sent to the module as shown.",
    u"Naziv mreže nije ispravan UTF-8 tekst pa se ne može poslati modulu kako je prikazan."};
// The detail line of a failure during which the device went away.
inline constexpr shell::MessagePair kDeviceDisconnected = {u"The device was disconnected.",
                                                           u"Uređaj je odspojen."};

}  // namespace meshwarden

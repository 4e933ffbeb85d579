#include "meshwarden/messages.h"

#include <array>
#include <string_view>

namespace meshwarden {
namespace {

// Count comes last in the enum, so its value is the number of messages before it, 36.
constexpr std::size_t kCount = std::size_t(WifiMessage::Count);

// Both tables in the order of WifiMessage, with the wording (and typos) the users know.
constexpr std::array<std::u16string_view, kCount> kEnglish = {
    u"Error Message",
    u"Unknown Error !",
    u"Select Language ...",
    u"About TALVORIN WiFi Configurator ...",
    u"Default",
    u"Auth. Mode:",
    u"Scanning for available WiFi networks ...",
    u"WiFi Device not connected or busy !",
    u"Failed to Close WiFi direct mode !",
    u"WiFi Module initial diagnostic failed !\nPlease check the Device connection and enter the "
    u"Service mode.",
    u"WiFi Module error detected !",
    u"Failed to open direct mode !",
    u"WiFi networks scan failed !",
    u"OBX DLL library not found !",
    u"Device connected.",
    u"Device not connected or busy !",
    u"Searching for available Device ...",
    u"Saving the WiFi configuration ...",
    u"WiFi SSID is empty !",
    u"Invalid character in the SSID or passphrase !",
    u"WiFi SSID set failed !",
    u"WiFi Phrase set failed !",
    u"WiFi WEP Key set failed !",
    u"WiFi Save configuration failed !",
    u"WiFi connection test ...",
    u"WiFi connection test failed !",
    u"Update",
    u"Command",
    u"Execute",
    u"Execute WiFi command ...",
    u"Execute WiFi update ...",
    u"Switching to update mode ...",
    u"WiFi Firmware update failed !",
    u"WiFi Wrong FTP address !",
    u"Scan",
    u"Advanced Mode",
    u"The device is in use by another program.",
};

constexpr std::array<std::u16string_view, kCount> kCroatian = {
    u"Poruka o pogrešci",
    u"Nepoznata greška !",
    u"Izbor jezika ...",
    u"O TALVORIN WiFi Konfiguratora ...",
    u"Tvornička postavka",
    u"Modalitet Aut.:",
    u"Pretraživanje dostupnih WiFi mreža ...",
    u"WiFi uređaj nije spojen ili je zauzet !",
    u"Greška u zatvaranju direktnog moda !",
    u"Neuspiješna početna dijagnoza WiFi modula !\nMolimo provjerite Device veze i unesite "
    u"Service moda.",
    u"Greška WiFi modula !",
    u"Neuspjeh u otvaranju direktnog moda !",
    u"Neuspješna pretraga WiFi mreže !",
    u"OBX DLL biblioteka nije pronađena !",
    u"Uređaj povezan.",
    u"Uređaj nije povezan ili je zauzet !",
    u"Pretraga za dostupnim uređajima ...",
    u"Spremanje WiFi konfiguracije ...",
    u"WiFi SSID je prazan !",
    u"Neispravan znak u SSID-u ili zaporci !",
    u"Podešavanje WiFi SSID neuspješno !",
    u"WiFi podešavanje zaporka neuspješno !",
    u"WiFi WEP ključ podešavanje nuspješno !",
    u"Neuspješno spremanje konfiguracije WiFi !",
    u"WiFi veza test ...",
    u"WiFi veza test neuspješan !",
    u"Dodati",
    u"Komanda",
    u"Izvršiti",
    u"Izvršiti WiFi komanda ...",
    u"Izvršiti WiFi ažuriranje ...",
    u"Prijelaz na modalitet ažuriranje ...",
    u"WiFi Firmware dodati neuspješan !",
    u"WiFi Wrong FTP address !",
    u"Skenirati",
    u"Advanced Mode",
    u"Uređaj koristi drugi program.",
};

// An array accepts too few initialisers and fills the rest with empty views, so completeness needs
// its own check. Two swapped texts are both filled and pass it, so the order has to be checked by
// eye.
static_assert(shell::AllFilled(kEnglish) && shell::AllFilled(kCroatian));

}  // namespace

// DeviceConnected, for example, has the value 14 and yields "Device connected." with "Uređaj
// povezan.". The index is not range-checked, so Count, one past the last entry, must not be
// passed.
shell::MessagePair MessageOf(WifiMessage message) {
    const auto index = std::size_t(message);
    return {kEnglish[index], kCroatian[index]};
}

}  // namespace meshwarden

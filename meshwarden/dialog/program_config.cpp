/*
 * Gives the shared shell this program's own values: about texts as English and Croatian pairs,
 * other texts from the message tables, and the sizes and icon.
 */
#include "meshwarden/dialog/program_config.h"

#include "meshwarden/messages.h"

namespace meshwarden {

const shell::ProgramConfig& ConfiguratorConfig() {
    // Built on the first call and kept, so the returned reference stays valid. Values are matched
    // by position and must follow ProgramConfig's field order.
    static const shell::ProgramConfig config{
        {u"About TALVORIN WiFi Configurator", u"O TALVORIN WiFi Konfiguratora"},
        {u"TALVORIN WiFi Configurator, Version 1.0.0.7",
         u"TALVORIN WiFi Konfigurator, Verzija 1.0.0.7"},
        {u"Sets up the WiFi module of TALVORIN devices.", u"Podešava WiFi modul TALVORIN uređaja."},
        MessageOf(WifiMessage::AboutMenu),
        MessageOf(WifiMessage::SelectLanguage),
        MessageOf(WifiMessage::SearchingDevice),
        1004,
        QSize(420, 42),
        QRect(11, 11, 395, 20),
        300,
        -80,
        true,  // About and language dialogs belong to the main dialog
        QStringLiteral(":/icons/meshwarden.png"),
    };
    return config;
}

}  // namespace meshwarden

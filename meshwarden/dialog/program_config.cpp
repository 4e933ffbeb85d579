#include "meshwarden/dialog/program_config.h"

#include "meshwarden/messages.h"

namespace meshwarden {

const shell::ProgramConfig& ConfiguratorConfig() {
    static const shell::ProgramConfig config{
        .aboutCaption = {u"About TALVORIN WiFi Configurator", u"O TALVORIN WiFi Konfiguratora"},
        .aboutName = {u"TALVORIN WiFi Configurator, Version 1.0.0.7",
                      u"TALVORIN WiFi Konfigurator, Verzija 1.0.0.7"},
        .aboutNote = {u"Sets up the WiFi module of TALVORIN devices.",
                      u"Podešava WiFi modul TALVORIN uređaja."},
        .aboutMenu = MessageOf(WifiMessage::AboutMenu),
        .selectLanguage = MessageOf(WifiMessage::SelectLanguage),
        .searching = MessageOf(WifiMessage::SearchingDevice),
        .progressBarId = 1004,
        .progressSize = QSize(420, 42),
        .progressBar = QRect(11, 11, 395, 20),
        .progressWaitMs = 300,
        .progressOffsetY = -80,
        .subDialogsOwned = true,  // About and language dialogs belong to the main dialog
        .iconPath = QStringLiteral(":/icons/meshwarden.png"),
    };
    return config;
}

}  // namespace meshwarden

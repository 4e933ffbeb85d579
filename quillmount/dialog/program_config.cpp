/*
 * Supplies the loader's captions, icon and progress window measures to the shared dialog shell, as
 * one object that lives for the whole run. The dialog passes the same object to its base class and
 * to the progress calls.
 */
#include "quillmount/dialog/program_config.h"

#include "quillmount/messages.h"

namespace quillmount {

const shell::ProgramConfig& LoaderConfig() {
    // Built on the first call. The texts are kept in both languages, so a later change of language
    // needs no rebuild. The progress bar ends at 11 + 399 = 410 of 420 across and 13 + 18 = 31 of
    // 41 down, which leaves 10 on both sides.
    static const shell::ProgramConfig config{
        .aboutCaption = {u"About TALVORIN Certificate Loader",
                         u"O TALVORIN Certifikat Utovarivača"},
        .aboutName = {u"TALVORIN Certificate Loader, Version 1.0.0.8",
                      u"TALVORIN Certifikat Utovarivač, Verzija 1.0.0.8"},
        .aboutNote = {u"Loads fiscalization certificates into TALVORIN devices.",
                      u"Unosi fiskalizacijske certifikate u TALVORIN uređaje."},
        .aboutMenu = MessageOf(LoaderMessage::AboutMenu),
        .selectLanguage = MessageOf(LoaderMessage::SelectLanguage),
        .searching = MessageOf(LoaderMessage::SearchingDevice),
        .progressBarId = 1013,
        .progressSize = QSize(420, 41),
        .progressBar = QRect(11, 13, 399, 18),
        .progressWaitMs = 400,
        .progressOffsetY = 0,
        .subDialogsOwned = false,  // the loader's About and language dialogs have no owner
        .iconPath = QStringLiteral(":/icons/quillmount.png"),
    };
    return config;
}

}  // namespace quillmount

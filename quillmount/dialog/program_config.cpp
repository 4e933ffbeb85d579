/*
 * Supplies the texts, sizes and other values with which the shared shell presents this loader.
 */
#include "quillmount/dialog/program_config.h"

#include "quillmount/messages.h"

namespace quillmount {

const shell::ProgramConfig& LoaderConfig() {
    // Built on the first call and kept until exit, so the returned reference stays valid for its
    // holders. The values are matched to the struct's fields by position, so their order must
    // follow its declaration.
    static const shell::ProgramConfig config{
        {u"About TALVORIN Certificate Loader", u"O TALVORIN Certifikat Utovarivača"},
        {u"TALVORIN Certificate Loader, Version 1.0.0.8",
         u"TALVORIN Certifikat Utovarivač, Verzija 1.0.0.8"},
        {u"Loads fiscalization certificates into TALVORIN devices.",
         u"Unosi fiskalizacijske certifikate u TALVORIN uređaje."},
        MessageOf(LoaderMessage::AboutMenu),
        MessageOf(LoaderMessage::SelectLanguage),
        MessageOf(LoaderMessage::SearchingDevice),
        1013,
        QSize(420, 41),
        QRect(11, 13, 399, 18),
        400,
        0,
        false,  // the loader's About and language dialogs have no owner
        QStringLiteral(":/icons/quillmount.png"),
    };
    return config;
}

}  // namespace quillmount

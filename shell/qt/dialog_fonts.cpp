#include "shell/qt/dialog_fonts.h"

#include <QFont>
#include <QStringList>

namespace shell {

void InstallDialogFonts() {
    const QStringList standIns = {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                  QStringLiteral("DejaVu Sans")};
    for (const QString& family :
         {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("MS Shell Dlg")}) {
        if (QFont::substitutes(family).isEmpty()) {
            QFont::insertSubstitutions(family, standIns);
        }
    }
}

}  // namespace shell

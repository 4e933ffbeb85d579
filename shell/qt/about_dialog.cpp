/*
 * Fills the generated About form from the program's config, in the language the template number
 * selects; OK closes it as accepted.
 */
#include "shell/qt/about_dialog.h"

#include <QIcon>
#include <QPushButton>

#include "shell/qt/dialog_fonts.h"
#include "shell/qt/qstring.h"
#include "ui_about_dialog.h"

namespace shell {

CAboutDlg::CAboutDlg(int templateId, const ProgramConfig& config, QWidget* parent)
    : QDialog(parent) {
    InstallDialogFonts();
    // Only holds pointers: setupUi parents the widgets to the dialog, so they outlive this local.
    Ui::CAboutDlg ui;
    ui.setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setObjectName(QStringLiteral("CAboutDlg_%1").arg(templateId));
    // Template 101 takes the Croatian half of a pair, any other number the English one.
    const auto text = [templateId](const MessagePair& pair) {
        return ToQString(templateId == 101 ? pair.croatian : pair.english);
    };
    setWindowTitle(text(config.aboutCaption));
    ui.name->setText(text(config.aboutName));
    ui.note->setText(text(config.aboutNote));
    ui.ctl_128->setPixmap(QIcon(config.iconPath).pixmap(32, 32));
    connect(ui.ctl_1, &QPushButton::clicked, this, &CAboutDlg::accept);
}

}  // namespace shell

#include "shell/qt/lang_dialog.h"

#include <QComboBox>
#include <QPushButton>

#include "shell/qt/dialog_fonts.h"
#include "shell/qt/main_dialog.h"
#include "shell/settings/settings.h"
#include "shell/text/language.h"
#include "ui_lang_dialog.h"

namespace shell {

CLangDlg::CLangDlg(QWidget* parent) : QDialog(parent) {
    InstallDialogFonts();
    Ui::CLangDlg ui;
    ui.setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui.ctl_1, &QPushButton::clicked, this, &CLangDlg::accept);
    ui.ctl_1033->addItem(QStringLiteral("English"), int(kLanguageEnglish));
    ui.ctl_1033->addItem(QStringLiteral("Hrvatski"), int(kLanguageCroatian));
    ui.ctl_1033->setCurrentIndex(ReadLanguage() == kLanguageCroatian ? 1 : 0);
}

void CLangDlg::accept() {
    auto* list = FindControl<QComboBox>(this, 1033);
    m_nLang = list->currentIndex() < 0 ? -1 : list->currentData().toInt();
    QDialog::accept();
}

}  // namespace shell

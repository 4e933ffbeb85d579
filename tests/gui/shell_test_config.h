#pragma once
// What the shell's own GUI tests share: a program's texts and layout for a bare main dialog, and
// the progress windows on screen.

#include <QApplication>
#include <QList>

#include "shell/qt/program_config.h"
#include "shell/qt/progress.h"

namespace gui_test {

inline const shell::ProgramConfig kShellConfig{
    .aboutCaption = {u"About", u"O"},
    .aboutName = {u"Name", u"Ime"},
    .aboutNote = {u"Note", u"Napomena"},
    .aboutMenu = {u"About ...", u"O ..."},
    .selectLanguage = {u"Select Language ...", u"Izbor jezika ..."},
    .searching = {u"Searching ...", u"Pretraga ..."},
    .progressBarId = 1004,
    .progressSize = QSize(420, 42),
    .progressBar = QRect(11, 11, 395, 20),
    .progressWaitMs = 300,
    .progressOffsetY = -80,
    .subDialogsOwned = true,
    .iconPath = QString(),
};

inline QList<shell::ProgressWindow*> VisibleProgressWindows() {
    QList<shell::ProgressWindow*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<shell::ProgressWindow*>(widget);
        if (window != nullptr && window->isVisible()) {
            shown.append(window);
        }
    }
    return shown;
}

}  // namespace gui_test

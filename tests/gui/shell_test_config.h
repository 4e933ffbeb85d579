#pragma once
// What the shell's own GUI tests share: a program's texts and layout for a bare main dialog, and
// the progress windows on screen.

#include <QApplication>
#include <QList>

#include "shell/qt/program_config.h"
#include "shell/qt/progress.h"

namespace gui_test {

inline const shell::ProgramConfig kShellConfig{
    {u"About", u"O"},
    {u"Name", u"Ime"},
    {u"Note", u"Napomena"},
    {u"About ...", u"O ..."},
    {u"Select Language ...", u"Izbor jezika ..."},
    {u"Searching ...", u"Pretraga ..."},
    1004,
    QSize(420, 42),
    QRect(11, 11, 395, 20),
    300,
    -80,
    true,
    QString(),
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

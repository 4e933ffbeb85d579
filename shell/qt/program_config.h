#pragma once
// The values in which the shell differs between the two programs.

#include <QRect>
#include <QSize>
#include <QString>

#include "shell/text/language.h"

namespace shell {

struct ProgramConfig {
    MessagePair aboutCaption;    // About dialog's title
    MessagePair aboutName;       // first line: name and version
    MessagePair aboutNote;       // second line
    MessagePair aboutMenu;       // context-menu entry opening About
    MessagePair selectLanguage;  // context-menu entry opening the language dialog
    MessagePair searching;       // caption of the start-up search's progress window
    int progressBarId;
    QSize progressSize;       // pixels
    QRect progressBar;        // pixels
    unsigned progressWaitMs;  // how long the owner of a record waits for its window to go
    int progressOffsetY;      // added to the vertical middle of the owner
    bool subDialogsOwned;     // About and language dialogs have the main dialog as parent
    QString iconPath;
};

}  // namespace shell

#pragma once
// The start-up loop both programs run: the main dialog in the stored language, built anew
// whenever it ends asking for a restart.

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/qt/main_dialog.h"

namespace shell {

using DialogFactory = std::function<std::unique_ptr<MainDialog>(int templateId)>;

// Runs main dialogs until one ends without asking for a restart. Each pass reads "Lang", writes
// it back normalised (so it exists after the first start) and opens template 103 for Croatian,
// 102 otherwise.
void InitInstance(const DialogFactory& makeDialog);

// Installs Qt's own Croatian catalogue for Croatian and removes it for any other language, so
// Qt's standard texts (OK/Cancel of the questions, the file dialog) follow the dialogs'.
void UseQtTranslation(uint16_t language);

// The process's exit code.
int ExitInstance();

}  // namespace shell

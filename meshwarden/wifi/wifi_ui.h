#pragma once
// What the configurator's feature logic needs from its face, beyond DialogUi: the progress
// window, the error box, reading fields and the network list. The dialog implements it on its
// widgets, the command line on the terminal, tests with a recorder.

#include <string>
#include <vector>

#include "shell/ui/dialog_ui.h"

namespace meshwarden {

class WifiUi : public shell::DialogUi {
  public:
    // Shows the progress window with the caption (nothing happens if one is showing).
    virtual void StartProgress(std::u16string_view caption) = 0;
    // The error box; blocks until it is closed. An empty text shows "Unknown Error !".
    virtual void ShowError(std::u16string_view text) = 0;
    virtual std::u16string GetText(int controlId) = 0;
    // The network list (1024): replaced as a whole, read as a whole.
    virtual void SetListLines(const std::vector<std::u16string>& lines) = 0;
    virtual std::vector<std::u16string> ListLines() = 0;
};

}  // namespace meshwarden

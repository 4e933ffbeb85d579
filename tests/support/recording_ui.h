#pragma once
// Recorders of a dialog without widgets: they keep the controls' state and the order of what was
// done. RecordingDialogUi is the DialogUi part every program's recorder shares; RecordingUi is a
// plain DialogUi that also logs each text it is given.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ui/dialog_ui.h"

namespace test_support {

// `Ui` is DialogUi or an interface derived from it; the recorder of that interface adds the rest.
template <class Ui>
class RecordingDialogUi : public Ui {
  public:
    bool IsEnabled(int id) override {
        const auto found = disabled.find(id);
        return found == disabled.end() || !found->second;
    }
    void SetEnabled(int id, bool enabled) override {
        disabled[id] = !enabled;
        log.push_back((enabled ? "enable " : "disable ") + std::to_string(id));
    }
    void SetText(int id, std::u16string_view value) override { text[id] = std::u16string(value); }
    void CloseProgress() override { log.push_back("close progress"); }

    std::map<int, bool> disabled;
    std::map<int, std::u16string> text;
    std::vector<std::string> log;
};

}  // namespace test_support

namespace testing_ui {

class RecordingUi : public test_support::RecordingDialogUi<shell::DialogUi> {
  public:
    void SetText(int id, std::u16string_view value) override {
        RecordingDialogUi::SetText(id, value);
        log.push_back("text " + std::to_string(id));
    }
};

}  // namespace testing_ui

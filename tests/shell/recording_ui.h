#pragma once
// A DialogUi without widgets: it keeps the controls' state and the order of what was done.

#include <map>
#include <string>
#include <vector>

#include "shell/qt/dialog_ui.h"

namespace testing_ui {

class RecordingUi : public shell::DialogUi {
  public:
    bool IsEnabled(int id) override { return !disabled.count(id) || !disabled[id]; }
    void SetEnabled(int id, bool enabled) override {
        disabled[id] = !enabled;
        log.push_back((enabled ? "enable " : "disable ") + std::to_string(id));
    }
    void SetText(int id, std::u16string_view value) override {
        text[id] = std::u16string(value);
        log.push_back("text " + std::to_string(id));
    }
    void CloseProgress() override { log.push_back("close progress"); }

    std::map<int, bool> disabled;
    std::map<int, std::u16string> text;
    std::vector<std::string> log;
};

}  // namespace testing_ui

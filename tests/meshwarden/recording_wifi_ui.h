/*
 * Each call lands in a public map or list, which a test may also fill by hand. Texts and list
 * lines go both ways through the same storage. The log keeps the order of enabling, progress and
 * error calls; text and list changes are not in it.
 */
#pragma once
// A WifiUi without widgets: fields to fill before an operation, and the record of what it did.

#include <map>
#include <string>
#include <vector>

#include "meshwarden/wifi/wifi_ui.h"

namespace testing_ui {

class RecordingWifiUi : public meshwarden::WifiUi {
  public:
    // An id that was never set counts as enabled. Testing count first keeps the lookup from adding
    // an entry.
    bool IsEnabled(int id) override { return !disabled.count(id) || !disabled[id]; }
    void SetEnabled(int id, bool enabled) override {
        disabled[id] = !enabled;
        log.push_back((enabled ? "enable " : "disable ") + std::to_string(id));
    }
    void SetText(int id, std::u16string_view value) override { text[id] = std::u16string(value); }
    std::u16string GetText(int id) override { return text[id]; }
    void CloseProgress() override {
        progress = false;
        log.push_back("close progress");
    }
    void StartProgress(std::u16string_view caption) override {
        progress = true;
        captions.emplace_back(caption);
        log.push_back("progress");
    }
    // Adds one if a progress window is still open, so the counter stays 0 while the order is
    // right.
    void ShowError(std::u16string_view message) override {
        // Every box comes after its progress window has closed.
        errorsOverProgress += progress;
        errors.emplace_back(message);
        log.push_back("error");
    }
    void SetListLines(const std::vector<std::u16string>& lines) override { list = lines; }
    std::vector<std::u16string> ListLines() override { return list; }

    std::map<int, bool> disabled;
    std::map<int, std::u16string> text;
    std::vector<std::u16string> list;
    std::vector<std::u16string> errors;
    std::vector<std::u16string> captions;
    std::vector<std::string> log;
    bool progress = false;
    int errorsOverProgress = 0;
};

}  // namespace testing_ui

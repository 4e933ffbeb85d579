#pragma once
// A WifiUi without widgets: the dialog's fields, read for Save and Test as the dialog reads them,
// and the record of what it did.

#include <string>
#include <vector>

#include "meshwarden/wifi/wifi_operations.h"
#include "meshwarden/wifi/wifi_ui.h"
#include "tests/support/recording_ui.h"

namespace testing_ui {

class RecordingWifiUi : public test_support::RecordingDialogUi<meshwarden::WifiUi> {
  public:
    std::u16string GetText(int id) override { return text[id]; }
    void CloseProgress() override {
        progress = false;
        RecordingDialogUi::CloseProgress();
    }
    void StartProgress(std::u16string_view caption) override {
        progress = true;
        captions.emplace_back(caption);
        log.push_back("progress");
    }
    void ShowError(std::u16string_view message) override {
        // Every box comes after its progress window has closed.
        errorsOverProgress += progress;
        errors.emplace_back(message);
        log.push_back("error");
    }
    void SetListLines(const std::vector<std::u16string>& lines) override { list = lines; }
    std::vector<std::u16string> ListLines() override { return list; }
    // Save's and Test's values from the fields, as the dialog reads them.
    meshwarden::WifiNetwork Network() {
        using namespace meshwarden;
        return NetworkFromFields(text[kIdSsid], text[kIdPhrase], text[kIdWepKey],
                                 text[kIdAuthMode]);
    }

    std::vector<std::u16string> list;
    std::vector<std::u16string> errors;
    std::vector<std::u16string> captions;
    bool progress = false;
    int errorsOverProgress = 0;
};

}  // namespace testing_ui

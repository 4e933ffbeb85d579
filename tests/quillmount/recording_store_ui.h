#pragma once
// A StoreUi without a screen: keeps the fields (in `text`), answers questions from a script and
// logs what the loader showed, in order.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "quillmount/store/store_ui.h"
#include "shell/text/encoding.h"
#include "tests/support/recording_ui.h"

namespace quillmount_test {

class RecordingStoreUi : public test_support::RecordingDialogUi<quillmount::StoreUi> {
  public:
    void ShowError(const shell::MessagePair& message) override {
        ShowErrorText(shell::PickText(message));
    }
    std::u16string GetText(int id) override { return text[id]; }
    bool IsChecked(int id) override { return checked[id]; }
    void SetChecked(int id, bool value) override { checked[id] = value; }
    void SetFocus(int id) override { log.push_back("focus " + std::to_string(id)); }
    void ShowErrorText(std::u16string_view text) override {
        log.push_back("error " + shell::WideToMbyte(text));
    }
    bool AskOkCancel(const shell::MessagePair& text, const shell::MessagePair& caption) override {
        log.push_back("ask " + shell::WideToMbyte(shell::PickText(caption)) + ": " +
                      shell::WideToMbyte(shell::PickText(text)));
        const bool ok = !answers.empty() && answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return ok;
    }
    void ReopenProgress() override { log.push_back("reopen progress"); }
    int GetProfileInt(const char* name, int defaultValue) override {
        const auto found = profile.find(name);
        return found == profile.end() ? defaultValue : found->second;
    }
    void WriteProfileInt(const char* name, int value) override {
        profile[name] = value;
        log.push_back("write " + std::string(name) + "=" + std::to_string(value));
    }
    void LinesSent(std::size_t sent, std::size_t total) override { lastProgress = {sent, total}; }

    // Only the boxes and questions, in order.
    std::vector<std::string> Shown() const {
        std::vector<std::string> shown;
        for (const auto& entry : log) {
            if (entry.rfind("error ", 0) == 0 || entry.rfind("ask ", 0) == 0) {
                shown.push_back(entry);
            }
        }
        return shown;
    }

    std::map<int, bool> checked;
    std::map<std::string, int> profile;
    std::deque<bool> answers;
    std::pair<std::size_t, std::size_t> lastProgress{0, 0};
};

}  // namespace quillmount_test

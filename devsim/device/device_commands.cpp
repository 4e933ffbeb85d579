// What the device does with each OBX command: mostly the certificate slots and the URL (open,
// load, check, close, read), plus diagnostic and direct mode; the state file they are kept in.
#include "devsim/device/device.h"

#include <algorithm>

namespace devsim {

namespace {

// Returns the slot a check command reads, or -1 for any other command, so ExecuteLocked can use
// one call both to recognise the group and to pick the slot.
int SlotOfCheck(uint8_t cmd) {
    switch (cmd) {
        case kCmdCheckRoot:
            return kSlotRoot;
        case kCmdCheckClient:
            return kSlotClient;
        case kCmdCheckKey:
            return kSlotKey;
        default:
            return -1;
    }
}

// The load counterpart of SlotOfCheck, with the same -1 for a command outside the group.
int SlotOfLoad(uint8_t cmd) {
    switch (cmd) {
        case kCmdLoadRoot:
            return kSlotRoot;
        case kCmdLoadClient:
            return kSlotClient;
        case kCmdLoadKey:
            return kSlotKey;
        default:
            return -1;
    }
}

}  // namespace

// ---------------------------------------------------------------- knobs

void Device::FailCommand(uint8_t cmd, bool fail) {
    std::lock_guard lock(mu_);
    failCommand_[cmd] = fail;
}

void Device::SetDiagnosticText(const std::string& text) {
    std::lock_guard lock(mu_);
    diagnosticText_ = text.substr(0, obx::kMaxResponseData);
}

void Device::RefuseLoadLine(uint8_t loadCmd, int n) {
    std::lock_guard lock(mu_);
    // ExecuteLocked counts this down once for each load line of that command. With n = 3 the first
    // two lines get the usual checks, the third is refused and the count rests at 0, so later
    // lines are not affected. Zero or a negative n refuses nothing.
    refuseLine_[loadCmd] = n;
}

void Device::AnswerWrongDigest(uint8_t checkCmd, bool on) {
    std::lock_guard lock(mu_);
    wrongDigest_[checkCmd] = on;
}

void Device::SetUrlReadAnswer(std::optional<std::string> text) {
    std::lock_guard lock(mu_);
    if (text) {
        // The min keeps resize from padding a short text; a longer one is cut to what a response
        // frame can carry.
        text->resize(std::min(text->size(), obx::kMaxResponseData));
    }
    urlReadAnswer_ = std::move(text);
}

// ---------------------------------------------------------------- observations

std::string Device::SlotText(int slot) const {
    std::lock_guard lock(mu_);
    return slot >= 0 && slot < kSlotCount ? store_.Text(slot) : std::string();
}

std::string Device::Url() const {
    std::lock_guard lock(mu_);
    return store_.Url();
}

bool Device::LoadOpen() const {
    std::lock_guard lock(mu_);
    return loadOpen_;
}

std::string Device::StateError() const {
    std::lock_guard lock(mu_);
    return stateError_;
}

// ---------------------------------------------------------------- internals

Device::Reply Device::ExecuteLocked(const obx::Request& request) {
    const uint8_t cmd = request.cmd;
    const bool knobFail = failCommand_[cmd];
    // Commands that only report: the knob keeps their text and sets the failure bit.
    if (cmd == kCmdReadUrl) {
        return {urlReadAnswer_.value_or(store_.Url()), knobFail};
    }
    if (cmd == kCmdDiagnostic) {
        return {diagnosticText_, knobFail};
    }
    if (const int slot = SlotOfCheck(cmd); slot >= 0) {
        std::string record = store_.CheckRecord(slot);
        if (wrongDigest_[cmd] && !record.empty()) {
            record.back() = record.back() == '0' ? '1' : '0';
        }
        const bool failed = knobFail || record.empty();
        return {std::move(record), failed};
    }
    if (knobFail) {
        return {{}, true};
    }
    const Reply ok;
    const Reply failed{{}, true};
    switch (cmd) {
        case kCmdDirectMode:
            directMode_ = true;
            quitMatched_ = 0;
            LogLocked("pass-through open");
            return ok;
        case kCmdOpenLoad:
            loadOpen_ = true;
            return ok;
        case kCmdCloseLoad:
            loadOpen_ = false;
            return ok;
        case kCmdLoadUrl: {
            const std::string_view arg = request.data;
            if (arg.substr(0, 2) != "0," || arg.size() - 2 > kMaxUrlLength) {
                return failed;
            }
            store_.SetUrl(std::string(arg.substr(2)));
            SaveStateLocked();
            return ok;
        }
        default:
            break;
    }
    if (const int slot = SlotOfLoad(cmd); slot >= 0) {
        const auto line = ParseLoadLine(request.data);
        if (refuseLine_[cmd] > 0 && --refuseLine_[cmd] == 0) {
            LogLocked("load line refused by the knob");
            return failed;
        }
        if (!loadOpen_ || !line || !store_.Store(slot, *line)) {
            return failed;
        }
        SaveStateLocked();
        return ok;
    }
    return failed;  // a command this device does not know
}

void Device::SaveStateLocked() {
    // Without a file name the state lives in memory only.
    if (stateFile_.empty()) {
        return;
    }
    std::string error;
    if (store_.Save(stateFile_, &error)) {
        stateError_.clear();
    } else {
        // A failed save does not fail the command that caused it: the change stays in memory and
        // the error is kept for StateError() until a later save succeeds.
        stateError_ = error;
        LogLocked("state file: " + error);
    }
}

}  // namespace devsim

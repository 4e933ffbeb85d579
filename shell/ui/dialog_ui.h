#pragma once
// What the programs' logic needs from a dialog's controls. The dialog implements it and hands
// each call to the GUI thread; tests implement it with a recorder.

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace shell {

class DialogUi {
  public:
    virtual ~DialogUi() = default;
    virtual bool IsEnabled(int controlId) = 0;
    virtual void SetEnabled(int controlId, bool enabled) = 0;
    virtual void SetText(int controlId, std::u16string_view text) = 0;
    // Closes the running operation's progress window, if one is showing; returns once it is gone.
    virtual void CloseProgress() = 0;
};

// Disables the given buttons that are enabled and gives back exactly those on destruction, so a
// worker never enables a button that someone else had disabled.
class ButtonHold {
  public:
    ButtonHold(DialogUi& ui, std::initializer_list<int> ids) : m_ui(ui) {
        for (int id : ids) {
            if (m_count < kMax && ui.IsEnabled(id)) {
                ui.SetEnabled(id, false);
                m_held[m_count++] = id;
            }
        }
    }
    ~ButtonHold() { Release(); }
    ButtonHold(const ButtonHold&) = delete;
    ButtonHold& operator=(const ButtonHold&) = delete;

    void Release() {
        for (std::size_t i = 0; i < m_count; ++i) {
            m_ui.SetEnabled(m_held[i], true);
        }
        m_count = 0;
    }

  private:
    static constexpr std::size_t kMax = 8;
    DialogUi& m_ui;
    int m_held[kMax] = {};
    std::size_t m_count = 0;
};

}  // namespace shell

#pragma once
// Shared set-up of the GUI tests: settings in a temporary folder, and acting on a modal dialog
// once it is up.

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace gui_test {

// Points every QSettings of the process at a fresh temporary folder, never a user's settings.
class TempSettings {
  public:
    TempSettings();
    void Clear();

  private:
    QTemporaryDir m_dir;
};

// A case that must run in a process of its own: a device library that was not found stays
// unfound for the process that looked for it, so such a case must not share one with cases that
// use the library. True when this process is the one to run `function` in; otherwise it runs
// the program again for that function alone, and `passed` says whether the case passed there.
bool OwnProcessFor(const char* function, bool& passed);

// Waits (through the event loop) until a modal dialog of type T is active and calls `act` on it.
template <class T>
void WhenModal(std::function<void(T*)> act, int timeoutMs = 5000) {
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, waited, timeoutMs] {
        *waited += 10;
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            timer->stop();
            act(dialog);
        } else if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

}  // namespace gui_test

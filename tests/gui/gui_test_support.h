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

#include "shell/qt/qt_gui_side.h"

#include <QPointer>
#include <QThread>

namespace shell {

GuiSide QtGuiSide(QObject* context) {
    const QPointer<QObject> target(context);
    return GuiSide{[target](std::function<void()> task) {
                       QObject* object = target.data();
                       if (object == nullptr) {
                           return false;
                       }
                       // Qt destroys the task unrun if the context goes before the GUI thread
                       // gets to it.
                       QMetaObject::invokeMethod(object, std::move(task), Qt::QueuedConnection);
                       return true;
                   },
                   [target] {
                       QObject* object = target.data();
                       return object != nullptr && QThread::currentThread() == object->thread();
                   }};
}

}  // namespace shell

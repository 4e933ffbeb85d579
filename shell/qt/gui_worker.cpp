#include "shell/qt/gui_worker.h"

#include <QCoreApplication>
#include <QThread>

namespace shell {

GuiWorker::GuiWorker(QObject* context)
    : m_context(context),
      m_runner(GuiSide{[this](std::function<void()> task) {
                           QObject* target = m_context.data();
                           if (target == nullptr) {
                               return false;
                           }
                           // Qt destroys the task unrun if the context goes before the GUI thread
                           // gets to it.
                           QMetaObject::invokeMethod(target, std::move(task), Qt::QueuedConnection);
                           return true;
                       },
                       [this] {
                           QObject* target = m_context.data();
                           return target != nullptr && QThread::currentThread() == target->thread();
                       }}) {}

}  // namespace shell

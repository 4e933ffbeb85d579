#include "shell/qt/keyboard.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QList>

namespace shell {
namespace {

class EnterFilter : public QObject {
  public:
    EnterFilter(QObject* parent, std::function<void()> activate)
        : QObject(parent), m_activate(std::move(activate)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                modifiers == Qt::NoModifier) {
                m_activate();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> m_activate;
};

}  // namespace

void RunOnEnter(QAbstractItemView* view, std::function<void()> activate) {
    view->installEventFilter(new EnterFilter(view, std::move(activate)));
}

void PlaceInTabOrderAfter(QWidget* anchor, QWidget* container) {
    QList<QWidget*> controls;
    QWidget* window = anchor->window();
    for (QWidget* w = window->nextInFocusChain(); w != nullptr && w != window;
         w = w->nextInFocusChain()) {
        if (container->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) != 0) {
            controls.append(w);
        }
    }
    QWidget* previous = anchor;
    for (QWidget* control : controls) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

}  // namespace shell

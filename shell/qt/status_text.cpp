#include "shell/qt/status_text.h"

#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QVariant>

namespace shell {

namespace {

constexpr const char* kTemplateRect = "talvorinTemplateRect";

// The templates give a status line the height of one line at the dialog's foot; a second line
// (why no device was found) grows it upwards from its bottom edge, and one line puts it back.
void FitLines(QLabel* label) {
    QWidget* parent = label->parentWidget();
    if (parent == nullptr || parent->layout() != nullptr) {
        return;  // a layout places the label itself
    }
    const int lines = static_cast<int>(label->text().count(QLatin1Char('\n'))) + 1;
    QVariant saved = label->property(kTemplateRect);
    if (!saved.isValid()) {
        if (lines == 1) {
            return;  // never grown: nothing to put back
        }
        saved = label->geometry();
        label->setProperty(kTemplateRect, saved);
    }
    const QRect base = saved.toRect();
    const int needed = label->fontMetrics().lineSpacing() * lines + 2;
    if (lines > 1 && needed > base.height()) {
        label->setGeometry(base.x(), base.y() + base.height() - needed, base.width(), needed);
    } else {
        label->setGeometry(base);
    }
}

}  // namespace

void SetLabelText(QLabel* label, const QString& text) {
    if (label->text() == text) {
        return;  // nothing new to announce
    }
    label->setText(text);
    FitLines(label);
    if (label->accessibleName().isEmpty()) {
        return;
    }
    label->setAccessibleDescription(text);
    QAccessibleValueChangeEvent event(label, text);
    QAccessible::updateAccessibility(&event);
}

}  // namespace shell

/*
 * Updates a label only when its text differs, so repeated calls with the same status stay silent,
 * then announces named labels to assistive technology.
 */
#include "shell/status_text.h"

#include <QAccessible>
#include <QLabel>

namespace shell {

void SetLabelText(QLabel* label, const QString& text) {
    if (label->text() == text) {
        return;  // nothing new to announce
    }
    label->setText(text);
    if (label->accessibleName().isEmpty()) {
        return;
    }
    label->setAccessibleDescription(text);
    QAccessibleValueChangeEvent event(label, text);
    QAccessible::updateAccessibility(&event);
}

}  // namespace shell

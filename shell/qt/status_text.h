#pragma once
// Labels whose changes a screen reader should announce (the status lines).

#include <QString>

class QLabel;

namespace shell {

// Sets the label's text. A label named for assistive technology (its template gives it a fixed
// accessible name, so the text is no longer its name) also carries the text as its description
// and reports the change as a value change, which screen readers read out. A label without such
// a name is named by its text, and Qt reports that change itself.
void SetLabelText(QLabel* label, const QString& text);

}  // namespace shell

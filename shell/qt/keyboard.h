#pragma once
// Keyboard paths the templates do not give by themselves.

#include <functional>

class QAbstractItemView;
class QWidget;

namespace shell {

// Enter (or Return) in the view runs `activate`, as a double-click on its current item does, and
// goes no further: left to the dialog, the key would press its default button as well.
void RunOnEnter(QAbstractItemView* view, std::function<void()> activate);

// Puts the controls of `container` (a panel laid into a dialog after the dialog was built, which
// Qt appends to the end of the tab order) right after `anchor`, in their own order.
void PlaceInTabOrderAfter(QWidget* anchor, QWidget* container);

}  // namespace shell

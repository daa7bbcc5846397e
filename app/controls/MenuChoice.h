// Runs a pop-up menu to its end and answers the item chosen, however it was chosen: a click, a
// key, or an assistive technology pressing the item, which triggers it while the menu stays up
// (QMenu::exec answers none for that). Null when the menu was dismissed.
#pragma once

#include <QPoint>

class QAction;
class QMenu;

namespace controls {

QAction *ChooseFromMenu(QMenu &menu, QPoint at);

}  // namespace controls

#include "MenuChoice.h"

#include <QMenu>
#include <QPointer>

namespace controls {

QAction *ChooseFromMenu(QMenu &menu, QPoint at) {
    QPointer<QAction> chosen;
    // A click or key has already hidden the menu; a triggered item alone has not.
    const QMetaObject::Connection watch = QObject::connect(&menu, &QMenu::triggered, &menu, [&](QAction *item) {
        chosen = item;
        menu.hide();
    });
    menu.exec(at);
    QObject::disconnect(watch);
    return chosen;
}

}  // namespace controls

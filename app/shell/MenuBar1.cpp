/*
 * Builds the File, Edit and Help menus from row tables, giving each menu and action its row's
 * object name. Every triggered action goes through Choose under App::Guarded. Handlers are kept in
 * lists per item name: Choose runs the one bound to the active window, otherwise the first
 * application handler, and does nothing when the name has no binding. Shared makes the instance
 * lazily; its QPointer goes null once the bar is deleted, so the next request builds a new one.
 */
#include "MenuBar1.h"

#include "App.h"

#include <Errors.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <span>

namespace shell {

// One table row; the order of the rows is the order of the items in the menu.
struct MenuRow {
    const char *name;
    const char *caption;  // "-" makes a separator
    const char *shortcut;  // Ctrl for Command, Alt for Option
};

namespace {

const MenuRow kFileRows[] = {
    {"FileCloseWindow", "Close Window", "Ctrl+W"},
    {"UntitledSeparator", "-", nullptr},
    {"FileUninstallTrovemark", "Uninstall Trovemark...", "Ctrl+Alt+Q"},
    {"FileQuit", "&Quit", "Ctrl+Q"},
};

// About ends the Help menu: there is no application menu to hold it.
const MenuRow kEditRows[] = {
    {"EditUndo", "&Undo", "Ctrl+Z"},
    {"UntitledMenu1", "-", nullptr},
    {"EditCut", "Cu&t", "Ctrl+X"},
    {"EditCopy", "&Copy", "Ctrl+C"},
    {"EditPaste", "&Paste", "Ctrl+V"},
    {"EditClear", "&Delete", nullptr},
    {"UntitledMenu0", "-", nullptr},
    {"EditSelectAll", "Select &All", "Ctrl+A"},
    {"EditPreferences", "Preferences...", "Ctrl+,"},
};

// The About item keeps the name EditAboutTrovemark although it sits in Help, because handlers are
// bound by that name.
const MenuRow kHelpRows[] = {
    {"HelpTrovemarkFeedback", "Trovemark Feedback", nullptr},
    {"HelpTrovemarkForum", "Trovemark Forums", nullptr},
    {"UntitledSeparator0", "-", nullptr},
    {"HelpCheckForUpdates", "Check For Updates...", nullptr},
    {"EditAboutTrovemark", "About Trovemark", nullptr},
};

// The Edit items act on the focused text field through its own editing slots.
const std::map<QString, const char *> kEditSlots = {
    {"EditUndo", "undo"}, {"EditCut", "cut"}, {"EditCopy", "copy"}, {"EditPaste", "paste"}, {"EditSelectAll", "selectAll"},
};

QPointer<MenuBar1> gShared;

}  // namespace

MenuBar1 &MenuBar1::Shared() {
    if (!gShared) gShared = new MenuBar1;
    return *gShared;
}

// Deleting a null pointer does nothing, and the QPointer becomes null after the delete.
void MenuBar1::Release() { delete gShared.data(); }

MenuBar1::MenuBar1() {
    setObjectName("MenuBar1");
    Untitled0();
    Untitled1();
    Untitled2();
    Bind("FileQuit", nullptr, [] {
        App::Quit();
        return true;
    });
    // The slot is invoked by name on whatever widget has focus; a widget without that slot just
    // ignores the call, and the handler still answers true. EditClear has no entry here, so it
    // does nothing unless something binds it.
    for (const auto &[name, slot] : kEditSlots)
        Bind(name, nullptr, [slot] {
            if (QWidget *focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, slot);
            return true;
        });
}

void MenuBar1::Untitled0() { Build("FileMenu", "&File", kFileRows, std::size(kFileRows)); }
void MenuBar1::Untitled1() { Build("EditMenu", "&Edit", kEditRows, std::size(kEditRows)); }
void MenuBar1::Untitled2() { Build("HelpMenu", "Help", kHelpRows, std::size(kHelpRows)); }

void MenuBar1::Build(const char *menuName, const char *caption, const MenuRow *rows, size_t count) {
    QMenu *menu = addMenu(caption);
    menu->setObjectName(menuName);
    // The menu's own action takes the same name, so Item can find the menu as well as its items.
    menu->menuAction()->setObjectName(menuName);
    for (const MenuRow &row : std::span(rows, count)) {
        // A caption of "-" makes a separator, which still takes the row's name.
        QAction *item = QString(row.caption) == "-" ? menu->addSeparator() : menu->addAction(row.caption);
        item->setObjectName(row.name);
        if (row.shortcut) {
            item->setShortcut(QKeySequence(row.shortcut));
            // Application scope lets the shortcuts fire in every window, although the bar lives in
            // the main window.
            item->setShortcutContext(Qt::ApplicationShortcut);
        }
        const QString name = row.name;
        // The name is captured by value, since row data is not touched once the menu is built.
        connect(item, &QAction::triggered, this, [this, name] { App::Guarded([&] { Choose(name); }); });
    }
}

QAction *MenuBar1::Item(const QString &name) const {
    for (QAction *item : findChildren<QAction *>(name))
        if (item->objectName() == name) return item;
    throw framework::NilObjectException();
}

// Indexing the map creates an empty list for a name not bound before.
void MenuBar1::Bind(const QString &name, QWidget *window, Handler handler) {
    auto &bindings = myBindings[name];
    // Windows that have gone leave their bindings behind: drop them.
    std::erase_if(bindings, [](const Binding &b) { return !b.forApplication && !b.window; });
    // forApplication keeps the intent apart from the window pointer, which is also null once a
    // bound window has gone.
    bindings.push_back({window, window == nullptr, std::move(handler)});
}

// Example: with an application handler bound first and the about box's second, the loop takes the
// application handler, then replaces it and stops at the box's binding when the box is active. In
// any other window the application handler runs. A window's handler wins whatever its place in the
// list.
void MenuBar1::Choose(const QString &name) {
    const auto found = myBindings.find(name);
    if (found == myBindings.end()) return;
    QWidget *active = QApplication::activeWindow();
    const Handler *chosen = nullptr;
    for (const Binding &binding : found->second) {
        if (!binding.forApplication && binding.window && binding.window == active) {
            chosen = &binding.handler;
            break;
        }
        if (binding.forApplication && !chosen) chosen = &binding.handler;
    }
    if (chosen) (*chosen)();
}

}  // namespace shell

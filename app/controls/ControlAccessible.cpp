/*
 * Routes Qt's accessibility queries for custom controls to their AccessibleControl answers. The
 * factory wraps any widget that also implements that interface, and the wrapper asks the control
 * afresh on each query, falling back to QAccessibleWidget for the rest.
 */
#include "ControlAccessible.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace controls {

namespace {

class ControlAccessible : public QAccessibleWidget {
public:
    ControlAccessible(QWidget *widget, AccessibleControl *control)
        : QAccessibleWidget(widget, control->AccessibleRole()), myControl(control) {}

    // Asked each time, since the role given to the base constructor is fixed there.
    QAccessible::Role role() const override { return myControl->AccessibleRole(); }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return myControl->AccessibleText();
        if (kind == QAccessible::Value) return myControl->AccessibleValue();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = myControl->AccessiblePressed();
        state.hasPopup = myControl->AccessibleHasPopup();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        const QString action = myControl->AccessibleAction();
        // A disabled control offers no press; its own action comes before the base's.
        if (!action.isEmpty() && widget()->isEnabled()) names << action;
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override {
        // Names not offered now, such as the press on a disabled control, are ignored.
        if (!actionNames().contains(name)) return;
        if (name == myControl->AccessibleAction()) myControl->AccessiblePress();
        else QAccessibleWidget::doAction(name);
    }

private:
    AccessibleControl *myControl;
};

QAccessibleInterface *Factory(const QString &, QObject *object) {
    auto *widget = qobject_cast<QWidget *>(object);
    auto *control = dynamic_cast<AccessibleControl *>(object);
    // Null lets Qt find another interface for objects that are not both.
    if (!widget || !control) return nullptr;
    return new ControlAccessible(widget, control);
}

}  // namespace

void InstallControlAccessibility() {
    // A function-local static runs its initializer once, so repeated calls install the factory
    // once.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace controls

// What an assistive technology sees of a custom-painted control: its role, its name, whether
// it is pressed, and the action that presses it beside the focus action, as Qt's own buttons
// show them.
#pragma once

#include <QAccessible>
#include <QString>

namespace controls {

// Implemented by each custom control; ControlAccessible asks it.
class AccessibleControl {
public:
    virtual ~AccessibleControl() = default;
    virtual QAccessible::Role AccessibleRole() const = 0;
    // The name when the owner gave the control no accessible name of its own.
    virtual QString AccessibleText() const = 0;
    virtual QString AccessibleValue() const { return {}; }
    virtual bool AccessiblePressed() const { return false; }
    // Its press pops up a menu.
    virtual bool AccessibleHasPopup() const { return false; }
    // The action an assistive technology's "press" takes; none when empty.
    virtual QString AccessibleAction() const { return {}; }
    virtual void AccessiblePress() {}
};

// Makes every AccessibleControl answer through its own interface; idempotent.
void InstallControlAccessibility();

}  // namespace controls

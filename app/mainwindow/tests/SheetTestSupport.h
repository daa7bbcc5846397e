// What the tests of the main window's sheets share: the built pictures, answering the message
// boxes that a sheet opens, and acting on a modal sheet while it is shown.
#pragma once

#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

namespace sheettest {

// The Qt application, with the pictures of the built bundle.
void StartApplication();

// Answers every message box that opens while it lives with its default button, noting the
// texts (the text, a blank line, the informative text).
class MessageAnswerer {
public:
    MessageAnswerer();
    const std::vector<QString> &Texts() const { return myTexts; }

private:
    QTimer myTimer;
    std::vector<QString> myTexts;
};

// Runs the action once the event loop (a modal sheet's own) runs.
void WhenShown(std::function<void()> action);

// Presses a key on the widget as the keyboard would.
void Press(QWidget *widget, int key);

}  // namespace sheettest

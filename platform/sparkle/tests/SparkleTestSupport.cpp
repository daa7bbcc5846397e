/*
 * Helpers shared by the update tests. The framework library of the build is opened once, on first
 * use. MakeBundle writes an app folder whose Info.plist holds the given string entries. The other
 * functions find the updater's visible window among Qt's top-level widgets by object name and read
 * its children by name. Each reader gives null, an empty string or false when no such window is
 * shown, so a test may call them at any moment.
 */
#include "SparkleTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace sparkletest {

std::string BuiltFramework() { return TM_BUNDLE_DIR "/Contents/Frameworks/Sparkle.framework"; }

const framework::SoftLibrary &Library() {
    // A function-local static, so the library is opened on the first call only and every later
    // call in the process shares it.
    static const framework::SoftLibrary library("Sparkle.framework", BuiltFramework() + "/Sparkle");
    return library;
}

std::string MakeBundle(const std::string &folder, const std::string &name, const std::map<std::string, std::string> &info) {
    std::string entries;
    // std::map yields the keys in sorted order. Keys and values go into the XML as they are, so
    // they must not hold markup characters.
    for (const auto &[key, value] : info) entries += "<key>" + key + "</key><string>" + value + "</string>\n";
    const std::string bundle = folder + "/" + name + ".app";
    testsupport::MakeDirs(bundle + "/Contents/MacOS");
    testsupport::WriteFile(bundle + "/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
                               "</dict>\n</plist>\n");
    return bundle;
}

QDialog *ShownWindow() {
    // Only a visible window counts, so a window that was closed but not yet deleted is skipped. If
    // several match, the first one in Qt's list wins.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "SUUpdateWindow" && widget->isVisible()) return qobject_cast<QDialog *>(widget);
    return nullptr;
}

namespace {

// findChild searches all descendants for the object name; the result is null when no window is
// shown or no child of type T has that name.
template <class T> T *Part(const char *name) {
    QDialog *window = ShownWindow();
    return window ? window->findChild<T *>(name) : nullptr;
}

}  // namespace

std::string Heading() {
    auto *label = Part<QLabel>("heading");
    return label ? label->text().toStdString() : std::string();
}

std::string Detail() {
    auto *label = Part<QLabel>("detail");
    // Unlike the heading, a detail label that is hidden reads as empty.
    return label && label->isVisible() ? label->text().toStdString() : std::string();
}

bool OffersPage() {
    auto *button = Part<QPushButton>("openPage");
    return button && button->isVisible();
}

// Does nothing when no window is shown; the folder is created before each save.
void SaveScreenshot(const std::string &name) {
    if (QDialog *window = ShownWindow()) {
        testsupport::MakeDirs(TM_BINARY_DIR "/test-artefacts/sparkle");
        window->grab().save(QString::fromStdString(TM_BINARY_DIR "/test-artefacts/sparkle/" + name + ".png"));
    }
}

}  // namespace sparkletest

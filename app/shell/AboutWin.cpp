/*
 * Builds the about box as a fixed-size window of absolutely placed labels and an icon canvas.
 * Shared looks for a visible box among the top-level widgets; when there is none it makes a new
 * one, centres it with Event_Open and shows it. The box deletes itself when closed, so a later
 * request starts over with a fresh, centred box. Its Close Window handler is bound on the shared
 * menu bar for this window only, so it runs only while the box is active. The control accessors
 * find each child by object name and throw NilObjectException when it is absent.
 */
#include "AboutWin.h"

#include "App.h"
#include "MenuBar1.h"
#include "Pictures.h"

#include <Errors.h>
#include <SystemFont.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace shell {
namespace {

constexpr int kWidth = 250, kHeight = 201;
// The window is laid out in pixels, so are its fonts: the system font at 13, the small one at 11.
constexpr int kSystemPixels = 13, kSmallSystemPixels = 11;
const char *const kNotice = "\u00A9 2026 Quorvex. All rights reserved.";
const char *const kDesigner = "Quorvex Software";

// Draws its backdrop picture at its own size, its mask applied.
class PictureCanvas final : public QWidget {
public:
    // A null picture is accepted; paintEvent then draws nothing.
    PictureCanvas(QWidget *parent, framework::PicturePtr picture) : QWidget(parent), myPicture(std::move(picture)) {}

protected:
    void paintEvent(QPaintEvent *) override {
        if (!myPicture) return;
        QPainter painter(this);
        // Drawn at the widget's origin without scaling, so the canvas geometry (64 by 64 below)
        // must match the picture's size.
        painter.drawImage(0, 0, myPicture->Composed());
    }

private:
    framework::PicturePtr myPicture;
};

// The label is a child of the window, so Qt deletes it with the window; its object name is what
// Label later looks it up by.
QLabel *AddLabel(QWidget *window, const char *name, QRect place, const QFont &font, const QString &text) {
    auto *label = new QLabel(text, window);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

}  // namespace

// An existing box is returned as it stands, neither moved nor raised; callers call Show to bring
// it forward.
AboutWin &AboutWin::Shared() {
    for (QWidget *window : QApplication::topLevelWidgets())
        // A closed box waits to be deleted hidden: it no longer counts.
        if (auto *box = dynamic_cast<AboutWin *>(window); box && box->isVisible()) return *box;
    auto *box = new AboutWin;
    box->Event_Open();
    box->show();
    return *box;
}

// Example: a 1920 by 1080 screen and the 250 by 201 box give left 960 - 125 = 835 and top 540 -
// 100.5 = 439.5, which the cast truncates to 439.
QPoint AboutWin::Centred(QSize screen, QSize window) {
    const double left = screen.width() / 2.0 - window.width() / 2.0;
    const double top = screen.height() / 2.0 - window.height() / 2.0;
    return {static_cast<int>(left), static_cast<int>(top)};
}

// Only a title and a close button, no minimise or maximise; WA_DeleteOnClose destroys the box on
// close, which nulls its menu binding's window pointer.
AboutWin::AboutWin() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("AboutWin");
    setWindowTitle("About Trovemark");
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    CreateControls();
    AddMenuHandlers();
}

void AboutWin::CreateControls() {
    const QFont small = framework::SystemFont(kSmallSystemPixels, false);
    // Each label spans x from -1 to 251, one pixel past both edges of the 250-wide window, and
    // centres its text across that span.
    AddLabel(this, "AppStatic", {-1, 90, 252, 22}, framework::SystemFont(kSystemPixels, true),
             "Trovemark " + App::ShortVersion());
    auto *icon = new PictureCanvas(this, appicon());
    icon->setObjectName("IconCanvas");
    icon->setAccessibleName("Trovemark");
    icon->setGeometry(93, 19, 64, 64);
    AddLabel(this, "StaticText1", {-1, 148, 252, 20}, framework::SystemFont(kSmallSystemPixels, true),
             "Design & Development:");
    AddLabel(this, "StaticText2", {-1, 161, 252, 20}, small, kDesigner);
    // The notice sits centred between the version line (to 112) and the credit (from 148).
    AddLabel(this, "CompanyStatic", {-1, 121, 252, 20}, small, kNotice);
}

void AboutWin::AddMenuHandlers() {
    // Bound with this window, so Choose prefers this handler only while the box is the active
    // window.
    MenuBar1::Shared().Bind("FileCloseWindow", this, [this] { return _FileCloseWindow_Action(); });
}

// Without a primary screen the geometry is left as it is; otherwise only the screen's size is
// used, so the position is measured from (0, 0).
void AboutWin::Event_Open() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    setGeometry(QRect(Centred(screen->geometry().size(), size()), size()));
}

void AboutWin::Show() {
    show();
    raise();
    activateWindow();
}

bool AboutWin::_FileCloseWindow_Action() {
    close();
    return true;
}

QLabel *AboutWin::Label(const char *name) const {
    auto *label = findChild<QLabel *>(name);
    if (!label) throw framework::NilObjectException();
    return label;
}

QLabel *AboutWin::AppStatic() const { return Label("AppStatic"); }
QLabel *AboutWin::CompanyStatic() const { return Label("CompanyStatic"); }
QLabel *AboutWin::StaticText1() const { return Label("StaticText1"); }
QLabel *AboutWin::StaticText2() const { return Label("StaticText2"); }

// Looked up as a plain QWidget, since PictureCanvas is local to this file.
QWidget *AboutWin::IconCanvas() const {
    auto *canvas = findChild<QWidget *>("IconCanvas");
    if (!canvas) throw framework::NilObjectException();
    return canvas;
}

}  // namespace shell

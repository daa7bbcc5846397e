// The about box: the application's icon, its name with the short version, the notice of
// rights and the credit, in a small fixed window centred on the primary screen when it opens.
// One box at a time: asking again while it is open brings it forward where the user left it;
// closing it ends it, and the next request makes and centres a new one. Ctrl+W closes it.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;

namespace shell {

class AboutWin final : public QWidget {
public:
    // The open about box, or a new one.
    static AboutWin &Shared();
    // Where a window of that size stands centred on a screen of that size (top-left; the
    // half pixels of an odd difference are dropped).
    static QPoint Centred(QSize screen, QSize window);

    // Shows the box and brings it to the front.
    void Show();

    QLabel *AppStatic() const;
    QLabel *CompanyStatic() const;
    QWidget *IconCanvas() const;
    QLabel *StaticText1() const;
    QLabel *StaticText2() const;

    bool _FileCloseWindow_Action();

private:
    AboutWin();
    void CreateControls();
    void AddMenuHandlers();
    void Event_Open();
    QLabel *Label(const char *name) const;
};

}  // namespace shell

// A pill-shaped button painted from the shell's piece pictures, in one of two modes: a push
// button (caption, optional icon and colour dot; a click inside raises ButtonAction) or a
// pop-up menu button (left-aligned caption and rows; the chosen row raises MenuAction). It
// has a normal and a pressed look, and a disabled look that follows isEnabled(). Tab reaches
// it and Space, Return or Enter press it, as a click does.
#pragma once

#include "ControlAccessible.h"

#include "Picture.h"

#include <QColor>
#include <QVariant>
#include <QWidget>

#include <vector>

class QMenu;

namespace controls {

class PillButton : public QWidget, public AccessibleControl {
    Q_OBJECT

public:
    explicit PillButton(QWidget *parent = nullptr);

    // Rows of the menu: text, icon (null for none) and tag. A row "-" is a divider. An index
    // names an existing row (0 to ListCount); every row operation ignores any other.
    void AddRow(const QString &text, framework::PicturePtr icon = nullptr, const QVariant &tag = {});
    void InsertRow(int32_t index, const QString &text, framework::PicturePtr icon = nullptr,
                   const QVariant &tag = {});
    void AddDivider();
    void InsertDivider(int32_t index);
    QString List(int32_t index) const;
    void SetList(int32_t index, const QString &text);
    // The index of the last row: -1 when there are none.
    int32_t ListCount() const { return int32_t(mList.size()) - 1; }
    void RemoveRow(int32_t index);
    framework::PicturePtr Icon(int32_t index) const;
    void SetIcon(int32_t index, framework::PicturePtr icon);
    QVariant RowTag(int32_t index) const;
    void SetRowTag(int32_t index, const QVariant &tag);

    QString caption() const { return mCaption; }
    void SetCaption(const QString &caption);
    bool hasMenu() const { return mHasmenu; }
    void SetHasMenu(bool value);
    bool hasColorDot() const { return pHasColoredDot; }
    void SetHasColorDot(bool value);
    QColor DotColor() const { return pDotColor; }
    void SetDotColor(QColor colour);
    bool Embossed() const { return myEmbossed; }
    void SetEmbossed(bool value);
    // Drawn left of a push button's caption; not on a menu button.
    framework::PicturePtr ButtonIcon() const { return myButtonIcon; }
    void SetButtonIcon(framework::PicturePtr icon);

    // Raises ButtonAction without changing the look; its answer is not used.
    void Push();
    // Raises MenuAction with the text and no tag, without a menu.
    void MenuLegacy(const QString &text);
    // A piece picture of the shared cache (see PillButtonCache).
    static framework::PicturePtr CachedImage(const QString &key);

    // Where the menu pops up, in screen coordinates; both 0: at the mouse.
    int32_t menuX = 0;
    int32_t menuY = 0;

    QAccessible::Role AccessibleRole() const override;
    QString AccessibleText() const override { return mCaption; }
    bool AccessiblePressed() const override { return state == 1; }
    bool AccessibleHasPopup() const override { return mHasmenu; }
    QString AccessibleAction() const override;
    void AccessiblePress() override;

signals:
    // Once, when the control is first polished: it is 18 pixels high and its pieces are loaded.
    void Open();
    // A release inside a push button after a press on it, or Push. Setting *keepPressed keeps
    // the button drawn pressed after the release.
    void ButtonAction(bool *keepPressed);
    // A row was chosen from the menu.
    void MenuAction(const QString &text, const QVariant &tag);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool Valid(int32_t index) const { return index >= 0 && index <= ListCount(); }
    void SetState(int32_t value);
    // The rows as a menu, built afresh at every press; a "-" row is a separator.
    void Menu(QMenu &root) const;
    // Pops the rows up at a screen position and reports the choice.
    void PopUp(QPoint at);
    // Below the button, where a press without a mouse pops the rows up.
    void PopUpBelow();
    QImage renderButton() const;
    void renderCaption(QImage &button) const;
    void renderColorDot(QImage &button) const;

    QString mCaption;
    int32_t state = 0;
    bool mHasmenu = false;
    std::vector<QString> mList;
    std::vector<framework::PicturePtr> mIcon;
    std::vector<QVariant> mTag;
    bool Dragging = false;
    bool pHasColoredDot = false;
    QColor pDotColor = Qt::black;
    bool myEmbossed = false;
    framework::PicturePtr myButtonIcon;
    bool myOpened = false;
};

}  // namespace controls

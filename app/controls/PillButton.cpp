/*
 * Paints the pill button offscreen on every paint. Piece pictures from the shared cache go into a
 * colour image and a mask, the caption, optional icon and colour dot go on top, and the masked
 * result is drawn. Menu rows live in three parallel vectors (text, icon, tag), which insertions
 * and removals change at the same index, and a menu is rebuilt from them at each press. Mouse, key
 * and accessibility presses all set the look through SetState, where state 1 is pressed.
 */
#include "PillButton.h"

#include "CanvasKeyboard.h"
#include "CanvasMouse.h"
#include "InterfaceKitSupport.h"
#include "MenuChoice.h"
#include "PillButtonCache.h"
#include "WholeValue.h"

#include <QAccessibleActionInterface>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace controls {

namespace {

constexpr int kHeight = 18;
// The middle pieces: 10 by 19 pixels of the picture, stretched from column 14 to Width - 3.
constexpr QRect kMiddleSource(0, 0, 10, 19);
// With width 100 the middle target spans columns 14 to 97, between the left piece at 0 and the
// right piece drawn at 82.
QRect MiddleTarget(int width) { return QRect(14, 0, width - 16, 19); }

// A null or empty picture draws nothing, and CachedImage throws before the cache is loaded, so
// painting relies on the first Polish having called Load.
void DrawPiece(QPainter &painter, const QString &key, QPoint at) {
    const framework::PicturePtr piece = PillButton::CachedImage(key);
    if (piece && !piece->IsNull()) painter.drawImage(at, piece->Composed());
}

void DrawMiddle(QPainter &painter, const QString &key, int width) {
    const framework::PicturePtr piece = PillButton::CachedImage(key);
    if (piece && !piece->IsNull()) painter.drawImage(MiddleTarget(width), piece->Composed(), kMiddleSource);
}

// A menu item's text is shown as written: "&" marks no shortcut.
QString Literal(QString text) { return text.replace('&', "&&"); }

// The small system font: the control's font at 11/13 of its size, as the desktop's small
// captions stand to its ordinary ones.
QFont SmallSystem(QFont font) {
    // Points scale in points and pixels in pixels, kept at least 1: 13 px gives 11 px, and 1 px
    // gives 1 px rather than 0.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 11 / 13);
    else font.setPixelSize(std::max(1, font.pixelSize() * 11 / 13));
    return font;
}

}  // namespace

PillButton::PillButton(QWidget *parent) : QWidget(parent) {
    InstallControlAccessibility();
    AcceptTabFocus(*this);
}

bool PillButton::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // The base class handles the event first; myOpened turns true at the first Polish, so a later
    // Polish neither resizes nor raises Open again.
    if (event->type() == QEvent::Polish && !std::exchange(myOpened, true)) {
        resize(width(), kHeight);
        PillButtonCache::Load();
        emit Open();
    }
    return handled;
}

framework::PicturePtr PillButton::CachedImage(const QString &key) { return PillButtonCache::CachedImage(key); }

void PillButton::AddRow(const QString &text, framework::PicturePtr icon, const QVariant &tag) {
    mList.push_back(text);
    mIcon.push_back(std::move(icon));
    mTag.push_back(tag);
}

// Only an existing index is taken, so inserting at ListCount() + 1, or into an empty list, is
// ignored; AddRow appends instead.
void PillButton::InsertRow(int32_t index, const QString &text, framework::PicturePtr icon, const QVariant &tag) {
    if (!Valid(index)) return;
    mList.insert(mList.begin() + index, text);
    mIcon.insert(mIcon.begin() + index, std::move(icon));
    mTag.insert(mTag.begin() + index, tag);
}

// A divider is an ordinary row with text "-", no icon and an empty tag; only Menu treats it apart.
void PillButton::AddDivider() { AddRow("-"); }
void PillButton::InsertDivider(int32_t index) { InsertRow(index, "-"); }

QString PillButton::List(int32_t index) const { return Valid(index) ? mList[index] : QString(); }

void PillButton::SetList(int32_t index, const QString &text) {
    if (Valid(index)) mList[index] = text;
}

void PillButton::RemoveRow(int32_t index) {
    if (!Valid(index)) return;
    mList.erase(mList.begin() + index);
    mIcon.erase(mIcon.begin() + index);
    mTag.erase(mTag.begin() + index);
}

framework::PicturePtr PillButton::Icon(int32_t index) const { return Valid(index) ? mIcon[index] : nullptr; }

void PillButton::SetIcon(int32_t index, framework::PicturePtr icon) {
    if (Valid(index)) mIcon[index] = std::move(icon);
}

QVariant PillButton::RowTag(int32_t index) const { return Valid(index) ? mTag[index] : QVariant(); }

void PillButton::SetRowTag(int32_t index, const QVariant &tag) {
    if (Valid(index)) mTag[index] = tag;
}

void PillButton::SetCaption(const QString &caption) {
    mCaption = caption;
    update();
    // The caption is the name a screen reader reads ("Start", then "Options...").
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
}

void PillButton::SetHasMenu(bool value) {
    mHasmenu = value;
    update();
}

void PillButton::SetHasColorDot(bool value) {
    pHasColoredDot = value;
    update();
}

void PillButton::SetDotColor(QColor colour) {
    pDotColor = colour;
    update();
}

void PillButton::SetEmbossed(bool value) {
    myEmbossed = value;
    update();
}

void PillButton::SetButtonIcon(framework::PicturePtr icon) {
    myButtonIcon = std::move(icon);
    update();
}

void PillButton::Push() {
    bool keepPressed = false;
    emit ButtonAction(&keepPressed);
}

void PillButton::MenuLegacy(const QString &text) { emit MenuAction(text, QVariant()); }

void PillButton::SetState(int32_t value) {
    // An unchanged value returns at once, so mouse moves that stay inside the button repaint
    // nothing and raise no accessibility event.
    if (std::exchange(state, value) == value) return;
    update();
    QAccessible::State pressed;
    pressed.pressed = true;
    QAccessibleStateChangeEvent changed(this, pressed);
    QAccessible::updateAccessibility(&changed);
}

void PillButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.drawImage(0, 0, renderButton());
    DrawFocusFrame(*this, painter, height() / 2.0);
}

QImage PillButton::renderButton() const {
    const int w = width();
    QImage colour(size(), QImage::Format_ARGB32);
    colour.fill(Qt::transparent);
    // Where no mask piece lands, the mask shows: a missing mask piece hides nothing.
    QImage mask(size(), QImage::Format_RGB32);
    mask.fill(Qt::black);
    {
        QPainter painter(&colour);
        const bool pressed = state == 1;
        DrawPiece(painter, pressed ? "PopClickLeft" : "PopNormLeft", {0, 0});
        DrawMiddle(painter, pressed ? "PopClickMid" : "PopNormMid", w);
        QString right;
        // A pressed button takes the click piece, with or without a menu. An unpressed button
        // without a menu takes the no-menu piece, enabled or not. Only an unpressed menu button
        // has a disabled right piece.
        if (pressed) right = mHasmenu ? "PopClickRight" : "PopClickRightNM";
        else if (!mHasmenu) right = "PopNormRightNM";
        else right = isEnabled() ? "PopNormRight" : "PopDisRight";
        DrawPiece(painter, right, {w - 18, 0});
        QPainter maskPainter(&mask);
        DrawPiece(maskPainter, "MaskLeft", {0, 0});
        DrawMiddle(maskPainter, "MaskMid", w);
        DrawPiece(maskPainter, "MaskRight", {w - 18, 0});
    }
    renderCaption(colour);
    renderColorDot(colour);
    framework::Picture button(colour);
    button.SetMask(mask);
    return button.Composed();
}

void PillButton::renderCaption(QImage &button) const {
    QPainter painter(&button);
    const QFont small = SmallSystem(font());
    painter.setFont(small);
    const QFontMetrics metrics(small);
    const double h = button.height();
    const double textWidth = metrics.horizontalAdvance(mCaption);
    // The caption is centred by default: width 100 and a caption 40 wide give x 30. With height 18
    // and ascent 10, the baseline is 13 and the emboss baseline 14.
    int x = WholeValue(width() / 2.0 - textWidth / 2);
    const int baseline = WholeValue(h / 2 + metrics.ascent() / 2.0 - 1);
    const int shadowBaseline = WholeValue(h / 2 + metrics.ascent() / 2.0);
    if (mHasmenu) {
        // A menu button's caption is left-aligned instead, at 14, or at 20 to clear the dot, which
        // spans x 5.5 to 14.5.
        x = pHasColoredDot ? 20 : 14;
    } else if (myButtonIcon && !myButtonIcon->IsNull()) {
        const framework::Picture &icon = *myButtonIcon;
        // Icon, a 5-pixel gap and caption are centred as one group: width 100, a caption 40 wide
        // and an icon 15 wide give iconX 20 and caption x 40.
        const int iconX = WholeValue(width() / 2.0 - textWidth / 2 - (icon.Width() + 5) / 2.0);
        const int iconY = WholeValue(h / 2 - icon.Height() / 2.0);
        x = iconX + icon.Width() + 5;
        framework::PicturePtr look = myButtonIcon;
        // The disabled look wins over the pressed one.
        if (!isEnabled()) look = AsDisabledIcon(icon);
        else if (state == 1) look = AsPressedIcon(icon);
        painter.drawImage(iconX, iconY, look->Composed());
    }
    QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    // An embossed caption is drawn twice: a light copy one pixel lower, then fixed dark grey over
    // it, which replaces the palette colour.
    if (myEmbossed) {
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(x, shadowBaseline, mCaption);
        text = isEnabled() ? QColor(50, 50, 50) : QColor(137, 137, 137);
    }
    painter.setPen(text);
    painter.drawText(x, baseline, mCaption);
}

void PillButton::renderColorDot(QImage &button) const {
    if (!pHasColoredDot) return;
    QPainter painter(&button);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(pDotColor);
    painter.setPen(QColor(148, 148, 148));
    // The half-pixel origin keeps the one-pixel outline of the 9-pixel circle on whole pixels
    // under antialiasing.
    painter.drawEllipse(QRectF(5.5, 4.5, 9, 9));
}

void PillButton::Menu(QMenu &root) const {
    // Rows run from 0 through ListCount, the last index, so an empty list builds an empty menu;
    // each action keeps its row index as data for PopUp.
    for (int32_t i = 0; i <= ListCount(); ++i) {
        if (mList[i] == "-") {
            root.addSeparator();
            continue;
        }
        QAction *item = root.addAction(Literal(mList[i]));
        item->setData(i);
        if (mIcon[i] && !mIcon[i]->IsNull()) item->setIcon(QPixmap::fromImage(mIcon[i]->Composed()));
    }
}

void PillButton::PopUp(QPoint at) {
    QMenu root;
    Menu(root);
    // If either coordinate is non-zero, the menu opens at (menuX, menuY) in place of the given
    // point.
    if (menuX != 0 || menuY != 0) at = QPoint(menuX, menuY);
    const QAction *chosen = ChooseFromMenu(root, at);
    // A dismissed menu gives no action, and the row index is checked against the present rows
    // before its text and tag are reported.
    if (chosen && Valid(chosen->data().toInt())) {
        const int32_t row = chosen->data().toInt();
        emit MenuAction(mList[row], mTag[row]);
    }
    // The button returns to its normal look however the menu closed.
    SetState(0);
}

void PillButton::PopUpBelow() {
    SetState(1);
    PopUp(mapToGlobal(QPoint(0, height())));
}

void PillButton::mousePressEvent(QMouseEvent *event) {
    SetState(1);
    // A push button only marks the press, and its action waits for the release. A menu button
    // opens its menu at the press and never sets Dragging, so its moves and releases are ignored.
    if (!mHasmenu) {
        Dragging = true;
        return;
    }
    PopUp(event->globalPosition().toPoint());
}

void PillButton::mouseMoveEvent(QMouseEvent *event) {
    if (!Dragging) return;
    // Dragging out shows the normal look, and dragging back in shows the pressed one.
    SetState(Inside(*this, event->position()) ? 1 : 0);
}

void PillButton::mouseReleaseEvent(QMouseEvent *event) {
    if (!Dragging) return;
    // Every release ends the press, so the next one starts afresh.
    Dragging = false;
    bool keepPressed = false;
    // A release outside raises nothing; a receiver that sets keepPressed leaves the pressed look
    // on.
    if (Inside(*this, event->position())) emit ButtonAction(&keepPressed);
    if (!keepPressed) SetState(0);
}

QAccessible::Role PillButton::AccessibleRole() const {
    return mHasmenu ? QAccessible::ButtonMenu : QAccessible::Button;
}

QString PillButton::AccessibleAction() const {
    return mHasmenu ? QAccessibleActionInterface::showMenuAction() : QAccessibleActionInterface::pressAction();
}

// A key presses as a click does; the menu pops up below the button, not at the mouse.
void PillButton::keyPressEvent(QKeyEvent *event) {
    // Other keys go to the base class, and auto-repeats are dropped, so holding Space acts once.
    if (!IsPressKey(*event) || event->isAutoRepeat()) return QWidget::keyPressEvent(event);
    if (mHasmenu) return PopUpBelow();
    bool keepPressed = false;
    emit ButtonAction(&keepPressed);
    // A key press has no release phase here, so the receiver's answer sets the look at once.
    SetState(keepPressed ? 1 : 0);
}

// The press runs after the assistive technology's call has had its answer: what it starts
// (a menu, a sheet) may run an event loop of its own until the user closes it.
void PillButton::AccessiblePress() {
    // With this as the context object, the queued call is dropped if the button is deleted first.
    QTimer::singleShot(0, this, [this] {
        if (mHasmenu) PopUpBelow();
        else Push();
    });
}

}  // namespace controls

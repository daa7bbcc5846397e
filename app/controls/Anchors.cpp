#include "Anchors.h"

#include "AKCore.h"

#include <QResizeEvent>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace controls {

namespace {

constexpr char kAnchors[] = "trovemarkAnchors";
constexpr char kKeeper[] = "trovemarkAnchorKeeper";

int Depth(const QWidget *widget) {
    int depth = 0;
    for (; widget && !widget->isWindow(); widget = widget->parentWidget()) ++depth;
    return depth;
}

// Applies the window's change of size to its anchored controls, in window coordinates, so
// that a control inside a moved group box keeps to the window's edges as well. The change is
// measured from the size the controls were last fitted to, not from a resize event's old size:
// under a window manager the window system reports sizes late and out of step with the sizes
// the program set, and a sum of those events' changes is not the window's change.
class AnchorKeeper : public QObject {
public:
    explicit AnchorKeeper(QWidget *window) : QObject(window) {
        setObjectName(kKeeper);
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Resize) return false;
        const auto *resize = static_cast<QResizeEvent *>(event);
        // Until the first change with a known start (a hidden window reports none), the
        // event's own old size is that start.
        const QSize from = myFitted.isValid() ? myFitted : resize->oldSize();
        if (!from.isValid()) return false;
        Apply(static_cast<QWidget *>(watched), resize->size() - from);
        myFitted = resize->size();
        return false;
    }

private:
    QSize myFitted;  // the window's size the controls were last fitted to; none yet when invalid

    static void Apply(QWidget *window, QSize change) {
        QList<QWidget *> controls;
        for (QWidget *child : window->findChildren<QWidget *>())
            if (child->window() == window && child->property(kAnchors).isValid()) controls << child;
        // Every rectangle is read before any is written; parents are placed before children.
        std::vector<std::pair<QWidget *, Rect>> placed;
        for (QWidget *control : controls) {
            const Anchors anchors = GetAnchors(control);
            Rect rect = AKCore::ContentRect(control);
            if (anchors.Right && anchors.Left) rect.Width += change.width();
            else if (anchors.Right) rect.Left += change.width();
            if (anchors.Bottom && anchors.Top) rect.Height += change.height();
            else if (anchors.Bottom) rect.Top += change.height();
            placed.emplace_back(control, rect);
        }
        std::stable_sort(placed.begin(), placed.end(),
                         [](const auto &a, const auto &b) { return Depth(a.first) < Depth(b.first); });
        for (const auto &[control, rect] : placed) AKCore::SetContentRect(control, rect);
    }
};

}  // namespace

Anchors GetAnchors(const QWidget *control) {
    const QVariant stored = control->property(kAnchors);
    if (!stored.isValid()) return {};
    const int bits = stored.toInt();
    return {bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8)};
}

void SetAnchors(QWidget *control, const Anchors &anchors) {
    control->setProperty(kAnchors, int(anchors.Left) | int(anchors.Top) << 1 |
                                       int(anchors.Right) << 2 | int(anchors.Bottom) << 3);
}

void KeepAnchors(QWidget *window) {
    if (!window->findChild<QObject *>(kKeeper, Qt::FindDirectChildrenOnly)) new AnchorKeeper(window);
}

}  // namespace controls

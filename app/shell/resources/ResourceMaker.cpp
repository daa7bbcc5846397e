// Draws every picture of the main application and writes its three sounds into the folder
// given as the only argument (the bundle's Resources folder). Everything is drawn here, at
// the sizes the controls and the window use; masks are grey, black where the picture shows.
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

using Draw = std::function<void(QPainter &)>;

// The output folder, taken from the only argument; every file name is joined to it with "/".
QString gFolder;
// Cleared by any failed write; the other files are still written, and main then exits with 1.
bool gOk = true;

void Save(const QImage &image, const char *name, const char *format, int quality = -1) {
    QImageWriter writer(gFolder + "/" + name, format);
    // A negative quality leaves the writer's default; only the JPEG pieces pass one, 100.
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", name, qPrintable(writer.errorString()));
        gOk = false;
    }
}

QImage Paint(int w, int h, QColor background, const Draw &draw) {
    // Filled before painting, so an opaque background gives an opaque picture and Qt::transparent
    // one with alpha.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

// A picture with its own alpha, as PNG.
void Png(const char *name, int size, const Draw &draw) {
    Save(Paint(size, size, Qt::transparent, draw), name, "png");
}

// A mask picture: the shape in black on white.
QImage Mask(int w, int h, const QPainterPath &shape) {
    QImage mask = Paint(w, h, Qt::white, [&](QPainter &p) { p.fillPath(shape, Qt::black); });
    // Drawn in colour and then reduced to 8-bit grey: white outside the shape, black inside, grey
    // along its antialiased edge.
    return mask.convertToFormat(QImage::Format_Grayscale8);
}

// ---- status light: 16 by 16 dots sharing one round mask ----

QPainterPath DotShape() {
    QPainterPath path;
    // Inset by one pixel, so the 14-pixel circle sits in the middle of the 16-pixel square.
    path.addEllipse(QRectF(1, 1, 14, 14));
    return path;
}

void Dot(const char *name, QColor colour) {
    // Opaque: the dot mask cuts the round shape out.
    QImage image = Paint(16, 16, Qt::white, [&](QPainter &p) {
        // The centre at (8,10) and the focal point one pixel lower put the light middle of the
        // gradient below the dot's middle; the rim darkens.
        QRadialGradient body(QPointF(8, 10), 8, QPointF(8, 11));
        body.setColorAt(0, colour.lighter(135));
        body.setColorAt(1, colour.darker(125));
        p.setPen(QPen(colour.darker(170), 1));
        p.setBrush(body);
        // The half-pixel inset lets the 1-pixel outline fall on whole pixels, just inside the
        // mask's circle.
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        QLinearGradient shine(0, 2, 0, 8);
        shine.setColorAt(0, QColor(255, 255, 255, 220));
        shine.setColorAt(1, QColor(255, 255, 255, 30));
        p.setPen(Qt::NoPen);
        p.setBrush(shine);
        p.drawEllipse(QRectF(4, 2.5, 8, 5));
    });
    // The alpha is dropped: the TIFF pictures stay opaque and DotMask.tiff gives the shape.
    Save(image.convertToFormat(QImage::Format_RGB32), name, "tiff");
}

void Dots() {
    Dot("RedDot.tiff", QColor(214, 40, 32));
    Dot("GreenDot.tiff", QColor(46, 170, 60));
    Dot("YellowDot.tif", QColor(238, 190, 30));
    // One mask for all three dots, since they share DotShape.
    Save(Mask(16, 16, DotShape()), "DotMask.tiff", "tiff");
}

// ---- pill button pieces: one pill 42 by 19 cut into a 14-wide left end, a 10-wide middle
// that stretches and an 18-wide right end; the shape is 18 high, the 19th row lies outside ----

constexpr int kPillHeight = 19;
constexpr int kLeft = 14, kMid = 10, kRight = 18;
// 14 + 10 + 18 = 42, so the three pieces cut the pill with no gap or overlap.
constexpr int kPillWidth = kLeft + kMid + kRight;

QPainterPath PillShape() {
    QPainterPath path;
    // A radius of 9 on a height of 18 makes both ends full half circles.
    path.addRoundedRect(QRectF(0, 0, kPillWidth, 18), 9, 9);
    return path;
}

enum class Look { Normal, Pressed, Disabled };
enum class End { Plain, Menu };

QImage Pill(Look look, End end) {
    const bool pressed = look == Look::Pressed;
    // A pressed pill is darker throughout; Disabled changes only the colour of the menu arrow.
    return Paint(kPillWidth, kPillHeight, Qt::white, [&](QPainter &p) {
        QLinearGradient fill(0, 0, 0, 18);
        fill.setColorAt(0, pressed ? QColor(170, 178, 190) : QColor(255, 255, 255));
        fill.setColorAt(0.5, pressed ? QColor(150, 158, 172) : QColor(238, 240, 243));
        fill.setColorAt(1, pressed ? QColor(176, 184, 196) : QColor(214, 218, 224));
        p.setPen(QPen(QColor(128, 134, 144), 1));
        p.setBrush(fill);
        // The outline on the half-pixel, 17 high, covers rows 0 to 17 and leaves row 18 white.
        p.drawRoundedRect(QRectF(0.5, 0.5, kPillWidth - 1, 17), 8.5, 8.5);
        if (end == End::Menu) {
            // x = 42 - 18 + 6 = 30: the arrow spans 30 to 36 across and 7 to 11 down, wholly
            // inside the right piece, which starts at 24.
            const qreal x = kPillWidth - kRight + 6;
            QPainterPath arrow;
            arrow.moveTo(x, 7);
            arrow.lineTo(x + 6, 7);
            arrow.lineTo(x + 3, 11);
            arrow.closeSubpath();
            p.fillPath(arrow, look == Look::Disabled ? QColor(160, 160, 160) : QColor(40, 40, 40));
        }
    });
}

void PillPieces(const QImage &pill, const char *left, const char *mid, const char *right) {
    // Quality 100: the pieces are stretched and masked, so blocky edges would show.
    if (left) Save(pill.copy(0, 0, kLeft, kPillHeight), left, "jpeg", 100);
    if (mid) Save(pill.copy(kLeft, 0, kMid, kPillHeight), mid, "jpeg", 100);
    if (right) Save(pill.copy(kLeft + kMid, 0, kRight, kPillHeight), right, "jpeg", 100);
}

void Pills() {
    PillPieces(Pill(Look::Normal, End::Plain), "pop-norm-left.jpg", "pop-norm-mid.jpg", "pop-norm-right-nomenu.jpg");
    // Only the right end holds the arrow, so the menu pill saves just that piece; its left and
    // middle match the plain pill's.
    PillPieces(Pill(Look::Normal, End::Menu), nullptr, nullptr, "pop-norm-right.jpg");
    PillPieces(Pill(Look::Disabled, End::Menu), nullptr, nullptr, "pop-dis-right.jpg");
    PillPieces(Pill(Look::Pressed, End::Plain), "pop-click-left.jpg", "pop-click-mid.jpg", "pop-click-right-nomenu.jpg");
    PillPieces(Pill(Look::Pressed, End::Menu), nullptr, nullptr, "pop-click-right.jpg");
    // The grey mask goes back to RGB32 for JPEG and is cut into the same three pieces as the
    // pills.
    PillPieces(Mask(kPillWidth, kPillHeight, PillShape()).convertToFormat(QImage::Format_RGB32),
               "mask_left.jpg", "mask_mid.jpg", "mask_right.jpg");
}

// ---- refresh button, 14 by 14: a round arrow on a round face ----

void RefreshButton(const char *name, const char *maskName, bool pressed) {
    QPainterPath face;
    face.addEllipse(QRectF(0, 0, 14, 14));
    Save(Paint(14, 14, Qt::white, [&](QPainter &p) {
        QLinearGradient fill(0, 0, 0, 14);
        fill.setColorAt(0, pressed ? QColor(150, 156, 166) : QColor(250, 250, 252));
        fill.setColorAt(1, pressed ? QColor(120, 126, 136) : QColor(206, 210, 218));
        p.setPen(QPen(QColor(120, 126, 136), 1));
        p.setBrush(fill);
        p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
        const QColor ink = pressed ? QColor(255, 255, 255) : QColor(60, 66, 76);
        p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: from 100°
        // the arc runs 280° round to 20°, leaving an 80° gap at the upper right, near where the
        // arrow head is filled.
        p.drawArc(QRectF(3.5, 3.5, 7, 7), 100 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(7.2, 1.6);
        head.lineTo(10, 3.6);
        head.lineTo(7.2, 5.6);
        head.closeSubpath();
        p.fillPath(head, ink);
    }), name, "png");
    Save(Mask(14, 14, face), maskName, "png");
}

// ---- icons with their own alpha ----

QPainterPath CanShape(QRectF box) {
    // A Trash can: lid and a body narrowing downwards.
    const qreal w = box.width(), h = box.height();
    QPainterPath path;
    // The lid: a bar 84% wide at 14% of the height, then a handle 24% wide above it.
    path.addRoundedRect(QRectF(box.left() + w * 0.08, box.top() + h * 0.14, w * 0.84, h * 0.1), w * 0.03, w * 0.03);
    path.addRoundedRect(QRectF(box.left() + w * 0.38, box.top() + h * 0.04, w * 0.24, h * 0.12), w * 0.03, w * 0.03);
    QPainterPath body;
    // The body tapers from a 16% inset at 28% of the height to a 24% inset just above the bottom.
    body.moveTo(box.left() + w * 0.16, box.top() + h * 0.28);
    body.lineTo(box.right() - w * 0.16, box.top() + h * 0.28);
    body.lineTo(box.right() - w * 0.24, box.bottom() - h * 0.02);
    body.lineTo(box.left() + w * 0.24, box.bottom() - h * 0.02);
    body.closeSubpath();
    // United so that lid, handle and body are outlined as one shape, with no inner lines where
    // they overlap.
    return path.united(body);
}

QPainterPath ShieldShape(QRectF box) {
    const qreal w = box.width(), h = box.height();
    QPainterPath path;
    // Four curves from the top middle: to the right shoulder at 12% of the height, down to the
    // point at the bottom, up to the left shoulder and back.
    path.moveTo(box.left() + w / 2, box.top());
    path.cubicTo(box.left() + w * 0.7, box.top() + h * 0.1, box.right(), box.top() + h * 0.12, box.right(), box.top() + h * 0.12);
    path.cubicTo(box.right(), box.top() + h * 0.6, box.left() + w * 0.75, box.top() + h * 0.85, box.left() + w / 2, box.bottom());
    path.cubicTo(box.left() + w * 0.25, box.top() + h * 0.85, box.left(), box.top() + h * 0.6, box.left(), box.top() + h * 0.12);
    path.cubicTo(box.left(), box.top() + h * 0.12, box.left() + w * 0.3, box.top() + h * 0.1, box.left() + w / 2, box.top());
    return path;
}

void FillShaded(QPainter &p, const QPainterPath &shape, QColor colour) {
    const QRectF box = shape.boundingRect();
    // The gradient runs over the shape's own bounding box, so every shape is light at its top and
    // dark at its bottom wherever it lies.
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, colour.lighter(140));
    fill.setColorAt(1, colour.darker(115));
    p.setPen(QPen(colour.darker(180), 1));
    p.setBrush(fill);
    p.drawPath(shape);
}

void Check(QPainter &p, QRectF box, QColor ink, qreal width) {
    p.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    // The tick's points are fractions of the box, so the same tick fits the 16-pixel disc and the
    // shield of any icon.
    tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
    tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.3);
    p.drawPath(tick);
}

void ShieldOverCan(QPainter &p, qreal size) {
    // The can fills the upper left and the shield, drawn after it, lies over its lower right; the
    // tick's width grows with the icon, size / 14, about 4.6 at 64.
    FillShaded(p, CanShape(QRectF(size * 0.04, size * 0.04, size * 0.66, size * 0.8)), QColor(120, 132, 148));
    const QRectF shieldBox(size * 0.42, size * 0.36, size * 0.54, size * 0.6);
    FillShaded(p, ShieldShape(shieldBox), QColor(40, 120, 210));
    Check(p, shieldBox, Qt::white, size / 14);
}

void ToolbarIcons() {
    Png("protecticon.png", 32, [](QPainter &p) {
        const QRectF box(4, 2, 24, 28);
        FillShaded(p, ShieldShape(box), QColor(40, 120, 210));
        Check(p, box, Qt::white, 3);
    });
    Png("recovericon.png", 32, [](QPainter &p) {
        FillShaded(p, CanShape(QRectF(2, 4, 22, 27)), QColor(120, 132, 148));
        // An arrow rising out of the can: items go back.
        QPainterPath arrow;
        // The tip at (24,2), the head 14 wide at y 11, the shaft 6 wide down to y 22, over the
        // can's upper right.
        arrow.moveTo(24, 2);
        arrow.lineTo(31, 11);
        arrow.lineTo(27, 11);
        arrow.lineTo(27, 22);
        arrow.lineTo(21, 22);
        arrow.lineTo(21, 11);
        arrow.lineTo(17, 11);
        arrow.closeSubpath();
        FillShaded(p, arrow, QColor(46, 170, 60));
    });
    Png("prefsicon.png", 32, [](QPainter &p) {
        // A gear.
        QPainterPath gear;
        const QPointF c(16, 16);
        const int teeth = 8;
        // 16 steps of pi/8 (22.5°): even steps lie at radius 14.5, odd ones at 11.5, each step's
        // two points at its own radius, so the lines between steps form the flanks of 8 teeth;
        // step 0 runs from -11.25° to 11.25°.
        for (int i = 0; i < teeth * 2; ++i) {
            const qreal a0 = (i - 0.5) * std::numbers::pi / teeth, a1 = (i + 0.5) * std::numbers::pi / teeth;
            const qreal r = i % 2 ? 11.5 : 14.5;
            const QPointF p0 = c + QPointF(std::cos(a0), std::sin(a0)) * r, p1 = c + QPointF(std::cos(a1), std::sin(a1)) * r;
            if (i == 0) gear.moveTo(p0); else gear.lineTo(p0);
            gear.lineTo(p1);
        }
        gear.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(c, 4.5, 4.5);
        // The hole of radius 4.5 is cut out, so the middle stays transparent.
        FillShaded(p, gear.subtracted(hole), QColor(128, 136, 150));
    });
}

void ListIcons() {
    Png("enabledicon.png", 16, [](QPainter &p) {
        QPainterPath disc;
        disc.addEllipse(QRectF(1, 1, 14, 14));
        FillShaded(p, disc, QColor(46, 170, 60));
        Check(p, QRectF(1, 1, 14, 14), Qt::white, 2);
    });
    Png("disabledicon.png", 16, [](QPainter &p) {
        QPainterPath disc;
        disc.addEllipse(QRectF(1, 1, 14, 14));
        FillShaded(p, disc, QColor(150, 150, 150));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // A bar in place of the tick.
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
    });
}

QPainterPath CautionShape() {
    QPainterPath path;
    path.moveTo(8, 0.5);
    path.lineTo(15.5, 15);
    path.lineTo(0.5, 15);
    path.closeSubpath();
    return path;
}

void CautionIcon() {
    // Opaque on white like the dots; cautionmask.png gives the triangle.
    Save(Paint(16, 16, Qt::white, [](QPainter &p) {
        FillShaded(p, CautionShape(), QColor(240, 190, 30));
        p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
        p.drawPoint(QPointF(8, 12.5));
    }), "cautionicon.png", "png");
    Save(Mask(16, 16, CautionShape()), "cautionmask.png", "png");
}

void AppIcon() {
    Png("appicon.png", 64, [](QPainter &p) { ShieldOverCan(p, 64); });
}

// ---- sounds: short mono tones, 16-bit AIFF at 44100 Hz ----

constexpr int kRate = 44100;

using Wave = std::function<double(double t)>;

void Aiff(const char *name, double seconds, const Wave &wave) {
    // Truncated to whole samples: 0.35 s gives 15435.
    std::vector<short> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(std::lround(std::clamp(wave(double(i) / kRate), -1.0, 1.0) * 26000));
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    const QByteArray path = (gFolder + "/" + name).toLocal8Bit();
    SNDFILE *file = sf_open(path.constData(), SFM_WRITE, &info);
    // A short write counts as a failure too; after a failed open, sf_strerror(nullptr) reports the
    // error of that open.
    if (!file || sf_write_short(file, samples.data(), sf_count_t(samples.size())) != sf_count_t(samples.size())) {
        std::fprintf(stderr, "cannot write %s: %s\n", name, sf_strerror(file));
        gOk = false;
    }
    // Closed whenever it was opened, after a failed write too.
    if (file) sf_close(file);
}

double Tone(double t, double hz) { return std::sin(2 * std::numbers::pi * hz * t); }

// Soft start, exponential fall.
double Envelope(double t, double fall) { return std::min(1.0, t / 0.004) * std::exp(-t * fall); }

void Sounds() {
    // Trashed: a short falling rustle, noise swept downwards.
    unsigned seed = 12345;
    double low = 0;
    Aiff("ItemTrashedSound.aif", 0.35, [&](double t) {
        // A linear congruential step, wrapping as unsigned arithmetic does.
        seed = seed * 1103515245 + 12345;
        // Bits 8 to 23 give 0 to 65535, mapped to -1 up to just under 1.
        const double noise = double((seed >> 8) & 0xFFFF) / 32768.0 - 1;
        const double k = 0.5 - t;  // the filter closes as the sound falls
        // A one-pole low-pass: k falls from 0.5 at the start to 0.15 at 0.35 s, so the noise grows
        // duller.
        low += std::max(0.05, k) * (noise - low);
        // The tone sweeps from 700 Hz down to 385 Hz at 0.35 s; with a fall of 9 the noise's
        // envelope is down to about 4% (e^-3.15) at the end.
        return 0.8 * low * Envelope(t, 9) + 0.25 * Tone(t, 700 - 900 * t) * Envelope(t, 14);
    });
    // Moved: a rising glide.
    Aiff("ItemMovedSound.aif", 0.3, [](double t) {
        // 520 Hz rising to 730 Hz at 0.3 s, with a quieter overtone at twice the pitch.
        const double hz = 520 + 700 * t;
        return 0.6 * Tone(t, hz) * Envelope(t, 8) + 0.15 * Tone(t, 2 * hz) * Envelope(t, 12);
    });
    // Recovered: a two-note chime.
    Aiff("ItemRecoveredSound.aif", 0.7, [](double t) {
        const double first = 0.5 * Tone(t, 1318.5) * Envelope(t, 7) + 0.12 * Tone(t, 2637) * Envelope(t, 10);
        // The second note starts 0.12 s later; before that it adds nothing.
        const double u = t - 0.12;
        const double second = u < 0 ? 0 : 0.5 * Tone(u, 1760) * Envelope(u, 6) + 0.12 * Tone(u, 3520) * Envelope(u, 9);
        return first + second;
    });
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);  // image format plug-ins are found through it
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        // 2 for wrong usage, as against 1 for a failed write.
        return 2;
    }
    gFolder = QString::fromLocal8Bit(argv[1]);
    Dots();
    Pills();
    RefreshButton("refreshbuttonregular.png", "refreshbuttonmask.png", false);
    RefreshButton("refreshbuttonpressed.png", "refreshpressedmask.png", true);
    ToolbarIcons();
    ListIcons();
    CautionIcon();
    AppIcon();
    Sounds();
    return gOk ? 0 : 1;
}

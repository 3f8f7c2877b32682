/*
 * Draws the window's button strips and icon in code, so the program has images even without files
 * on disk. WriteUiImages saves these drawings as files, and LoadImageOr reads an image from disk
 * or hands back the fallback it was given. Shapes are set as fractions of the requested size, so
 * one routine serves every size.
 */
#include "gui/ui_images.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

// Background and glyph colour of each frame: disabled, hover, pressed, normal.
struct FrameLook {
    QColor fill;
    QColor glyph;
};
// A transparent fill means the frame has no background plate. Only the close button turns red
// under hover and press.
FrameLook LookOf(StripGlyph glyph, int frame) {
    const bool close = glyph == StripGlyph::Close;
    switch (frame) {
    case 0: return {Qt::transparent, QColor(170, 170, 170)};
    case 1: return {close ? QColor(232, 17, 35) : QColor(205, 222, 240), close ? Qt::white : QColor(11, 108, 220)};
    case 2: return {close ? QColor(160, 10, 24) : QColor(160, 190, 225), Qt::white};
    default: return {Qt::transparent, QColor(60, 60, 60)};
    }
}

}  // namespace

// The result is four square frames side by side, in the order LookOf numbers them: for frame 28,
// an image of 112 by 28.
QImage DrawButtonStrip(StripGlyph glyph, int frame) {
    QImage strip(frame * 4, frame, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4; ++i) {
        const FrameLook look = LookOf(glyph, i);
        const QRectF box(i * frame, 0, frame, frame);
        if (look.fill.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(look.fill);
            p.drawRoundedRect(box, frame * 0.15, frame * 0.15);
        }
        // The stroke grows with the frame, about 3.1 pixels at 28, but never drops below one
        // pixel.
        QPen pen(look.glyph, std::max(1.0, frame / 9.0), Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const double m = frame * 0.28;
        const QRectF g = box.adjusted(m, m, -m, -m);
        if (glyph == StripGlyph::Close) {
            p.drawLine(g.topLeft(), g.bottomRight());
            p.drawLine(g.topRight(), g.bottomLeft());
        } else {
            // The bar sits a little below the middle: at frame 28, 14 + 3.36 = 17.36.
            const double y = g.center().y() + frame * 0.12;
            p.drawLine(QPointF(g.left(), y), QPointF(g.right(), y));
        }
    }
    return strip;
}

// Shapes are painted from back to front, each disc covering the middle of the one before, so their
// order matters.
QImage DrawAppIcon(int size) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // Body: a dark blue rounded square; lens: rings in teal with a highlight.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 52, 96));
    p.drawRoundedRect(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s), 0.2 * s, 0.2 * s);
    const QPointF c(0.5 * s, 0.54 * s);
    p.setBrush(QColor(230, 236, 244));
    p.drawEllipse(c, 0.32 * s, 0.32 * s);
    p.setBrush(QColor(20, 140, 150));
    p.drawEllipse(c, 0.23 * s, 0.23 * s);
    p.setBrush(QColor(10, 30, 40));
    p.drawEllipse(c, 0.12 * s, 0.12 * s);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(c.x() - 0.05 * s, c.y() - 0.05 * s), 0.035 * s, 0.035 * s);
    // Status lamp in the corner.
    p.setBrush(QColor(0, 210, 90));
    p.drawEllipse(QPointF(0.8 * s, 0.2 * s), 0.06 * s, 0.06 * s);
    return icon;
}

QImage LoadImageOr(const QString& path, const QImage& fallback) {
    QImage image;
    if (!path.isEmpty() && image.load(path) && !image.isNull()) return image;
    return fallback;
}

// Returns how many of the three files could not be saved, 0 when all were. A failed save doesn't
// stop the rest, and a folder that can't be created shows up as failed saves.
int WriteUiImages(const QString& dir) {
    QDir().mkpath(dir);
    int failed = 0;
    if (!DrawButtonStrip(StripGlyph::Close, 28).save(dir + "/" + kCloseStripFile)) ++failed;
    if (!DrawButtonStrip(StripGlyph::Minimise, 28).save(dir + "/" + kMinStripFile)) ++failed;
    if (!DrawAppIcon(128).save(dir + "/" + kIconFile)) ++failed;
    return failed;
}

QIcon AppIcon() {
    QIcon icon;
    // Each size is drawn afresh rather than scaled, keeping small icons crisp. QPixmap needs the
    // GUI application to exist first.
    for (int size : {16, 32, 48, 128}) icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    return icon;
}

}  // namespace velmora

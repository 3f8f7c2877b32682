#include "gui/button_ex.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora {

CButtonEx::CButtonEx(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

int CButtonEx::StripFrame(int state, bool enabled, int frames) {
    if (frames <= 0) return -1;
    int frame = 3;
    if (!enabled && frames >= 4) frame = 0;
    else if (state == Hover) frame = 1;
    else if (state == Pressed) frame = 2;
    return frame < frames ? frame : frames - 1;
}

void CButtonEx::SetStripImage(const QImage& strip, int frames) {
    strip_ = strip;
    frames_ = strip.isNull() ? 0 : frames;
    update();
}

void CButtonEx::SetSliceImages(const std::array<QImage, 4>& images) {
    slices_ = images;
    update();
}

int CButtonEx::currentFrame() const { return StripFrame(state_, isEnabled(), frames_); }

void CButtonEx::SetState(int s) {
    if (state_ == s) return;
    state_ = s;
    update();
}

void CButtonEx::enterEvent(QEnterEvent* e) {
    if (state_ != Pressed) SetState(Hover);
    QAbstractButton::enterEvent(e);
}

void CButtonEx::leaveEvent(QEvent* e) {
    SetState(Normal);
    QAbstractButton::leaveEvent(e);
}

void CButtonEx::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) SetState(Pressed);
    QAbstractButton::mousePressEvent(e);
}

void CButtonEx::mouseReleaseEvent(QMouseEvent* e) {
    SetState(Normal);
    QAbstractButton::mouseReleaseEvent(e);
}

void CButtonEx::paintEvent(QPaintEvent*) {
    // Everything into one image of the button's size, then to the screen in one step.
    QImage buffer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    buffer.setDevicePixelRatio(devicePixelRatioF());
    buffer.fill(fill_.isValid() ? fill_ : QColor(Qt::transparent));
    QPainter p(&buffer);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect r = rect();
    const int frame = currentFrame();
    if (frame >= 0) {
        const int fw = strip_.width() / frames_;
        p.drawImage(r, strip_, QRect(frame * fw, 0, fw, strip_.height()));
    } else {
        int which = isEnabled() ? state_ : 3;
        QImage img = slices_[which];
        if (img.isNull()) img = slices_[0];
        if (!img.isNull()) {
            if (r.width() < 51) {
                p.drawImage(r, img);
            } else {
                const int third = img.width() / 3;
                p.drawImage(QRect(0, 0, third, r.height()), img, QRect(0, 0, third, img.height()));
                p.drawImage(QRect(r.width() - third, 0, third, r.height()), img,
                            QRect(img.width() - third, 0, third, img.height()));
                p.drawImage(QRect(third, 0, r.width() - 2 * third, r.height()), img,
                            QRect(third, 0, img.width() - 2 * third, img.height()));
            }
        }
    }
    if (border_.isValid()) {
        p.setPen(QPen(border_, 2));
        p.drawRect(r.adjusted(1, 1, -1, -1));
    }
    int x = 5;
    if (!icon_.isNull()) {
        p.drawImage(QPoint(x, (r.height() - icon_.height()) / 2), icon_);
        x += icon_.width() + 5;
    }
    if (!text().isEmpty()) {
        p.setFont(font());
        p.setPen(hoverColour_ && state_ == Hover ? QColor(11, 108, 220) : text_);
        p.drawText(QRect(x, 0, r.width() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    p.end();
    QPainter(this).drawImage(0, 0, buffer);
}

}  // namespace velmora

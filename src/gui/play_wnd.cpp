#include "gui/play_wnd.h"

#include <QMouseEvent>
#include <QPainter>

#include <chrono>

namespace velmora {

namespace {
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

CPlayWnd::CPlayWnd(int index, QWidget* parent) : QWidget(parent), index_(index) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    player_ = KV_PLAYER_CreatePlayer(&CPlayWnd::Sink, this);
}

CPlayWnd::~CPlayWnd() {
    // After this no sink call runs, so `this` is never touched from the presenter thread again.
    if (player_ > 0) KV_PLAYER_DeletePlayer(player_);
}

void CPlayWnd::Sink(int, const KV_PLAYER_IMAGE* image, void* user) {
    auto* self = static_cast<CPlayWnd*>(user);
    // The one copy: the player's buffer is only valid during this call.
    QImage copy = QImage(image->data, image->width, image->height, image->stride, QImage::Format_RGB32).copy();
    bool queue = false;
    {
        std::lock_guard lock(self->mutex_);
        self->latest_ = std::move(copy);
        self->latestAtUs_ = NowUs();
        if (!self->repaintQueued_) queue = self->repaintQueued_ = true;
    }
    if (queue) QMetaObject::invokeMethod(self, [self] { self->OnPictureReady(); }, Qt::QueuedConnection);
}

void CPlayWnd::OnPictureReady() {
    int64_t at = 0;
    {
        std::lock_guard lock(mutex_);
        repaintQueued_ = false;
        if (latest_.isNull()) return;
        shown_image_ = std::move(latest_);
        latest_ = QImage();
        at = latestAtUs_;
    }
    ++shown_;
    repaint();
    sinkToPaintUs_ = NowUs() - at;
    if (first_picture_) {
        auto f = std::move(first_picture_);
        first_picture_ = nullptr;
        f();
    }
}

void CPlayWnd::Arm(std::function<void()> first_picture) { first_picture_ = std::move(first_picture); }

void CPlayWnd::Clear() {
    {
        std::lock_guard lock(mutex_);
        latest_ = QImage();
    }
    first_picture_ = nullptr;
    shown_image_ = QImage();
    update();
}

bool CPlayWnd::hasPicture() const { return !shown_image_.isNull(); }
QImage CPlayWnd::picture() const { return shown_image_; }

void CPlayWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!shown_image_.isNull()) {
        // Already at the painted size; only a resize in between makes Qt scale it once.
        p.drawImage(rect(), shown_image_);
        return;
    }
    p.fillRect(rect(), Qt::black);
    p.setPen(Qt::white);
    p.drawText(QRect(5, 5, 20, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(index_));
}

void CPlayWnd::resizeEvent(QResizeEvent*) {
    if (player_ > 0 && width() > 0 && height() > 0) {
        const qreal dpr = devicePixelRatioF();
        KV_PLAYER_SetOutputSize(player_, int(width() * dpr), int(height() * dpr));
    }
}

void CPlayWnd::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(index_); }

}  // namespace velmora

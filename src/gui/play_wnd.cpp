#include "gui/play_wnd.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <chrono>

namespace velmora {

namespace {
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double RefreshHz() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->refreshRate() : 0.0;
}
}  // namespace

CPlayWnd::CPlayWnd(int index, QWidget* parent) : QWidget(parent), index_(index), pace_(RefreshHz()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    askTimer_.setSingleShot(true);
    askTimer_.setTimerType(Qt::PreciseTimer);
    connect(&askTimer_, &QTimer::timeout, this, &CPlayWnd::AskNow);
    player_ = KV_PLAYER_CreatePlayer(&CPlayWnd::Sink, this);
    if (player_ > 0) KV_PLAYER_SetOnDemand(player_, 1);
}

CPlayWnd::~CPlayWnd() {
    // After this no sink call runs, so `this` is never touched from the presenter thread again.
    if (player_ > 0) KV_PLAYER_DeletePlayer(player_);
}

QImage CPlayWnd::Wrap(const KV_PLAYER_IMAGE& image) {
    for (QImage& w : wrappers_)
        if (w.constBits() == image.data && w.width() == image.width && w.height() == image.height &&
            w.bytesPerLine() == image.stride)
            return w;
    QImage& w = wrappers_[nextWrapper_];
    nextWrapper_ ^= 1;
    w = QImage(image.data, image.width, image.height, image.stride, QImage::Format_RGB32);
    return w;
}

void CPlayWnd::Sink(int, const KV_PLAYER_IMAGE* image, void* user) {
    auto* self = static_cast<CPlayWnd*>(user);
    QImage wrapped = self->Wrap(*image);
    bool queue = false;
    {
        std::lock_guard lock(self->mutex_);
        self->latest_ = std::move(wrapped);
        self->latestAtUs_ = NowUs();
        self->asked_ = false;
        if (!self->repaintQueued_) queue = self->repaintQueued_ = true;
    }
    if (queue) QMetaObject::invokeMethod(self, [self] { self->OnPictureReady(); }, Qt::QueuedConnection);
}

void CPlayWnd::OnPictureReady() {
    {
        std::lock_guard lock(mutex_);
        repaintQueued_ = false;
        if (latest_.isNull()) return;
        shown_image_ = std::move(latest_);
        latest_ = QImage();
        shownAtUs_ = latestAtUs_;
    }
    fresh_ = true;
    ++shown_;
    update();
    if (first_picture_) {
        auto f = std::move(first_picture_);
        first_picture_ = nullptr;
        f();
    }
    // Nothing paints while hidden or minimised, and only a paint asks for more.
    if (!isVisible()) fresh_ = false;
}

void CPlayWnd::AskForPicture() {
    if (player_ <= 0 || askTimer_.isActive()) return;
    const int64_t delay = pace_.DelayUs(NowUs());
    if (delay <= 0) AskNow();
    else askTimer_.start(int((delay + 999) / 1000));
}

void CPlayWnd::AskNow() {
    if (!isVisible() && !first_picture_) return;
    {
        // One request at a time, and none while a picture waits to be taken: the player then
        // converts only into the buffer the window is not painting.
        std::lock_guard lock(mutex_);
        if (asked_ || !latest_.isNull()) return;
        asked_ = true;
    }
    pace_.Asked(NowUs());
    KV_PLAYER_WantPicture(player_);
}

void CPlayWnd::Arm(std::function<void()> first_picture) {
    first_picture_ = std::move(first_picture);
    if (first_picture_ && player_ > 0) AskNow();
}

void CPlayWnd::Clear() {
    {
        std::lock_guard lock(mutex_);
        latest_ = QImage();
    }
    first_picture_ = nullptr;
    shown_image_ = QImage();
    fresh_ = false;
    update();  // its paint asks for the next stream's first picture
}

bool CPlayWnd::hasPicture() const { return !shown_image_.isNull(); }
QImage CPlayWnd::picture() const { return shown_image_.copy(); }

void CPlayWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!shown_image_.isNull()) {
        // Already at the painted size; only a resize in between makes Qt scale it once.
        p.drawImage(rect(), shown_image_);
        if (fresh_) {
            fresh_ = false;
            sinkToPaintUs_ = NowUs() - shownAtUs_;
            AskForPicture();
        }
        return;
    }
    p.fillRect(rect(), Qt::black);
    p.setPen(Qt::white);
    p.drawText(QRect(5, 5, 20, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(index_));
    AskForPicture();
}

void CPlayWnd::resizeEvent(QResizeEvent*) {
    if (player_ > 0 && width() > 0 && height() > 0) {
        const qreal dpr = devicePixelRatioF();
        KV_PLAYER_SetOutputSize(player_, int(width() * dpr), int(height() * dpr));
    }
}

void CPlayWnd::showEvent(QShowEvent*) { AskForPicture(); }

void CPlayWnd::hideEvent(QHideEvent*) {
    // A request made for the last paint is withdrawn: hidden, nothing is converted (unless armed
    // for a first picture, which is asked for regardless).
    if (player_ <= 0 || first_picture_) return;
    askTimer_.stop();
    {
        std::lock_guard lock(mutex_);
        asked_ = false;
    }
    KV_PLAYER_SetOnDemand(player_, 1);  // forgets the request
}

void CPlayWnd::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(index_); }

}  // namespace velmora

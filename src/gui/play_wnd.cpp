#include "gui/play_wnd.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEngine>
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
    // Every pixel is painted each time, so Qt need not clear them first (and the last picture
    // stays in place when a paint has nothing newer).
    setAttribute(Qt::WA_OpaquePaintEvent);
    askTimer_.setSingleShot(true);
    askTimer_.setTimerType(Qt::PreciseTimer);
    connect(&askTimer_, &QTimer::timeout, this, &CPlayWnd::AskNow);
    player_ = KV_PLAYER_CreatePlayer(&CPlayWnd::Sink, this);
    if (player_ > 0) KV_PLAYER_SetOnDemand(player_, KV_PLAYER_IN_PAINT);
}

CPlayWnd::~CPlayWnd() {
    // After this no sink call runs, so `this` is never touched from a stream thread again.
    if (player_ > 0) KV_PLAYER_DeletePlayer(player_);
}

void CPlayWnd::Sink(int, const KV_PLAYER_IMAGE*, void* user) {
    auto* self = static_cast<CPlayWnd*>(user);
    bool queue = false;
    {
        std::lock_guard lock(self->mutex_);
        self->announcedAtUs_ = NowUs();
        self->asked_ = false;
        if (!self->repaintQueued_) queue = self->repaintQueued_ = true;
    }
    if (queue) QMetaObject::invokeMethod(self, [self] { self->OnPictureReady(); }, Qt::QueuedConnection);
}

void CPlayWnd::OnPictureReady() {
    {
        std::lock_guard lock(mutex_);
        repaintQueued_ = false;
        shownAtUs_ = announcedAtUs_;
    }
    live_ = true;
    fresh_ = true;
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
        // One request at a time: the next is made by the paint of the picture it brought.
        std::lock_guard lock(mutex_);
        if (asked_) return;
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
    first_picture_ = nullptr;
    live_ = false;
    fresh_ = false;
    painted_ = false;
    update();  // its paint asks for the next stream's first picture
}

bool CPlayWnd::hasPicture() const { return painted_; }

QImage CPlayWnd::picture() const {
    if (!painted_) return {};
    // The pixels as painted, read back from the window's backing store.
    QBackingStore* store = window()->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image) {
        const auto* image = static_cast<const QImage*>(device);
        const qreal dpr = image->devicePixelRatio();
        const QRect area = QRectF(QPointF(mapTo(window(), QPoint())) * dpr, QSizeF(size()) * dpr).toAlignedRect();
        if (image->rect().contains(area)) return image->copy(area);
    }
    return const_cast<CPlayWnd*>(this)->grab().toImage();  // paints (and converts) once more
}

uchar* CPlayWnd::DirectTarget(QPainter& p, int& stride, QSize& size) const {
    QPaintEngine* engine = p.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    // The player writes 0xffRRGGBB words: opaque pixels in each of these formats.
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    const QTransform& transform = p.deviceTransform();
    if (transform.type() > QTransform::TxScale) return nullptr;
    const QRect target = transform.mapRect(QRectF(rect())).toAlignedRect();
    if (!image->rect().contains(target)) return nullptr;
    // Only where Qt lets this window paint: all of it, or (overlapped) the painter's way.
    const QRegion clip = engine->systemClip();
    if (!clip.isEmpty() && !(clip.rectCount() == 1 && clip.boundingRect().contains(target))) return nullptr;
    stride = int(image->bytesPerLine());
    size = target.size();
    // constBits(): the painter has the image's pixels to itself already; bits() could detach.
    return const_cast<uchar*>(image->constBits()) + ptrdiff_t(target.y()) * stride + ptrdiff_t(target.x()) * 4;
}

bool CPlayWnd::PaintNewest(QPainter& p) {
    if (!live_ || player_ <= 0) return false;
    int stride = 0;
    QSize size;
    uchar* target = DirectTarget(p, stride, size);
    const bool direct = target != nullptr;
    if (!direct) {
        size = (QSizeF(this->size()) * devicePixelRatioF()).toSize();
        if (scratch_.size() != size) scratch_ = QImage(size, QImage::Format_RGB32);
        stride = int(scratch_.bytesPerLine());
        target = scratch_.bits();
    }
    const int rc = KV_PLAYER_ConvertNewest(player_, target, stride, size.width(), size.height(), nullptr);
    if (rc == KV_PLAYER_E_BUSY) {
        // The decoder held the picture too long: what was painted last stays (the next
        // picture is announced when it is there).
        if (painted_ && !direct) p.drawImage(rect(), scratch_);
        return painted_;
    }
    if (rc != 0) return false;
    if (!direct) p.drawImage(rect(), scratch_);
    painted_ = true;
    ++shown_;
    return true;
}

void CPlayWnd::PaintIndex(QPainter& p) {
    p.fillRect(rect(), Qt::black);
    p.setPen(Qt::white);
    p.drawText(QRect(5, 5, 20, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(index_));
}

void CPlayWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool newPicture = fresh_;
    fresh_ = false;
    if (PaintNewest(p)) {
        if (newPicture) sinkToPaintUs_ = NowUs() - shownAtUs_;
    } else {
        PaintIndex(p);
    }
    if (newPicture || !painted_) AskForPicture();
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
    KV_PLAYER_SetOnDemand(player_, KV_PLAYER_IN_PAINT);  // forgets the request
}

void CPlayWnd::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(index_); }

}  // namespace velmora

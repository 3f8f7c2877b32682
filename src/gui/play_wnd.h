#pragma once
// CPlayWnd: one video window. It paints the newest decoded picture by having our player library
// convert it straight into the pixels being painted (the window's backing store), at the
// painted size, during the paint: no picture of its own, no copy, no thread of the player's
// in between. It asks for the next picture after each paint, at most once per screen refresh,
// and converts nothing while hidden or minimised (it paints nothing then).
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

#include "gui/paint_pace.h"
#include "kv_player.h"

namespace velmora {

class CPlayWnd : public QWidget {
    Q_OBJECT
public:
    // Creates the window's player (our decoder library must be initialised).
    CPlayWnd(int index, QWidget* parent = nullptr);
    ~CPlayWnd() override;

    int index() const { return index_; }
    int player() const { return player_; }

    // Called once on the window's thread when the first picture after Arm() is painted-ready;
    // until then pictures are asked for even while the window shows nothing.
    void Arm(std::function<void()> first_picture);
    // Forgets the picture shown (the index on black shows again).
    void Clear();

    // A picture was painted since the last Clear().
    bool hasPicture() const;
    // A copy of the picture shown, as painted (converting nothing).
    QImage picture() const;
    uint64_t picturesShown() const { return shown_; }
    // Microseconds from the last picture's announcement in the sink to the end of its paint.
    int64_t lastSinkToPaintUs() const { return sinkToPaintUs_; }

signals:
    void doubleClicked(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    static void Sink(int player, const KV_PLAYER_IMAGE* image, void* user);
    void OnPictureReady();
    // Asks the player for the next picture now or, within one refresh of the last ask, then.
    void AskForPicture();
    void AskNow();
    // Converts the newest picture into what `p` paints on; false when there was none to show.
    bool PaintNewest(QPainter& p);
    // The painter's target pixels for this window when the player can write them directly.
    uchar* DirectTarget(QPainter& p, int& stride, QSize& size) const;
    void PaintIndex(QPainter& p);

    const int index_;
    int player_ = 0;

    std::mutex mutex_;       // guards the fields the stream thread's sink call sets
    int64_t announcedAtUs_ = 0;
    bool repaintQueued_ = false;
    bool asked_ = false;     // a picture was asked for and has not been announced yet

    bool live_ = false;      // a picture was announced since Clear(): paint the newest
    bool fresh_ = false;     // an announced picture is not painted yet
    bool painted_ = false;   // a picture was painted since Clear()
    QImage scratch_;         // only when the painter's pixels cannot be written directly
    std::function<void()> first_picture_;
    std::atomic<uint64_t> shown_{0};
    int64_t sinkToPaintUs_ = 0;
    int64_t shownAtUs_ = 0;
    PaintPace pace_;
    QTimer askTimer_;
};

}  // namespace velmora

#pragma once
// CPlayWnd: one video window. Our player library converts pictures straight to the window's
// painted size, and only those the window asks for: one after each paint, at most once per
// screen refresh, none while the window is hidden or minimised (it paints nothing then). The
// picture painted is the player's own buffer, never copied; the player keeps it intact until
// the window has the next one.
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

    bool hasPicture() const;
    // A copy of the picture shown.
    QImage picture() const;
    uint64_t picturesShown() const { return shown_; }
    // Microseconds from the last picture's arrival in the sink to the end of its paint.
    int64_t lastSinkToPaintUs() const { return sinkToPaintUs_; }

signals:
    void doubleClicked(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    static void Sink(int player, const KV_PLAYER_IMAGE* image, void* user);
    void OnPictureReady();
    // Asks the player for the next picture now or, within one refresh of the last ask, then.
    void AskForPicture();
    void AskNow();
    // The picture's buffer as an image; the player's two buffers keep their wrappers.
    QImage Wrap(const KV_PLAYER_IMAGE& image);

    const int index_;
    int player_ = 0;

    mutable std::mutex mutex_;
    QImage latest_;          // set by the sink thread, taken by the UI thread
    int64_t latestAtUs_ = 0; // steady clock when the sink stored it
    bool repaintQueued_ = false;
    bool asked_ = false;     // a picture was asked for and has not come yet
    QImage wrappers_[2];     // sink thread only
    int nextWrapper_ = 0;

    QImage shown_image_;
    bool fresh_ = false;     // shown_image_ not painted yet
    std::function<void()> first_picture_;
    std::atomic<uint64_t> shown_{0};
    int64_t sinkToPaintUs_ = 0;
    int64_t shownAtUs_ = 0;
    PaintPace pace_;
    QTimer askTimer_;
};

}  // namespace velmora

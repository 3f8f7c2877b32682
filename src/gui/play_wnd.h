#pragma once
// CPlayWnd: one video window. Our player library delivers each picture already scaled and
// converted to the window's painted size (the window tells it the size); the sink keeps only
// the newest picture and asks for one repaint, so a busy window drops pictures, never queues
// them.
#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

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

    // Called once on the window's thread when the first picture after Arm() is painted-ready.
    void Arm(std::function<void()> first_picture);
    // Forgets the picture shown (the index on black shows again).
    void Clear();

    bool hasPicture() const;
    QImage picture() const;
    uint64_t picturesShown() const { return shown_; }
    // Microseconds from the last picture's arrival in the sink to the end of its paint.
    int64_t lastSinkToPaintUs() const { return sinkToPaintUs_; }

signals:
    void doubleClicked(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    static void Sink(int player, const KV_PLAYER_IMAGE* image, void* user);
    void OnPictureReady();

    const int index_;
    int player_ = 0;

    mutable std::mutex mutex_;
    QImage latest_;          // written by the sink thread, taken by the UI thread
    int64_t latestAtUs_ = 0; // steady clock when the sink stored it
    bool repaintQueued_ = false;

    QImage shown_image_;
    std::function<void()> first_picture_;
    std::atomic<uint64_t> shown_{0};
    int64_t sinkToPaintUs_ = 0;
};

}  // namespace velmora

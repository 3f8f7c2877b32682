#pragma once
// CButtonEx: the window's image button. A strip image split into n frames (frame 3 normal,
// 1 hover, 2 pressed, 0 disabled when there are at least four), or three-slice images per
// state, over a fill colour or the parent's background; an optional icon and the text after it.
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <array>

namespace velmora {

class CButtonEx : public QAbstractButton {
    Q_OBJECT
public:
    enum State { Normal = 0, Hover = 1, Pressed = 2 };

    explicit CButtonEx(QWidget* parent = nullptr);

    // The frame of a strip with `frames` frames drawn for a mouse state. A strip with fewer
    // frames than the state's number shows its last frame.
    static int StripFrame(int state, bool enabled, int frames);

    void SetStripImage(const QImage& strip, int frames);
    // One image per state (normal, hover, pressed, disabled); an empty disabled image falls
    // back to the normal one.
    void SetSliceImages(const std::array<QImage, 4>& images);
    void SetFillColor(const QColor& c) { fill_ = c; update(); }
    void SetBorder(const QColor& c) { border_ = c; update(); }
    void SetIcon(const QImage& icon) { icon_ = icon; update(); }
    void SetTextColor(const QColor& c) { text_ = c; update(); }
    void SetHoverColouring(bool on) { hoverColour_ = on; update(); }

    int state() const { return state_; }
    int frames() const { return frames_; }
    // The frame the button draws now (-1 without a strip).
    int currentFrame() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void SetState(int s);

    int state_ = Normal;
    QImage strip_;
    int frames_ = 0;
    std::array<QImage, 4> slices_;
    QColor fill_;
    QColor border_;
    QImage icon_;
    QColor text_ = Qt::black;
    bool hoverColour_ = false;
};

}  // namespace velmora

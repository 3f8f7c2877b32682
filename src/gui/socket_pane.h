#pragma once
// CSocketPane: one test socket of a window that tests several cameras at once. It shows the
// socket's number and camera, its verdict banner (verdict, serial, phase and countdown), a small
// live video and its own information list, and it is the socket's StationView: the run's lines
// and video go to the pane.
//
// The value boxes, the SD capacity and the manual and device buttons are the window's, one set
// for all sockets: they show the selected socket's. Each pane keeps what its run last said of
// them and passes it on to the window while it is the selected one; selecting a pane replays it
// (Replay), so the window always shows one camera's values and buttons. Message boxes are the
// window's.
#include <QFrame>

#include <map>
#include <memory>

#include "app/station_view.h"

class QLabel;

namespace velmora {

class CColorListBox;
class CPlayWnd;
class CVerdictBanner;
class CameraSdk;
class LiveView;
struct BannerContent;

class CSocketPane : public QFrame, public StationView {
    Q_OBJECT
public:
    // `window`: where the station-wide controls and message boxes go.
    CSocketPane(int socket, CameraSdk& sdk, StationView& window, double scale, QWidget* parent);
    ~CSocketPane() override;

    int socket() const { return socket_; }
    bool running() const { return running_; }
    void SetSelected(bool selected);
    bool selected() const { return selected_; }
    // The window's value boxes and buttons as this socket's run last set them.
    void Replay(StationView& window) const;

    void ShowBanner(const BannerContent& content);
    // The caption above the banner: the socket's number and the camera in it.
    void SetCamera(const QString& serial);

    CVerdictBanner* banner() const { return banner_; }
    CColorListBox* infoList() const { return info_; }
    CPlayWnd* video(int channel) const { return video_[channel & 1]; }
    QLabel* caption() const { return caption_; }
    LiveView& liveView() { return *live_; }

    // StationView.
    void AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) override;
    void ClearInfoLines() override;
    void SetValueBox(ValueBox box, const std::string& text) override;
    void SetSdCapacity(int percent, const std::string& label) override;
    void EnableControls(ControlGroup group, bool enable) override;
    void SetRunning(bool running) override;
    void RefreshDeviceButtons() override {}
    void ShowSecondVideo(bool show) override;
    void ShowLensButtons(bool show) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    bool StartVideo(const VideoSource& source, int channel, std::function<void()> first_frame) override;
    void StopVideo() override;

signals:
    // A press anywhere on the pane (the operator picks this socket).
    void clicked(int socket);
    // A line came, the run started or stopped: the window brings its banner and button up to date.
    void changed(int socket);

protected:
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // What the run said of the window's own controls.
    struct WindowSide {
        std::map<ValueBox, std::string> values;
        int sdPercent = 0;
        std::string sdLabel;
        std::map<ControlGroup, bool> enabled;
        bool lensButtons = false;
    };
    void Place();

    const int socket_;
    StationView& window_;
    QLabel* caption_ = nullptr;
    CVerdictBanner* banner_ = nullptr;
    CPlayWnd* video_[2] = {nullptr, nullptr};
    CColorListBox* info_ = nullptr;
    std::unique_ptr<LiveView> live_;
    WindowSide side_;
    bool selected_ = false;
    bool running_ = false;
    bool secondShown_ = false;
    double scale_;
};

}  // namespace velmora

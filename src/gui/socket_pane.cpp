#include "gui/socket_pane.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

#include "app/shown_text.h"
#include "gui/color_list_box.h"
#include "gui/live_view.h"
#include "gui/main_layout.h"
#include "gui/play_wnd.h"
#include "gui/verdict_banner.h"

namespace velmora {

namespace {

QString Shown(const std::string& s) { return QString::fromStdString(ReplacedControls(s)); }

// A pane is small beside the one big video of a single socket: its banner is drawn at this share
// of the window's scale, still readable across the line.
constexpr double kBannerShare = 0.6;
constexpr int kCaptionHeight = 22;
constexpr int kGap = 3;
// The pane's video keeps the cameras' 16:9 and takes at most this share of the pane's height;
// the information list has the rest.
constexpr double kVideoShare = 0.4;

const ValueBox kValueBoxes[] = {ValueBox::Firmware, ValueBox::CloudId, ValueBox::SimNumber, ValueBox::LightMode,
                                ValueBox::WorkMode};
const ControlGroup kPerCameraGroups[] = {ControlGroup::DeviceActions, ControlGroup::ReportButton,
                                         ControlGroup::ManualTests};

}  // namespace

CSocketPane::CSocketPane(int socket, CameraSdk& sdk, StationView& window, double scale, QWidget* parent)
    : QFrame(parent), socket_(socket), window_(window), scale_(scale) {
    setObjectName(QStringLiteral("socket%1").arg(socket));
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    caption_ = new QLabel(this);
    banner_ = new CVerdictBanner(this);
    banner_->SetScale(scale * kBannerShare);
    for (int channel = 0; channel < 2; ++channel) video_[channel] = new CPlayWnd(channel, this);
    video_[1]->hide();
    info_ = new CColorListBox(this);
    live_ = std::make_unique<LiveView>(sdk, *video_[0], *video_[1]);
    for (QWidget* child : {static_cast<QWidget*>(caption_), static_cast<QWidget*>(banner_),
                           static_cast<QWidget*>(video_[0]), static_cast<QWidget*>(video_[1]),
                           static_cast<QWidget*>(info_), info_->viewport()})
        child->installEventFilter(this);
    SetCamera(QString());
}

CSocketPane::~CSocketPane() {
    live_.reset();
    // The players go before the decoder library's state (as the window's own video windows).
    delete video_[0];
    delete video_[1];
}

void CSocketPane::SetSelected(bool selected) {
    selected_ = selected;
    setLineWidth(selected ? 3 : 1);
}

void CSocketPane::Replay(StationView& window) const {
    for (ValueBox box : kValueBoxes) {
        auto it = side_.values.find(box);
        window.SetValueBox(box, it == side_.values.end() ? std::string() : it->second);
    }
    window.SetSdCapacity(side_.sdPercent, side_.sdLabel);
    for (ControlGroup group : kPerCameraGroups) {
        auto it = side_.enabled.find(group);
        window.EnableControls(group, it != side_.enabled.end() && it->second);
    }
    window.ShowLensButtons(side_.lensButtons);
}

void CSocketPane::ShowBanner(const BannerContent& content) { banner_->Show(content); }

void CSocketPane::SetCamera(const QString& serial) {
    // Numbered as the run records and the line log number the sockets.
    const QString number = QString::number(socket_);
    caption_->setText(serial.isEmpty() ? number : number + QStringLiteral("  ") + serial);
}

void CSocketPane::AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) {
    if (title.empty() && text.empty()) return;
    info_->AddLine(Shown(title), Shown(text), kind);
    emit changed(socket_);
}

void CSocketPane::ClearInfoLines() {
    info_->clear();
    emit changed(socket_);
}

void CSocketPane::SetValueBox(ValueBox box, const std::string& text) {
    side_.values[box] = text;
    if (selected_) window_.SetValueBox(box, text);
}

void CSocketPane::SetSdCapacity(int percent, const std::string& label) {
    side_.sdPercent = percent;
    side_.sdLabel = label;
    if (selected_) window_.SetSdCapacity(percent, label);
}

void CSocketPane::EnableControls(ControlGroup group, bool enable) {
    const bool perCamera = std::find(std::begin(kPerCameraGroups), std::end(kPerCameraGroups), group) !=
                           std::end(kPerCameraGroups);
    if (perCamera) side_.enabled[group] = enable;
    // The station's own controls (configuration, list buttons) follow every socket alike.
    if (selected_ || !perCamera) window_.EnableControls(group, enable);
}

void CSocketPane::SetRunning(bool running) {
    running_ = running;
    emit changed(socket_);
}

void CSocketPane::ShowSecondVideo(bool show) {
    secondShown_ = show;
    Place();
}

void CSocketPane::ShowLensButtons(bool show) {
    side_.lensButtons = show;
    if (selected_) window_.ShowLensButtons(show);
}

void CSocketPane::MessageBox(const std::string& text, const std::string& caption) { window_.MessageBox(text, caption); }

bool CSocketPane::StartVideo(const VideoSource& source, int channel, std::function<void()> first_frame) {
    return live_->Start(source, channel, std::move(first_frame));
}

void CSocketPane::StopVideo() { live_->Stop(); }

void CSocketPane::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    Place();
}

// Caption, banner, the video (the second channel beside the first when shown), then the list.
void CSocketPane::Place() {
    const int inset = 4;
    const int w = std::max(0, width() - 2 * inset);
    int y = inset;
    const int captionHeight = Scaled(kCaptionHeight, scale_);
    caption_->setGeometry(inset, y, w, captionHeight);
    y += captionHeight + kGap;
    const int bannerHeight = Scaled(CVerdictBanner::kHeight, scale_ * kBannerShare);
    banner_->setGeometry(inset, y, w, bannerHeight);
    y += bannerHeight + kGap;
    const int videos = secondShown_ ? 2 : 1;
    const int videoWidth = (w - (videos - 1) * kGap) / videos;
    const int videoHeight = std::min(videoWidth * 9 / 16, static_cast<int>((height() - y) * kVideoShare));
    video_[0]->setGeometry(inset, y, videoWidth, videoHeight);
    video_[1]->setGeometry(inset + videoWidth + kGap, y, videoWidth, videoHeight);
    video_[1]->setVisible(secondShown_);
    y += videoHeight + kGap;
    info_->setGeometry(inset, y, w, std::max(0, height() - inset - y));
}

void CSocketPane::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit clicked(socket_);
    QFrame::mousePressEvent(e);
}

bool CSocketPane::eventFilter(QObject* watched, QEvent* e) {
    // A press on the list, the video or the banner picks the socket too; the child still gets it.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        emit clicked(socket_);
    return QFrame::eventFilter(watched, e);
}

}  // namespace velmora

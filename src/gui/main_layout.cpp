/*
 * Turns a client size and a scale factor into pixel rectangles for the main window, and splits the
 * main video area into panes when several sockets test at once. ComputeMainLayout works from the
 * edges inward: title strip, video windows, right column, the strip below the video, and last the
 * two button groups, which PlaceMember puts relative to an anchor chosen from the room that is
 * left. Later rectangles are built from earlier ones, so the order of the statements matters.
 * Sizes that came out negative are cut to 0 at the end. No widget is touched and no state is kept
 * between calls.
 */
#include "gui/main_layout.h"

#include <iterator>
#include <utility>

namespace velmora {

namespace {

// Offsets are dialog units from MicTest at (0, 0). McuTest and NetworkTest share the slot at (156,
// 35), so only one of them can be shown at a time.
constexpr GroupMember kManual[] = {
    {Ctl::MicTest, 0, 0, 68, 14},       {Ctl::AlarmAudio, 77, 0, 68, 14},
    {Ctl::PtzTest, 156, 0, 68, 14},     {Ctl::WhiteLed, 0, 17, 68, 14},
    {Ctl::IrLamp, 78, 17, 68, 14},      {Ctl::RedBlueLamp, 156, 17, 68, 14},
    {Ctl::IrCutDay, 0, 35, 68, 14},     {Ctl::IrCutNight, 78, 35, 68, 14},
    {Ctl::McuTest, 156, 35, 68, 14},    {Ctl::NetworkTest, 156, 35, 68, 14},
    {Ctl::LeftLens, 0, 52, 68, 14},     {Ctl::RightLens, 77, 52, 68, 14},
    {Ctl::SplicingMode, 156, 52, 68, 14}, {Ctl::IoTest, 0, 70, 68, 14},
};

// PresetLabel at (0, 0) is the anchor. The speed slider spans 146 to 218 units, and SpeedMaxLabel
// starts right where it ends.
constexpr GroupMember kPtz[] = {
    {Ctl::PresetLabel, 0, 0, 46, 14},  {Ctl::PresetEdit, 52, 0, 51, 14},
    {Ctl::PtzUpLabel, 130, 1, 38, 12}, {Ctl::PtzUp, 174, 1, 17, 14},
    {Ctl::PresetSet, 1, 18, 42, 14},   {Ctl::PresetCall, 49, 18, 42, 14},
    {Ctl::PresetDelete, 95, 18, 42, 14}, {Ctl::PtzLeft, 147, 18, 17, 14},
    {Ctl::PtzDown, 174, 18, 17, 14},   {Ctl::PtzRight, 201, 18, 17, 14},
    {Ctl::Preset1, 1, 34, 55, 14},     {Ctl::Preset2, 61, 34, 55, 14},
    {Ctl::FocusIn, 122, 34, 55, 14},   {Ctl::FocusOut, 182, 34, 55, 14},
    {Ctl::Preset3, 1, 50, 55, 14},     {Ctl::Preset5, 62, 51, 55, 14},
    {Ctl::ZoomIn, 122, 50, 55, 14},    {Ctl::ZoomOut, 182, 50, 55, 14},
    {Ctl::Preset4, 1, 67, 55, 14},     {Ctl::Preset6, 62, 67, 55, 14},
    {Ctl::PresetEditor, 122, 67, 55, 14}, {Ctl::PtzReset, 182, 67, 55, 14},
    {Ctl::SpeedMinLabel, 139, 90, 8, 8}, {Ctl::PtzSpeed, 146, 87, 72, 14},
    {Ctl::SpeedMaxLabel, 218, 91, 8, 8},
};

}  // namespace

// The pointer is to a constant table that lives as long as the program; nothing is to be freed.
// `count` is written without a test, so it must not be null.
const GroupMember* ManualGroup(int* count) {
    *count = static_cast<int>(std::size(kManual));
    return kManual;
}

const GroupMember* PtzGroup(int* count) {
    *count = static_cast<int>(std::size(kPtz));
    return kPtz;
}

// Offset and size are converted and truncated separately. AlarmAudio (77, 0, 68, 14) at factor 1
// lands 134 px right of the anchor (77 * 7 / 4 = 134.75), 119 px wide and 24 px high.
Rect PlaceMember(const GroupMember& m, int x, int y, double s) {
    return {x + DluX(m.dx, s), y + DluY(m.dy, s), DluX(m.w, s), DluY(m.h, s)};
}

MainLayout ComputeMainLayout(int W, int H, double s) {
    MainLayout L;
    // Truncation happens per distance, so sums can differ from the scaled sum: at factor 1.5, S(5)
    // + S(5) is 14 but S(10) is 15.
    auto S = [s](double v) { return Scaled(v, s); };
    // Indexing the map creates a missing entry, so reading a control before its own line has run
    // would silently give an empty rectangle.
    auto& c = L.controls;

    // Title strip: right to left from the close button.
    c[Ctl::Close] = {W - S(20), S(10), S(14), S(14)};
    // For W = 1280 at factor 1 the left edges are 1260 for Close, then 1236, 1130, 970 and 810.
    c[Ctl::Minimise] = {c[Ctl::Close].x - S(10) - S(14), S(10), S(14), S(14)};
    c[Ctl::Language] = {c[Ctl::Minimise].x - S(10) - S(96), S(5), S(96), S(24)};
    c[Ctl::DealerLogin] = {c[Ctl::Language].x - S(10) - S(150), S(5), S(150), S(24)};
    c[Ctl::DefaultAccount] = {c[Ctl::DealerLogin].x - S(10) - S(150), S(5), S(150), S(24)};
    c[Ctl::Separator] = {0, S(31), W, S(2)};

    // The video windows: A from (5s, 36s) to (W - 420s, H - 220s); B small at the bottom left.
    L.videoA = {S(5), S(36), W - S(420) - S(5), H - S(220) - S(36)};
    // At factor 1 its bottom is H - 400 + 180 = H - 220, the same as A's, so B covers A's lower
    // left corner.
    L.videoB = {S(5), H - S(400), S(320), S(180)};
    const int vr = L.videoA.right(), vt = L.videoA.y, vb = L.videoA.bottom();

    // The column right of the video.
    c[Ctl::Start] = {vr + S(5), vt, S(66), S(66)};
    const int x1 = c[Ctl::Start].right() + S(15);
    c[Ctl::TemplateLabel] = {x1, vt, S(66), S(23)};
    c[Ctl::TemplateSelector] = {c[Ctl::TemplateLabel].right() + S(3), vt, S(120), S(23)};
    c[Ctl::AddTemplate] = {c[Ctl::TemplateSelector].right() + S(3), vt, S(66), S(23)};
    c[Ctl::EditTemplate] = {c[Ctl::AddTemplate].right() + S(3), vt, S(66), S(23)};
    const int row2 = c[Ctl::TemplateLabel].bottom() + S(5);
    c[Ctl::AutoVideo] = {x1, row2, S(88), S(20)};
    c[Ctl::HardwareDecode] = {c[Ctl::AutoVideo].right() + S(5), row2, S(88), S(20)};
    c[Ctl::NoLoginNoPrint] = {c[Ctl::HardwareDecode].right() + S(5), row2, S(150), S(20)};
    const int capTop = c[Ctl::NoLoginNoPrint].bottom();
    c[Ctl::TemplateCaption] = {x1, capTop, W - S(10) - x1, S(66)};
    const int ipRow = c[Ctl::TemplateCaption].bottom() + S(15);
    c[Ctl::ModifyIp] = {vr + S(5), ipRow, S(88), S(24)};
    c[Ctl::Refresh] = {W - S(5) - S(88), ipRow, S(88), S(24)};

    // For 1280 x 800 at factor 1 the video ends at 860, so colX is 865 and colW is 410.
    const int colX = vr + S(5), colW = W - S(5) - colX;
    // The list's height is multiplied by the factor a second time, as the station always did.
    const int listH = static_cast<int>((H - S(432)) / 3.0 * s);
    c[Ctl::DeviceList] = {colX, c[Ctl::ModifyIp].bottom() + S(5), colW, listH};
    L.listColumnIp = S(105);
    // With colW 410 at factor 1 this is 150; 105 + 2 * 150 = 405 leaves 5 px of the list free. The
    // factor is applied a second time here too.
    L.listColumnOther = static_cast<int>(((colW - S(110)) * 0.5) * s);

    // From here `y` runs down the column: 2 between a caption and its box, 10 between blocks.
    int y = c[Ctl::DeviceList].bottom() + S(10);
    c[Ctl::CloudIdLabel] = {colX, y, S(65), S(20)};
    c[Ctl::CopyCloudId] = {c[Ctl::CloudIdLabel].right() + S(5), y, S(55), S(20)};
    y = c[Ctl::CloudIdLabel].bottom() + S(2);
    c[Ctl::CloudId] = {colX, y, colW, S(20)};
    y = c[Ctl::CloudId].bottom() + S(10);
    c[Ctl::SimLabel] = {colX, y, S(65), S(20)};
    c[Ctl::CopySim] = {c[Ctl::SimLabel].right() + S(5), y, S(55), S(20)};
    y = c[Ctl::SimLabel].bottom() + S(2);
    c[Ctl::SimNumber] = {colX, y, colW, S(20)};
    y = c[Ctl::SimNumber].bottom() + S(10);
    c[Ctl::FirmwareLabel] = {colX, y, colW, S(20)};
    y = c[Ctl::FirmwareLabel].bottom() + S(2);
    c[Ctl::Firmware] = {colX, y, colW, S(20)};
    y = c[Ctl::Firmware].bottom() + S(10);
    c[Ctl::SdLabel] = {colX, y, colW, S(20)};
    y = c[Ctl::SdLabel].bottom() + S(2);
    c[Ctl::SdProgress] = {colX, y, colW, S(20)};
    y = c[Ctl::SdProgress].bottom() + S(10);
    c[Ctl::TestInfoLabel] = {colX, y, colW, S(20)};
    y = c[Ctl::TestInfoLabel].bottom() + S(10);
    // Takes the height that is left, which turns negative on a short client area; the clamp below
    // handles that.
    c[Ctl::TestInfo] = {colX, y, colW, H - S(5) - y};

    // Below the video: the device action buttons and the two mode boxes in column x2.
    const int x2 = vr - S(120);
    y = vb + S(3);
    for (Ctl id : {Ctl::PrintLabel, Ctl::UploadSystem, Ctl::FactoryReset, Ctl::EnableAudio, Ctl::UploadCfgFile}) {
        c[id] = {x2, y, S(120), S(24)};
        y = c[id].bottom() + S(3);
    }
    // Replaces the S(3) gap the loop left after its last button with S(1).
    y = c[Ctl::UploadCfgFile].bottom() + S(1);
    for (Ctl id : {Ctl::LightModeLabel, Ctl::LightMode, Ctl::WorkModeLabel, Ctl::WorkMode}) {
        c[id] = {x2, y, S(120), S(20)};
        y = c[id].bottom() + S(1);
    }
    L.cloudPanel = {S(5), vb + S(5), S(160), H - S(5) - (vb + S(5))};

    // The test groups between the panel and column x2.
    const int groupTop = vb + S(5);
    // At factor 1 a width of 1280 leaves 740 - 165 = 575, so the groups share a tab; 1920 leaves
    // 1380 - 165 = 1215 and they stand side by side.
    if (x2 - L.cloudPanel.right() > S(685)) {
        L.groupsSideBySide = true;
        L.manualX = x2 - S(15) - S(400);
        L.manualY = groupTop;
        L.ptzX = x2 - S(15) - S(400) - S(15) - S(400);
        L.ptzY = groupTop;
    } else {
        L.tab = {x2 - S(15) - S(400), groupTop, S(400), H - S(5) - groupTop};
        c[Ctl::GroupTab] = L.tab;
        L.manualX = L.ptzX = L.tab.x;
        // Both groups get the same anchor, so only one may be visible; S(20) keeps the height of
        // the tab bar free.
        L.manualY = L.ptzY = L.tab.y + S(20);
    }
    int n = 0;
    const GroupMember* m = ManualGroup(&n);
    for (int i = 0; i < n; ++i) c[m[i].id] = PlaceMember(m[i], L.manualX, L.manualY, s);
    m = PtzGroup(&n);
    for (int i = 0; i < n; ++i) c[m[i].id] = PlaceMember(m[i], L.ptzX, L.ptzY, s);

    // A screen smaller than the layout was made for: what does not fit gets no room (a size
    // of 0) instead of a negative size; the window stays usable and shows what fits.
    auto clamp = [](Rect& r) {
        if (r.w < 0) r.w = 0;
        if (r.h < 0) r.h = 0;
    };
    // GroupTab in the map is a copy of L.tab, so both need their own clamp. Positions are left as
    // they are.
    for (auto& [id, r] : c) clamp(r);
    clamp(L.videoA);
    clamp(L.videoB);
    clamp(L.cloudPanel);
    clamp(L.tab);
    if (L.listColumnOther < 0) L.listColumnOther = 0;
    return L;
}

// An `enlarged` outside 0..count-1, or a single socket, gives the even grid; a count below 1 gives
// no panes.
std::vector<Rect> SocketPaneRects(const Rect& area, int count, int enlarged, int gap) {
    std::vector<Rect> panes;
    if (count < 1) return panes;
    // `n` cells of a span from `start`, `length` long, `gap` apart; the last cell takes what the
    // division leaves.
    auto cell = [gap](int start, int length, int n, int i) {
        const int size = (length - (n - 1) * gap) / n;
        const int from = start + i * (size + gap);
        return std::pair{from, i == n - 1 ? start + length - from : size};
    };
    if (enlarged >= 0 && enlarged < count && count > 1) {
        const int bigWidth = (area.w - gap) * 2 / 3;
        const int restX = area.x + bigWidth + gap;
        const int restW = area.right() - restX;
        // Counts only the small panes, so the column on the right has no hole where the enlarged
        // socket would be, while `panes` stays in socket order.
        int other = 0;
        for (int i = 0; i < count; ++i) {
            if (i == enlarged) {
                panes.push_back({area.x, area.y, bigWidth, area.h});
                continue;
            }
            const auto [y, h] = cell(area.y, area.h, count - 1, other++);
            panes.push_back({restX, y, restW, h});
        }
        return panes;
    }
    // Five sockets give 2 rows and (5 + 1) / 2 = 3 columns; socket 4 goes to row 1, column 1, and
    // the sixth cell stays empty.
    const int rows = count <= 3 ? 1 : 2;
    const int columns = (count + rows - 1) / rows;
    for (int i = 0; i < count; ++i) {
        const auto [x, w] = cell(area.x, area.w, columns, i % columns);
        const auto [y, h] = cell(area.y, area.h, rows, i / columns);
        panes.push_back({x, y, w, h});
    }
    return panes;
}

}  // namespace velmora

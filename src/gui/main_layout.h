#pragma once
// The main window's layout: every control's rectangle computed from the client size and the
// layout factor, each distance multiplied by the factor and truncated to whole pixels. Pure
// arithmetic, so the table of positions can be checked without a window.
#include <map>
#include <vector>

namespace velmora {

// Control numbers of the main window (those of its design sheet).
enum class Ctl : int {
    DeviceList = 1000,
    Close = 1002,
    Separator = 1003,
    Refresh = 1004,
    Start = 1005,
    AutoVideo = 1006,
    TestInfo = 1009,
    SdProgress = 1015,
    SdLabel = 1016,
    FirmwareLabel = 1017,
    TestInfoLabel = 1018,
    CloudIdLabel = 1019,
    SimLabel = 1020,
    MicTest = 1021,
    IrCutDay = 1022,
    IrCutNight = 1023,
    FactoryReset = 1026,
    PtzLeft = 1027,
    PtzRight = 1028,
    PtzUp = 1029,
    PtzDown = 1030,
    FocusIn = 1031,
    FocusOut = 1032,
    ZoomIn = 1033,
    ZoomOut = 1034,
    PtzReset = 1035,
    PrintLabel = 1041,
    Firmware = 1043,
    CloudId = 1044,
    SimNumber = 1045,
    Minimise = 1049,
    EnableAudio = 1050,
    ModifyIp = 1053,
    DefaultAccount = 1054,
    EditTemplate = 1055,
    AddTemplate = 1057,
    Preset4 = 1058,
    Preset1 = 1059,
    Preset5 = 1060,
    Preset2 = 1061,
    Preset6 = 1062,
    PtzTest = 1064,
    DealerLogin = 1065,
    Language = 1066,
    McuTest = 1071,
    NetworkTest = 1072,
    LightModeLabel = 1095,
    WorkModeLabel = 1096,
    LightMode = 1097,
    WorkMode = 1098,
    UploadSystem = 1112,
    HardwareDecode = 1116,
    NoLoginNoPrint = 1117,
    PresetEdit = 1118,
    PresetSet = 1119,
    PresetCall = 1120,
    PresetDelete = 1121,
    RedBlueLamp = 1124,
    RightLens = 1125,
    SplicingMode = 1126,
    LeftLens = 1127,
    IoTest = 1128,
    CopyCloudId = 1144,
    CopySim = 1146,
    GroupTab = 1229,
    IrLamp = 1231,
    WhiteLed = 1232,
    AlarmAudio = 1233,
    UploadCfgFile = 1234,
    TemplateSelector = 1238,
    TemplateLabel = 1239,
    TemplateCaption = 1241,
    PtzSpeed = 1242,
    PtzUpLabel = 1244,
    PresetLabel = 1248,
    Preset3 = 1249,
    SpeedMinLabel = 1250,
    SpeedMaxLabel = 1251,
    PresetEditor = 1252,
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const Rect&) const = default;
};

// Member of a test group: its offset from the group's anchor and its size, in dialog units.
struct GroupMember {
    Ctl id;
    int dx, dy, w, h;
};

struct MainLayout {
    std::map<Ctl, Rect> controls;
    Rect videoA;     // the main video window (rectangle A)
    Rect videoB;     // the second video window (rectangle B)
    Rect cloudPanel; // the cloud-ID pool panel
    bool groupsSideBySide = false;  // else the tab control holds them
    Rect tab;                       // valid when !groupsSideBySide
    int manualX = 0, manualY = 0;   // top-left of the manual group's anchor (1021)
    int ptzX = 0, ptzY = 0;         // top-left of the PTZ group's anchor (1248)
    int listColumnIp = 0;           // device list column widths
    int listColumnOther = 0;

    const Rect& at(Ctl id) const { return controls.at(id); }
};

// Scales a distance: multiplied by the factor, truncated.
inline int Scaled(double v, double s) { return static_cast<int>(v * s); }

// The whole layout for a client area of `width` x `height` pixels at factor `s`.
MainLayout ComputeMainLayout(int width, int height, double s);

// The panes of `count` test sockets in `area` (the main video's place), `gap` pixels apart, in
// socket order. Side by side in one row up to three sockets, in two rows above that. With
// `enlarged` a socket (0..count-1), that pane takes two thirds of the width and the others share
// the last third, one above the other; -1: every pane the same size.
std::vector<Rect> SocketPaneRects(const Rect& area, int count, int enlarged, int gap);

// The members of the two test groups as laid out on the design sheet (anchor first).
const GroupMember* ManualGroup(int* count);
const GroupMember* PtzGroup(int* count);

// Dialog units of the sheet's 9-point font to pixels at factor 1: 7 px per 4 horizontal units,
// 14 px per 8 vertical units (Tahoma 9 pt), then multiplied by `s`.
inline int DluX(int units, double s) { return Scaled(units * 7 / 4.0, s); }
inline int DluY(int units, double s) { return Scaled(units * 14 / 8.0, s); }

// Where a group member lands when its anchor's top-left is at (x, y).
Rect PlaceMember(const GroupMember& m, int x, int y, double s);

}  // namespace velmora

// The main window's layout: the computed rectangles against the layout arithmetic at two
// factors and two screen sizes, and the window placing its controls where the layout says.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <set>

#include "support/fake_camera_sdk.h"
#include "gui_fixture.h"
#include "gui/main_layout.h"
#include "gui/main_window.h"
#include "gui/play_wnd.h"
#include "station/qt_scheduler.h"

using velmora::Ctl;
using velmora::Rect;

// Checks the window's geometry at two levels. The table-driven tests pass plain numbers to
// ComputeMainLayout and SocketPaneRects and compare the returned rectangles, without any window.
// The others open a real window through the Window helper and check that its widgets stand where
// the computed layout puts them, and how tab changes and double clicks alter that. The declaration
// here lets a Rect travel through Qt Test's data columns, which store values as QVariant.
Q_DECLARE_METATYPE(velmora::Rect)

namespace QTest {
// Makes QCOMPARE print both rectangles when they differ. Qt Test frees the text with delete[], so
// it must be allocated by qstrdup.
template <>
char* toString(const velmora::Rect& r) {
    return qstrdup(QString("(%1,%2 %3x%4)").arg(r.x).arg(r.y).arg(r.w).arg(r.h).toUtf8().constData());
}
}  // namespace QTest

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void groupsSideBySideOrInTab_data();
    void groupsSideBySideOrInTab();
    void listColumns();
    void windowPlacesItsControls();
    void tabSwitchesTheGroups();
    void videoDoubleClickSwapsAndFillsTheWindow();
    void aScreenTooSmallGivesNoNegativeSizes();
    void cameraControlCharactersShowAsReplacementCharacters();
    void socketPanesShareTheVideoArea_data();
    void socketPanesShareTheVideoArea();
};

// Each row: screen, factor, control, expected rectangle (worked out by hand from the rules:
// every distance times the factor, truncated).
void LayoutTest::table_data() {
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<double>("s");
    // The control travels as a plain int, since only Rect is registered for data columns here;
    // table() turns it back into a Ctl.
    QTest::addColumn<int>("id");
    QTest::addColumn<Rect>("expected");
    struct Row {
        const char* name;
        int W, H;
        double s;
        Ctl id;
        Rect r;
    };
    // Each distance is truncated before it is added, so a scaled position is not the 1.0 position
    // times the factor: the device list at 1.5 starts at y 289, not 194 x 1.5 = 291. Widths
    // between two edges are what remains: at 1.5 the list runs from 1297 to 1920 - 7 = 1913 and is
    // 616 wide, not 615.
    const Row rows[] = {
        // 1920 x 1040 at 1.0: the video ends at (1500, 820); start at (1505, 36); list 202 high.
        {"1.0 close", 1920, 1040, 1.0, Ctl::Close, {1900, 10, 14, 14}},
        {"1.0 minimise", 1920, 1040, 1.0, Ctl::Minimise, {1876, 10, 14, 14}},
        {"1.0 language", 1920, 1040, 1.0, Ctl::Language, {1770, 5, 96, 24}},
        {"1.0 dealer", 1920, 1040, 1.0, Ctl::DealerLogin, {1610, 5, 150, 24}},
        {"1.0 account", 1920, 1040, 1.0, Ctl::DefaultAccount, {1450, 5, 150, 24}},
        {"1.0 separator", 1920, 1040, 1.0, Ctl::Separator, {0, 31, 1920, 2}},
        {"1.0 start", 1920, 1040, 1.0, Ctl::Start, {1505, 36, 66, 66}},
        {"1.0 template label", 1920, 1040, 1.0, Ctl::TemplateLabel, {1586, 36, 66, 23}},
        {"1.0 selector", 1920, 1040, 1.0, Ctl::TemplateSelector, {1655, 36, 120, 23}},
        {"1.0 edit", 1920, 1040, 1.0, Ctl::EditTemplate, {1847, 36, 66, 23}},
        {"1.0 auto video", 1920, 1040, 1.0, Ctl::AutoVideo, {1586, 64, 88, 20}},
        {"1.0 no login", 1920, 1040, 1.0, Ctl::NoLoginNoPrint, {1772, 64, 150, 20}},
        {"1.0 caption", 1920, 1040, 1.0, Ctl::TemplateCaption, {1586, 84, 324, 66}},
        {"1.0 modify ip", 1920, 1040, 1.0, Ctl::ModifyIp, {1505, 165, 88, 24}},
        {"1.0 refresh", 1920, 1040, 1.0, Ctl::Refresh, {1827, 165, 88, 24}},
        {"1.0 device list", 1920, 1040, 1.0, Ctl::DeviceList, {1505, 194, 410, 202}},
        {"1.0 copy cloud id", 1920, 1040, 1.0, Ctl::CopyCloudId, {1575, 406, 55, 20}},
        {"1.0 cloud id", 1920, 1040, 1.0, Ctl::CloudId, {1505, 428, 410, 20}},
        {"1.0 sim", 1920, 1040, 1.0, Ctl::SimNumber, {1505, 480, 410, 20}},
        {"1.0 firmware", 1920, 1040, 1.0, Ctl::Firmware, {1505, 532, 410, 20}},
        {"1.0 sd", 1920, 1040, 1.0, Ctl::SdProgress, {1505, 584, 410, 20}},
        {"1.0 test info", 1920, 1040, 1.0, Ctl::TestInfo, {1505, 644, 410, 391}},
        {"1.0 print", 1920, 1040, 1.0, Ctl::PrintLabel, {1380, 823, 120, 24}},
        {"1.0 upload cfg", 1920, 1040, 1.0, Ctl::UploadCfgFile, {1380, 931, 120, 24}},
        {"1.0 light mode", 1920, 1040, 1.0, Ctl::LightMode, {1380, 977, 120, 20}},
        {"1.0 work mode", 1920, 1040, 1.0, Ctl::WorkMode, {1380, 1019, 120, 20}},
        {"1.0 mic (manual anchor)", 1920, 1040, 1.0, Ctl::MicTest, {965, 825, 119, 24}},
        {"1.0 alarm audio", 1920, 1040, 1.0, Ctl::AlarmAudio, {1099, 825, 119, 24}},
        {"1.0 io test", 1920, 1040, 1.0, Ctl::IoTest, {965, 947, 119, 24}},
        {"1.0 preset label (ptz anchor)", 1920, 1040, 1.0, Ctl::PresetLabel, {550, 825, 80, 24}},
        {"1.0 speed slider", 1920, 1040, 1.0, Ctl::PtzSpeed, {805, 977, 126, 24}},
        // 1920 x 1040 at 1.5.
        {"1.5 close", 1920, 1040, 1.5, Ctl::Close, {1890, 15, 21, 21}},
        {"1.5 language", 1920, 1040, 1.5, Ctl::Language, {1695, 7, 144, 36}},
        {"1.5 start", 1920, 1040, 1.5, Ctl::Start, {1297, 54, 99, 99}},
        {"1.5 device list", 1920, 1040, 1.5, Ctl::DeviceList, {1297, 289, 616, 196}},
        {"1.5 tab", 1920, 1040, 1.5, Ctl::GroupTab, {488, 717, 600, 316}},
        {"1.5 mic in the tab", 1920, 1040, 1.5, Ctl::MicTest, {488, 747, 178, 36}},
        // 1366 x 728 at 1.0: too narrow for both groups.
        {"small start", 1366, 728, 1.0, Ctl::Start, {951, 36, 66, 66}},
        {"small device list", 1366, 728, 1.0, Ctl::DeviceList, {951, 194, 410, 98}},
        {"small tab", 1366, 728, 1.0, Ctl::GroupTab, {411, 513, 400, 210}},
        {"small print", 1366, 728, 1.0, Ctl::PrintLabel, {826, 511, 120, 24}},
        // 1366 x 728 at 1.25.
        {"small 1.25 start", 1366, 728, 1.25, Ctl::Start, {847, 45, 82, 82}},
        {"small 1.25 refresh", 1366, 728, 1.25, Ctl::Refresh, {1250, 204, 110, 30}},
    };
    // The values must be streamed in the order in which the columns were added, and with exactly
    // their types.
    for (const Row& r : rows) QTest::newRow(r.name) << r.W << r.H << r.s << int(r.id) << r.r;
}

void LayoutTest::table() {
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(double, s);
    QFETCH(int, id);
    QFETCH(Rect, expected);
    const velmora::MainLayout L = velmora::ComputeMainLayout(W, H, s);
    // Not every control is in every layout: GroupTab is there only when the two groups share a
    // tab. Presence is therefore checked before position.
    QVERIFY(L.controls.count(Ctl(id)));
    QCOMPARE(L.at(Ctl(id)), expected);
}

void LayoutTest::groupsSideBySideOrInTab_data() {
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<double>("s");
    QTest::addColumn<bool>("sideBySide");
    QTest::addColumn<Rect>("videoA");
    QTest::newRow("1920x1040 1.0") << 1920 << 1040 << 1.0 << true << Rect{5, 36, 1495, 784};
    // At 1.5 the buttons start at 1290 - 180 = 1110 and the panel ends near 247, which leaves
    // about 863; the groups need 685 x 1.5 = 1027, so they go into the tab.
    QTest::newRow("1920x1040 1.5") << 1920 << 1040 << 1.5 << false << Rect{7, 54, 1283, 656};
    QTest::newRow("1366x728 1.0") << 1366 << 728 << 1.0 << false << Rect{5, 36, 941, 472};
    // x2 - panel right = (W - 540) - 165: exactly 685 at W = 1390 keeps the tab; one more shows both.
    QTest::newRow("limit 1390") << 1390 << 800 << 1.0 << false << Rect{5, 36, 965, 544};
    // One pixel more gives 1391 - 540 - 165 = 686. Together with the row before, this shows that
    // the comparison is "greater than" and not "at least".
    QTest::newRow("one above the limit 1391") << 1391 << 800 << 1.0 << true << Rect{5, 36, 966, 544};
}

void LayoutTest::groupsSideBySideOrInTab() {
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(double, s);
    QFETCH(bool, sideBySide);
    QFETCH(Rect, videoA);
    const velmora::MainLayout L = velmora::ComputeMainLayout(W, H, s);
    QCOMPARE(L.videoA, videoA);
    QCOMPARE(L.groupsSideBySide, sideBySide);
    QCOMPARE(bool(L.controls.count(Ctl::GroupTab)), !sideBySide);
    const int panelRight = L.cloudPanel.right(), x2 = L.at(Ctl::PrintLabel).x;
    // Works the decision out again from the returned rectangles, so the flag, the tab and the
    // space actually left cannot drift apart.
    QCOMPARE(x2 - panelRight > velmora::Scaled(685, s), sideBySide);
    // The second window sits at the bottom left, 320 x 180.
    QCOMPARE(L.videoB, (Rect{velmora::Scaled(5, s), H - velmora::Scaled(400, s), velmora::Scaled(320, s),
                             velmora::Scaled(180, s)}));
}

void LayoutTest::listColumns() {
    const velmora::MainLayout L = velmora::ComputeMainLayout(1920, 1040, 1.0);
    QCOMPARE(L.listColumnIp, 105);
    QCOMPARE(L.listColumnOther, 150);  // (410 - 110) x 0.5
    const velmora::MainLayout M = velmora::ComputeMainLayout(1920, 1040, 1.5);
    // 105 x 1.5 = 157.5, truncated. The other column is not 150 x 1.5 = 225, because it is worked
    // out from the list's own scaled width and then multiplied by the factor again.
    QCOMPARE(M.listColumnIp, 157);
    QCOMPARE(M.listColumnOther, 338);  // (616 - 165) x 0.5 x 1.5 = 338.25
}

namespace {
// An opened window with everything it runs on. `w` is declared last and so destroyed first, while
// the application, the scheduler and the fake camera library it was given still exist.
struct Window {
    guitest::Workspace ws;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    std::unique_ptr<velmora::CVelmoraDlg> w;
    Window(QRect area, double s) {
        w = std::make_unique<velmora::CVelmoraDlg>(ws.app, scheduler, sdk, guitest::QuietWindow(area, s));
        w->show();
        w->Open();
    }
};
}  // namespace

void LayoutTest::windowPlacesItsControls() {
    // The second area starts at x = 60. Widget geometry is relative to the window, so the expected
    // rectangles must not contain that offset.
    for (auto [area, s] : {std::pair{QRect(0, 0, 1920, 1040), 1.0}, std::pair{QRect(60, 0, 1366, 728), 1.25}}) {
        Window win(area, s);
        QVERIFY(win.ws.ok);
        QCOMPARE(win.w->size(), area.size());
        const velmora::MainLayout L = velmora::ComputeMainLayout(area.width(), area.height(), s);
        for (Ctl id : {Ctl::Start, Ctl::DeviceList, Ctl::TestInfo, Ctl::CloudId, Ctl::Close, Ctl::PrintLabel,
                       Ctl::MicTest}) {
            const Rect r = L.at(id);
            QCOMPARE(win.w->control(id)->geometry(), QRect(r.x, r.y, r.w, r.h));
        }
        QCOMPARE(win.w->video(0)->geometry(), QRect(L.videoA.x, L.videoA.y, L.videoA.w, L.videoA.h));
        // The second video has a rectangle in the layout but stays hidden until it is asked for,
        // so only its visibility is checked.
        QVERIFY(!win.w->video(1)->isVisible());
        // Initial states of the design sheet.
        QVERIFY(!win.w->control(Ctl::PrintLabel)->isEnabled());
        QVERIFY(!win.w->control(Ctl::MicTest)->isEnabled());
        QVERIFY(!win.w->control(Ctl::McuTest)->isVisible());
        QVERIFY(!win.w->control(Ctl::LeftLens)->isVisible());
        QVERIFY(!win.w->control(Ctl::Firmware)->isEnabled());
        // Manual mode: the list buttons are enabled at start-up.
        QVERIFY(win.w->control(Ctl::Refresh)->isEnabled());
        QCOMPARE(static_cast<QAbstractButton*>(win.w->control(Ctl::Refresh))->text(),
                 QString::fromUtf8("刷新列表\t\t(F5)"));
        QCOMPARE(static_cast<QAbstractButton*>(win.w->control(Ctl::Start))->text(), QString::fromUtf8("开始测试"));
        QCOMPARE(static_cast<QAbstractButton*>(win.w->control(Ctl::DealerLogin))->text(),
                 QString::fromUtf8("经销商登录(未登录)"));
        QCOMPARE(win.w->deviceListView()->headerItem()->text(1), QString::fromUtf8("序列号"));
    }
}

void LayoutTest::cameraControlCharactersShowAsReplacementCharacters() {
    Window win(QRect(0, 0, 1920, 1040), 1.0);
    // Holds two escape characters (0x1b) and one bell (0x07), as a device might send them in a
    // serial number.
    win.w->AddInfoLine("序列号", "SN\x1b]0;x\x07\x1b[2J", velmora::InfoKind::Plain);
    win.w->SetValueBox(velmora::ValueBox::CloudId, "ID\x1b[31m");
    const QString fffd(QChar(0xFFFD));
    auto* list = static_cast<QListWidget*>(win.w->control(Ctl::TestInfo));
    QVERIFY(list->count() > 0);
    // Each control character becomes one U+FFFD and the printable characters around it stay, so
    // the remains of a sequence such as [2J are still readable. Only the end is compared, because
    // the line begins with the item's name.
    QVERIFY2(list->item(0)->text().endsWith("SN" + fffd + "]0;x" + fffd + fffd + "[2J"),
             qPrintable(list->item(0)->text()));
    QCOMPARE(static_cast<QLineEdit*>(win.w->control(Ctl::CloudId))->text(), "ID" + fffd + "[31m");
}

void LayoutTest::tabSwitchesTheGroups() {
    // At 1366 wide the space is 826 - 165 = 661, less than 685, so this window has the tab.
    Window win(QRect(0, 0, 1366, 728), 1.0);
    auto* tab = static_cast<QTabBar*>(win.w->control(Ctl::GroupTab));
    QVERIFY(tab->isVisible());
    QCOMPARE(tab->currentIndex(), 0);
    QVERIFY(win.w->control(Ctl::MicTest)->isVisible());
    QVERIFY(!win.w->control(Ctl::PtzUp)->isVisible());
    // Qt sends the same currentChanged signal for this call as for a click, so the window's own
    // switching code runs.
    tab->setCurrentIndex(1);
    QVERIFY(!win.w->control(Ctl::MicTest)->isVisible());
    QVERIFY(win.w->control(Ctl::PtzUp)->isVisible());
    // Wide enough for both: no tab, both groups.
    Window wide(QRect(0, 0, 1920, 1040), 1.0);
    QVERIFY(!wide.w->control(Ctl::GroupTab)->isVisible());
    QVERIFY(wide.w->control(Ctl::MicTest)->isVisible());
    QVERIFY(wide.w->control(Ctl::PtzUp)->isVisible());
}

void LayoutTest::videoDoubleClickSwapsAndFillsTheWindow() {
    Window win(QRect(0, 0, 1920, 1040), 1.0);
    auto* w = win.w.get();
    // The second video is hidden at first; it has to be shown before its place is recorded and
    // swapped.
    w->ShowSecondVideo(true);
    // The two original places, against which each later step is compared.
    const QRect a = w->video(0)->geometry(), b = w->video(1)->geometry();
    // The small window: swap; twice: back.
    w->OnVideoDoubleClick(1);
    QCOMPARE(w->video(1)->geometry(), a);
    QCOMPARE(w->video(0)->geometry(), b);
    QCOMPARE(w->bigWindow(), 1);
    w->OnVideoDoubleClick(0);
    QCOMPARE(w->video(0)->geometry(), a);
    QCOMPARE(w->bigWindow(), 0);
    // The big window: full-window mode hides the rest; again: everything back.
    w->OnVideoDoubleClick(0);
    QVERIFY(w->fullWindow());
    QCOMPARE(w->video(0)->geometry(), w->rect());
    // In full-window mode the small video is 640 x 360, twice its usual size, and sits in the
    // bottom left corner at y = 680.
    QCOMPARE(w->video(1)->geometry(), QRect(0, 1040 - 360, 640, 360));
    QVERIFY(!w->control(Ctl::Start)->isVisible());
    QVERIFY(!w->control(Ctl::TestInfo)->isVisible());
    w->OnVideoDoubleClick(0);
    QVERIFY(!w->fullWindow());
    QCOMPARE(w->video(0)->geometry(), a);
    QVERIFY(w->control(Ctl::Start)->isVisible());
    // Leaving full-window mode must bring back only what was visible before; showing every control
    // would reveal this one.
    QVERIFY(!w->control(Ctl::McuTest)->isVisible());  // hidden stays hidden
}

void LayoutTest::aScreenTooSmallGivesNoNegativeSizes() {
    // On 400 x 300 at 2.0 the side column alone takes 840 px, so the main video's right edge would
    // be 400 - 840 = -440 and its width negative unless limited to 0.
    for (auto [W, H, s] : {std::tuple{640, 480, 1.0}, std::tuple{400, 300, 2.0}}) {
        const velmora::MainLayout L = velmora::ComputeMainLayout(W, H, s);
        for (const auto& [id, r] : L.controls) {
            // The message carries the control's number, since the loop alone would not tell which
            // one failed.
            QVERIFY2(r.w >= 0 && r.h >= 0, qPrintable(QString::number(int(id))));
        }
        QVERIFY(L.videoA.w >= 0 && L.videoA.h >= 0);
        QVERIFY(L.cloudPanel.h >= 0 && L.tab.h >= 0);
    }
    // The window opens on such a screen and shows its controls where they fit.
    Window win(QRect(0, 0, 640, 480), 1.0);
    QVERIFY(win.w->isVisible());
    // The ordinary rule still holds on this screen: 640 - 420 + 5 = 225.
    QCOMPARE(win.w->control(Ctl::Start)->geometry(), QRect(225, 36, 66, 66));
}

// The panes of N sockets tile the main video's place: each inside it, none overlapping, no more
// than the gaps left over; one row up to three sockets, two above. An enlarged pane takes two
// thirds of the width and the others share the rest.
void LayoutTest::socketPanesShareTheVideoArea_data() {
    QTest::addColumn<int>("count");
    // The index of the enlarged pane, or -1 when all panes are to be equal.
    QTest::addColumn<int>("enlarged");
    // Checked only when no pane is enlarged; the 0 in the enlarged cases is never compared.
    QTest::addColumn<int>("rows");
    const struct { const char* name; int count, enlarged, rows; } cases[] = {
        {"2 side by side", 2, -1, 1}, {"3 side by side", 3, -1, 1}, {"4 in two rows", 4, -1, 2},
        {"8 in two rows", 8, -1, 2},  {"2, the second enlarged", 2, 1, 0}, {"4, the third enlarged", 4, 2, 0},
        {"8, the first enlarged", 8, 0, 0},
    };
    for (const auto& c : cases) QTest::newRow(c.name) << c.count << c.enlarged << c.rows;
}

void LayoutTest::socketPanesShareTheVideoArea() {
    QFETCH(int, count);
    QFETCH(int, enlarged);
    QFETCH(int, rows);
    const Rect area{5, 36, 1495, 750};
    const int gap = 5;
    const std::vector<Rect> panes = velmora::SocketPaneRects(area, count, enlarged, gap);
    QCOMPARE(int(panes.size()), count);
    long covered = 0;
    for (int i = 0; i < count; ++i) {
        const QRect p(panes[i].x, panes[i].y, panes[i].w, panes[i].h);
        QVERIFY2(QRect(area.x, area.y, area.w, area.h).contains(p), qPrintable(QString::number(i)));
        QVERIFY(p.width() > 0 && p.height() > 0);
        // Comparing each pane with the earlier ones only covers every pair once.
        for (int j = 0; j < i; ++j)
            QVERIFY(!p.intersects(QRect(panes[j].x, panes[j].y, panes[j].w, panes[j].h)));
        covered += long(p.width()) * p.height();
    }
    // What is not covered is the gaps: at most a gap's width along every inner edge.
    const long gaps = long(gap) * (area.w + area.h) * (count - 1);
    // Each pane after the first may cost one gap along the full width and height: 5 x (1495 + 750)
    // = 11225 px. With 4 panes at most 33675 of 1121250 px may stay uncovered, so a missing or
    // shrunken pane fails here.
    QVERIFY(covered >= long(area.w) * area.h - gaps);
    if (enlarged < 0) {
        // Panes in one row share the same top, so the number of different tops is the number of
        // rows.
        std::set<int> tops;
        for (const Rect& p : panes) tops.insert(p.y);
        QCOMPARE(int(tops.size()), rows);
        // An even split gives three panes of (1495 - 10) / 3 = 495 px; the check allows 6 px of
        // difference for pixels left over by a division.
        for (const Rect& p : panes) QVERIFY(std::abs(p.w - panes[0].w) <= gap + 1);
    } else {
        // (1495 - 5) x 2 / 3 is 993 in whole numbers, the least width the enlarged pane may have.
        QVERIFY(panes[size_t(enlarged)].w >= (area.w - gap) * 2 / 3);
        QCOMPARE(panes[size_t(enlarged)].h, area.h);
        // With two panes the other one gets the whole rest, 1495 - 993 - 5 = 497 px. That is just
        // over half of 993, which is why the limit adds the gap: 496 + 5 = 501.
        for (int i = 0; i < count; ++i)
            if (i != enlarged) QVERIFY(panes[size_t(i)].w < panes[size_t(enlarged)].w / 2 + gap);
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"

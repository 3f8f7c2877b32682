// The label designer: dragging components (pixels to millimetres), editing with a double-click,
// deleting only the operator's components, the component dialog's checks, the size checks with
// the test print, import, and Apply writing a layout whose printed QR code decodes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "gui_fixture.h"
#include "label/label_layout.h"
#include "label/label_output.h"
#include "label/print/label_renderer.h"
#include "symbol_images.h"
#include "run/test_config.h"
#include "gui/test_config_dlg.h"
#include "gui/tips_config_dlg.h"

using namespace velmora;

namespace {

// One link serves the default layout, the designer and the expected QR text. If they differed, the
// QR comparisons would fail.
const std::string kLink = "https://example.invalid/app";

// Gives each test a fresh workspace with a saved layout: the default components plus one custom
// line, which lands at index 5. Open() hands the dialog a callback that holds `this`, so the
// fixture has to outlive the dialog; the tests declare it first for that reason.
struct Fixture {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    std::string path;
    std::vector<TipsConfig> printed;
    Fixture() {
        path = ws.app.ws.TestFormDir + "Line1_printFrom.xml";
        TipsConfig l = DefaultLabelLayout(kLink);
        // A custom line clear of the QR code: 5 x 2 mm at (60, 5) mm, so its window is 50 x 20
        // pixels at (600, 50).
        AddLabelComponent(l, kLabelLine, 1, 60.0, 5.0, 5.0, 2.0, 0, "", 0, 1);
        SaveLabelLayout(l, path);
    }
    std::unique_ptr<CTipsConfigDlg> Open() {
        auto dlg = std::make_unique<CTipsConfigDlg>(path, "VelmoraApp", kLink, ws.app.ws.LabelFormDir);
        // Replaces the printer by recording each layout. A failed QCOMPARE returns from this
        // lambda only: the failure is noted, nothing is recorded and the test carries on.
        dlg->testPrint = [this](const TipsConfig& l, const LabelDeviceValues& v) {
            QCOMPARE(v.serial, std::string(kLabelSampleSerial));
            printed.push_back(l);
        };
        dlg->show();
        return dlg;
    }
};

// Delivers the event before returning. `button` is the one that changed and `buttons` those still
// held, so a release passes the left button and then none.
void Send(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left-button drag of `dx`, `dy` pixels in a few steps, as a hand would make it.
void Drag(QWidget* w, int dx, int dy) {
    const QPoint start(2, 2);
    // Fixed once at the start, because the widget moves under the pointer. Every later position is
    // counted from here and mapped back to the widget's current place; local coordinates kept from
    // the press would go stale after the first move.
    const QPoint globalStart = w->mapToGlobal(start);
    Send(w, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
        // Multiplying before dividing makes the last step land exactly on the target: 57 pixels go
        // 14, 28, 42, 57, and a one-pixel drag goes 0, 0, 0, 1.
        const QPoint g = globalStart + QPoint(dx * step / 4, dy * step / 4);
        QMouseEvent e(QEvent::MouseMove, QPointF(w->mapFromGlobal(g)), QPointF(g), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    Send(w, QEvent::MouseButtonRelease, w->mapFromGlobal(globalStart + QPoint(dx, dy)), Qt::LeftButton, Qt::NoButton);
}

// Packs the picture as one byte per pixel, row after row, without the line padding a QImage may
// have.
testing::GreyImage Grey(const QImage& image) {
    testing::GreyImage g;
    g.width = image.width();
    g.height = image.height();
    g.pixels.resize(std::size_t(g.width) * std::size_t(g.height));
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) g.pixels[std::size_t(y) * std::size_t(g.width) + std::size_t(x)] =
            uint8_t(qGray(image.pixel(x, y)));
    return g;
}

}  // namespace

// Each slot builds its own dialog and works it through widget events or its public calls. The
// replaceable hooks runDialog, testPrint and chooseFile take the place of modal loops, the printer
// and the file picker. Results are read from the canvas layout, the saved file and the recorded
// prompts.
class LabelDesignerTest : public QObject {
    Q_OBJECT
private slots:
    void dragMovesTheComponentInMillimetres_data();
    void dragMovesTheComponentInMillimetres();
    void doubleClickEditsTheComponent();
    void onlyCustomComponentsCanBeDeleted();
    void rightClickOffersDeleteOnlyOnCustomComponents();
    void componentChecks_data();
    void componentChecks();
    void sizeChecksAndTestPrints();
    void warnsOfSmallModulesAndTextsOverTheQrCode();
    void anUnreadableImportLeavesTheDesign();
    void applyWritesALayoutThePrinterRendersWithAReadableQr();
    void theTestConfigButtonOpensTheDesigner();
};

void LabelDesignerTest::dragMovesTheComponentInMillimetres_data() {
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    // The line starts at (600, 50) px on a 900 x 400 px canvas and is 50 x 20 px.
    QTest::newRow("right and down") << 57 << 23 << 65.7 << 7.3;
    // Ten pixels make a millimetre, so one pixel right and one up turns (60.0, 5.0) into (60.1,
    // 4.9). In the same way, 57 and 23 pixels above add 5.7 and 2.3 mm.
    QTest::newRow("one pixel") << 1 << -1 << 60.1 << 4.9;
    QTest::newRow("stops at the left and top edge") << -1000 << -1000 << 0.0 << 0.0;
    // The limit is the label's size less the component's: 90 - 5 = 85 across and 40 - 2 = 38 down.
    QTest::newRow("stops at the right and bottom edge") << 5000 << 5000 << 85.0 << 38.0;
}

void LabelDesignerTest::dragMovesTheComponentInMillimetres() {
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(double, x);
    QFETCH(double, y);
    Fixture f;
    auto dlg = f.Open();
    CTips* tips = dlg->canvas();
    QCOMPARE(tips->size(), QSize(900, 400));
    CPrintLabel* line = tips->window(5);
    QVERIFY(line);
    QCOMPARE(line->geometry(), QRect(600, 50, 50, 20));
    Drag(line, dx, dy);
    const _TIP_LABEL_PARAM& c = tips->layout().components[5];
    // QCOMPARE allows doubles a relative error, which absorbs rounding in values such as 65.7.
    // Against 0.0 that tolerance is nil, so the stop at the edge has to give exactly zero.
    QCOMPARE(c.x, x);
    QCOMPARE(c.y, y);
    QCOMPARE(c.width, 5.0);  // a drag moves, it never resizes
    // Apply keeps the dragged position in the file.
    QVERIFY(dlg->Save());
    TipsConfig back;
    InitLabelLayout(back);
    QVERIFY(LoadLabelLayout(back, f.path));
    QCOMPARE(back.components[5].x, x);
    QCOMPARE(back.components[5].y, y);
}

void LabelDesignerTest::doubleClickEditsTheComponent() {
    Fixture f;
    auto dlg = f.Open();
    CTips* tips = dlg->canvas();
    bool asked = false;
    // The cast is unchecked, so this hook suits only a CCustomLabelDlg. Its fields 1142 and 1143
    // are width and height, 1134 and 1135 are x and y. Ids are per dialog: in the designer 1132
    // and 1134 belong to other widgets.
    tips->runDialog = [&](QDialog& d) {
        auto& edit = static_cast<CCustomLabelDlg&>(d);
        asked = true;
        edit.field(1142)->setText("12.5");
        edit.field(1143)->setText("0.5");
        edit.field(1134)->setText("20");
        edit.field(1135)->setText("30");
        edit.accept();
        return d.result();
    };
    QTest::mouseDClick(tips->window(5), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QVERIFY(asked);
    const _TIP_LABEL_PARAM& c = tips->layout().components[5];
    QCOMPARE(c.width, 12.5);
    QCOMPARE(c.height, 0.5);
    QCOMPARE(c.x, 20.0);
    // The window follows the edit at ten pixels per millimetre: 20 and 30 mm become 200 and 300,
    // 12.5 by 0.5 mm becomes 125 by 5.
    QCOMPARE(tips->window(5)->geometry(), QRect(200, 300, 125, 5));

    // Cancelled: nothing changes.
    tips->runDialog = [](QDialog& d) {
        static_cast<CCustomLabelDlg&>(d).field(1134)->setText("1");
        d.reject();
        return d.result();
    };
    QTest::mouseDClick(tips->window(5), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QCOMPARE(tips->layout().components[5].x, 20.0);
}

void LabelDesignerTest::onlyCustomComponentsCanBeDeleted() {
    Fixture f;
    auto dlg = f.Open();
    CTips* tips = dlg->canvas();
    QCOMPARE(int(tips->layout().components.size()), 6);
    for (int i = 0; i < kLabelFixedCount; ++i) {
        QVERIFY(!tips->CanDelete(i));
        // DeleteComponent refuses by itself, so a caller that skips CanDelete still cannot remove
        // a fixed component.
        QVERIFY(!tips->DeleteComponent(i));
    }
    QCOMPARE(int(tips->layout().components.size()), 6);
    // Add a barcode through the component dialog, then delete the first custom one.
    static_cast<QComboBox*>(dlg->control(1131))->setCurrentIndex(3);
    // Entry 3 chosen above makes the new component a barcode, as the type check at the end
    // confirms. The choice has to be made before AddCustom, which opens this dialog.
    tips->runDialog = [](QDialog& d) {
        auto& edit = static_cast<CCustomLabelDlg&>(d);
        edit.field(1132)->setText("ABC123");
        edit.field(1142)->setText("20");
        edit.field(1143)->setText("8");
        edit.accept();
        return d.result();
    };
    dlg->AddCustom();
    QCOMPARE(int(tips->layout().components.size()), 7);
    QCOMPARE(tips->layout().components[6].isCuston, 1);
    QCOMPARE(tips->layout().components[6].value, std::string("ABC123"));
    QVERIFY(tips->CanDelete(5));
    // Removing the line at 5 moves the barcode from 6 to 5. The windows have to shift with the
    // components, which is why 5 must still have one and 6 must not.
    QVERIFY(tips->DeleteComponent(5));
    QCOMPARE(int(tips->layout().components.size()), 6);
    QCOMPARE(tips->layout().components[5].type, int(kLabelBarcode));
    QVERIFY(tips->window(5));
    QVERIFY(!tips->window(6));
}

// The menu is modal: a timer looks for it while it is open, notes what it offers, and picks
// its first entry by the keyboard as an operator would.
void LabelDesignerTest::rightClickOffersDeleteOnlyOnCustomComponents() {
    Fixture f;
    auto dlg = f.Open();
    CTips* tips = dlg->canvas();
    QCOMPARE(int(tips->layout().components.size()), 6);
    QStringList offered;
    int menus = 0;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // An open menu runs its own event loop inside the right-click, so the test cannot act
        // after the call. The timer keeps firing in that loop and finds the menu as the active
        // popup.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        ++menus;
        for (QAction* a : menu->actions()) offered << a->text();
        // Down highlights the first entry and Return triggers it, which also closes the menu and
        // lets the right-click return.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    watch.start();
    auto rightClick = [&](int index) {
        QWidget* w = tips->window(index);
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &e);
    };
    for (int i = 0; i < kLabelFixedCount; ++i) {
        rightClick(i);
        QCOMPARE(menus, 0);  // a fixed component has no menu at all
    }
    QCOMPARE(int(tips->layout().components.size()), 6);
    rightClick(5);
    watch.stop();
    QCOMPARE(menus, 1);
    QCOMPARE(offered, QStringList{"删除"});
    QCOMPARE(int(tips->layout().components.size()), 5);
    // The line was the last component, so no window may remain at its index.
    QVERIFY(!tips->window(5));
}

void LabelDesignerTest::componentChecks_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("message");
    // An empty message means the dialog must accept; otherwise it must refuse with exactly that
    // prompt. Each refused row has a single fault, so the result does not depend on the order of
    // the checks.
    QTest::newRow("text ok") << 0 << "Hello" << "2" << "" << "" << "1" << "1" << "";
    QTest::newRow("text empty") << 0 << "" << "2" << "" << "" << "1" << "1" << "文本不能为空";
    QTest::newRow("font empty") << 0 << "Hi" << "" << "" << "" << "1" << "1" << "字体大小不能为空";
    // With the next two rows this fixes the range's ends: 6 and 0.5 are refused, and 5 itself is
    // allowed.
    QTest::newRow("font 6") << 0 << "Hi" << "6" << "" << "" << "1" << "1" << "字体大小必须在(1-5)";
    QTest::newRow("font 5") << 0 << "Hi" << "5" << "" << "" << "1" << "1" << "";
    QTest::newRow("font 0.5") << 0 << "Hi" << "0.5" << "" << "" << "1" << "1" << "字体大小必须在(1-5)";
    QTest::newRow("image without path") << 1 << "" << "" << "5" << "5" << "1" << "1" << "路径不能为空";
    QTest::newRow("line needs no text") << 2 << "" << "" << "5" << "1" << "1" << "1" << "";
    QTest::newRow("line width empty") << 2 << "" << "" << "" << "1" << "1" << "1" << "宽度不能为空";
    QTest::newRow("line height empty") << 2 << "" << "" << "5" << "" << "1" << "1" << "高度不能为空";
    QTest::newRow("barcode chinese") << 3 << "AB中" << "" << "20" << "8" << "1" << "1"
                                     << "文本不能生成条形码，(只能为数字和字母)";
    // Height is left blank on purpose: a QR code is square and takes it from the width, where a
    // line with a blank height is refused.
    QTest::newRow("qr height follows width") << 5 << "hello" << "" << "10" << "" << "1" << "1" << "";
    QTest::newRow("x empty") << 2 << "" << "" << "5" << "1" << "" << "1" << "坐标轴X 不能为空";
    QTest::newRow("y empty") << 2 << "" << "" << "5" << "1" << "1" << "" << "坐标轴Y 不能为空";
    // The label is 90 mm wide, so 80 + 10 just fits, while 80.1 + 10 = 90.1 in the next row does
    // not.
    QTest::newRow("right edge exact") << 2 << "" << "" << "10" << "1" << "80" << "1" << "";
    QTest::newRow("past right edge") << 2 << "" << "" << "10" << "1" << "80.1" << "1" << "组件超出标签范围，请修改坐标";
    // The height comes from the width here too: 30.5 + 10 = 40.5 mm, past the 40 mm label.
    QTest::newRow("past bottom edge") << 5 << "q" << "" << "10" << "" << "1" << "30.5" << "组件超出标签范围，请修改坐标";
}

void LabelDesignerTest::componentChecks() {
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, font);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, message);
    guitest::Prompts prompts;
    _TIP_LABEL_PARAM c;
    c.type = type;
    c.bShow = 1;
    // 90 and 40 are the label's size in millimetres, which the edge rows in the table are worked
    // out from.
    CCustomLabelDlg dlg(-1, c, 90, 40);
    dlg.field(1132)->setText(text);
    dlg.field(1133)->setText(font);
    dlg.field(1142)->setText(width);
    // setText sends no key event; End supplies one without altering the text.
    if (type == kLabelQrCode) QTest::keyClick(dlg.field(1142), Qt::Key_End);  // typed width is copied
    dlg.field(1143)->setText(height);
    dlg.field(1134)->setText(x);
    dlg.field(1135)->setText(y);
    dlg.accept();
    // accept() runs the checks and leaves the result at its initial Rejected when one fails, so a
    // single comparison covers both kinds of row.
    QCOMPARE(dlg.result() == QDialog::Accepted, message.isEmpty());
    if (!message.isEmpty()) {
        QCOMPARE(prompts.last(), message);
        return;
    }
    QVERIFY(prompts.seen.empty());
    QCOMPARE(dlg.component().x, x.toDouble());
    if (type == kLabelQrCode) QCOMPARE(dlg.component().height, dlg.component().width);
}

// Under the canvas, in red: a QR box too small for 2 dots per module at the printer's resolution,
// a text over the QR code; the factory default has neither.
void LabelDesignerTest::warnsOfSmallModulesAndTextsOverTheQrCode() {
    Fixture f;
    auto dlg = f.Open();
    QCOMPARE(dlg->warningText(), QString());
    auto* size = static_cast<QLineEdit*>(dlg->control(1046));
    // Selecting everything first makes the keys replace the old size, as typing would. The field
    // passes through partial values, "2" before "25", so warnings are read only after the last
    // key.
    auto type = [&](const char* mm) {
        size->selectAll();
        QTest::keyClicks(size, mm);
        QCOMPARE(size->text(), QString(mm));
    };
    type("8");  // 63 dots at 203 dpi for the sample's 29 modules and their quiet zones: 1 dot each
    const QString small = dlg->warningText();
    QVERIFY2(small.contains(QString::fromStdString(std::string(kLabelSampleCloudId))), qPrintable(small));
    QVERIFY2(small.contains("203 dpi"), qPrintable(small));
    // The two warnings are independent: the small box must not also report the serial number, and
    // below the large box must not report the resolution.
    QVERIFY2(!small.contains(QString::fromStdString(std::string(kLabelSampleSerial))), qPrintable(small));
    type("25");  // the box now reaches past the serial number's line at 24.5 mm
    const QString over = dlg->warningText();
    QVERIFY2(over.contains(QString::fromStdString(std::string(kLabelSampleSerial))), qPrintable(over));
    QVERIFY2(!over.contains("203 dpi"), qPrintable(over));
    // At 600 dpi, 8 mm is about 188 dots. With the standard four-module quiet zone on each side,
    // 29 modules become 37, which leaves 5 dots each. The new resolution is set before typing,
    // because the check is seen again only after the size is entered.
    dlg->printerDpi = 600;  // a finer printer: the small box is fine there
    type("8");
    QCOMPARE(dlg->warningText(), QString());
    type("20");
    QCOMPARE(dlg->warningText(), QString());
}

void LabelDesignerTest::sizeChecksAndTestPrints() {
    Fixture f;
    auto dlg = f.Open();
    QVERIFY(f.printed.empty());  // opening prints nothing
    QVERIFY(f.prompts.seen.empty());
    auto* width = static_cast<QLineEdit*>(dlg->control(1043));
    width->setText("9");
    QTest::keyClick(width, Qt::Key_End);
    // The refused text stays in the field so that the operator can go on correcting it; only the
    // test print is held back.
    QTest::keyClicks(width, "5");  // 95: refused for that keystroke
    QCOMPARE(width->text(), QString("95"));
    QCOMPARE(f.prompts.last(), QString("标签参数异常, 请检测"));
    QVERIFY(f.printed.empty());
    QTest::keyClick(width, Qt::Key_Backspace);
    QTest::keyClick(width, Qt::Key_Backspace);
    // The field passes through "6" on its way to "60", so only the last recorded print is
    // compared.
    QTest::keyClicks(width, "60");
    QVERIFY(!f.printed.empty());
    QCOMPARE(f.printed.back().width, 60.0);
    QCOMPARE(dlg->canvas()->width(), 600);

    auto* simShow = static_cast<QCheckBox*>(dlg->control(1132));
    auto* simBar = dlg->control(1134);
    const bool wasShown = simShow->isChecked();
    // Counted before either click, so the test asks only that toggling printed something more.
    const std::size_t before = f.printed.size();
    // Switched off first if needed, so that the second click turns it on whatever the layout began
    // with.
    if (wasShown) simShow->click();
    QVERIFY(!simBar->isEnabled());
    simShow->click();
    QVERIFY(simBar->isEnabled());
    QVERIFY(f.printed.size() > before);
    QCOMPARE(f.printed.back().components[kLabelIndexSim].bShow, 1);

    // A spacing outside 0..2 is refused at Apply and nothing is written.
    std::ifstream in(f.path, std::ios::binary);
    // The whole file is kept as bytes, so even a rewrite with equal meaning but other text would
    // be noticed.
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    static_cast<QLineEdit*>(dlg->control(1045))->setText("2.5");
    QVERIFY(!dlg->Save());
    QCOMPARE(f.prompts.last(), QString("标签参数异常, 请检测"));
    std::ifstream again(f.path, std::ios::binary);
    QCOMPARE(std::string((std::istreambuf_iterator<char>(again)), {}), saved);
}

void LabelDesignerTest::anUnreadableImportLeavesTheDesign() {
    Fixture f;
    auto dlg = f.Open();
    // A copy, not a reference, or the comparison after the failed import would compare the layout
    // with itself.
    const TipsConfig before = dlg->canvas()->layout();
    const std::string bad = f.ws.dir.path().toStdString() + "/bad.xml";
    std::ofstream(bad) << "<NotALayout/>";
    dlg->chooseFile = [&](bool) { return QString::fromStdString(bad); };
    QVERIFY(!dlg->Import());
    QCOMPARE(f.prompts.last(), QString("失败"));
    QVERIFY(dlg->canvas()->layout() == before);

    // A layout exported elsewhere comes back with its components.
    TipsConfig other = DefaultLabelLayout(kLink);
    // Unlike the 90 mm of the open design, so the width shows that the import really replaced it.
    other.width = 50;
    AddLabelComponent(other, kLabelText, 1, 2, 2, 0, 0, 2, "Custom", 0, 1);
    const std::string good = f.ws.dir.path().toStdString() + "/good.xml";
    QVERIFY(SaveLabelLayout(other, good));
    dlg->chooseFile = [&](bool) { return QString::fromStdString(good); };
    QVERIFY(dlg->Import());
    QCOMPARE(dlg->canvas()->layout().width, 50.0);
    QCOMPARE(dlg->canvas()->layout().components.back().value, std::string("Custom"));
    // The edit fields must be refreshed along with the canvas; stale ones would put the old width
    // back at the next apply.
    QCOMPARE(static_cast<QLineEdit*>(dlg->control(1043))->text(), QString("50.0"));
}

void LabelDesignerTest::applyWritesALayoutThePrinterRendersWithAReadableQr() {
    Fixture f;
    auto dlg = f.Open();
    CTips* tips = dlg->canvas();
    static_cast<QLineEdit*>(dlg->control(1046))->setText("20.0");
    // setText alone changes only the field. This call carries it to the canvas, where 20 mm shows
    // as 200 pixels.
    QVERIFY(dlg->ApplyToCanvas());
    CPrintLabel* qr = tips->window(kLabelIndexQr);
    QVERIFY(qr->isVisible());
    QCOMPARE(qr->width(), 200);
    // Read after the resize and before the drag, so the expected position is the start plus the
    // drag, 1.3 mm right and 0.7 mm up, wherever the layout puts the code. It holds only while the
    // drag stays clear of the label's edges.
    const QPoint start = qr->pos();
    Drag(qr, 13, -7);  // clear of the serial number line under it
    const _TIP_LABEL_PARAM& c0 = tips->layout().components[0];
    QCOMPARE(c0.x, (start.x() + 13) / 10.0);
    QCOMPARE(c0.y, (start.y() - 7) / 10.0);
    QVERIFY(dlg->Save());
    QCOMPARE(f.prompts.last(), QString("成功"));

    TipsConfig saved;
    InitLabelLayout(saved);
    QVERIFY(LoadLabelLayout(saved, f.path));
    // Nothing may be lost on the way through the file, since printing works from the file and not
    // from the canvas.
    QVERIFY(saved == tips->layout());
    const LabelDeviceValues values = LabelSampleValues();
    LabelPainter painter(saved, values);
    // Comes before rendering: the painter has to be prepared with the values and the link, and an
    // error here would leave no picture worth decoding.
    QCOMPARE(int(PrepareLabel(painter, saved, values, kLink)), int(LabelError::kNone));
    const QImage page = RenderLabelImage(painter, 203);
    const auto text = testing::ReadWithZxing(Grey(page), testing::Symbology::kQr);
    QVERIFY(text.has_value());
    QCOMPARE(*text, LabelQrContent(saved, values.cloudId, kLink));

    // The canvas is painted by the same renderer: its picture decodes too.
    const QImage canvas = tips->grab().toImage();
    const auto onScreen = testing::ReadWithZxing(Grey(canvas), testing::Symbology::kQr);
    QVERIFY(onScreen.has_value());
    QCOMPARE(*onScreen, *text);
}

void LabelDesignerTest::theTestConfigButtonOpensTheDesigner() {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    TestConfigModel model;
    model.setTemplateDir(ws.app.ws.TestFormDir);
    model.name = "Line2";
    model.Load();
    TestConfigDlgContext ctx;
    ctx.templateDir = ws.app.ws.TestFormDir;
    ctx.appLink = kLink;
    CTestConfigDlg dlg(model, ctx);
    std::string opened;
    // Notes the title instead of running the dialog, so an empty `opened` means the designer never
    // appeared.
    dlg.runDialog = [&](QDialog& d) {
        if (auto* designer = qobject_cast<CTipsConfigDlg*>(&d)) opened = designer->windowTitle().toStdString();
        return int(QDialog::Rejected);
    };
    // Makes sure there is no layout for this name; the designer can then open only if
    // OpenLabelLayout creates one first.
    std::remove(LabelLayoutPath(ctx.templateDir, "Line2").c_str());
    dlg.OpenLabelLayout();
    QCOMPARE(opened, std::string("标签配置"));
    QVERIFY(std::ifstream(LabelLayoutPath(ctx.templateDir, "Line2")).good());  // made when missing

    // A layout file that does not parse is reported and the designer stays closed.
    std::ofstream(LabelLayoutPath(ctx.templateDir, "Line2"), std::ios::trunc) << "garbage";
    // The first opening left the title here; without clearing it, the check below could not tell
    // whether the designer opened again.
    opened.clear();
    dlg.OpenLabelLayout();
    QVERIFY(opened.empty());
    QCOMPARE(prompts.last(), QString("打印模板导入失败，请检查模板文件是否正确"));
}

QTEST_MAIN(LabelDesignerTest)
#include "label_designer_test.moc"

// The custom configuration dialog: how a template without a file opens, the checks on OK (a
// refused value saves nothing), and edit → save → export → import round trip with the device
// file made at test start.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "custom/custom_config.h"
#include "gui/custom_config_dlg.h"
#include "gui_fixture.h"
#include "run/test_config.h"
#include "gui/test_config_dlg.h"

using namespace velmora;

namespace {


// Member order matters: the workspace is initialised before the constructor body reads TestFormDir
// from it, and on destruction the prompt handler is removed before the application object goes.
// Each test that builds a Fixture starts with a default record and its own temporary directory.
struct Fixture {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    _CUSTOM_CONFIG_PARAM record;
    std::string dir;
    Fixture() {
        ResetCustomConfig(record);
        dir = ws.app.ws.TestFormDir;
    }
    // Where a dialog opened on `dir` and "Line1" saves, so tests can check the disk without asking
    // the dialog.
    std::string file() const { return CustomConfigPath(dir, "Line1"); }
};

// These casts are unchecked: the caller must pass an id whose control really is of that widget
// class, otherwise the behaviour is undefined.
QCheckBox* Box(CCustomConfigDlg& d, int id) { return static_cast<QCheckBox*>(d.control(id)); }
QLineEdit* Edit(CCustomConfigDlg& d, int id) { return static_cast<QLineEdit*>(d.control(id)); }
QComboBox* List(CCustomConfigDlg& d, int id) { return static_cast<QComboBox*>(d.control(id)); }

}  // namespace

class CustomConfigDlgTest : public QObject {
    Q_OBJECT
private slots:
    void aTemplateWithoutFileOpensWithTheDefaults();
    void checksOnOk_data();
    void checksOnOk();
    void editSaveExportImportRoundTrip();
    void anUnreadableImportChangesNothing();
    void theTestConfigButtonOpensItOnTheCurrentTemplate();
};

void CustomConfigDlgTest::aTemplateWithoutFileOpensWithTheDefaults() {
    Fixture f;
    CCustomConfigDlg dlg(f.record, f.dir, "Line1");
    // A failing box is reported by its id, since the loop would otherwise give the same message
    // for each of them.
    for (int id : {1145, 1161, 1174, 1146, 1149, 1151, 1153, 1198, 1157, 1159, 1176, 1163, 1191, 1195, 1213, 1169,
                   1172, 1171, 1165, 1178, 1180, 1181, 1182, 1186, 1184, 1200})
        QVERIFY2(!Box(dlg, id)->isChecked(), qPrintable(QString::number(id)));
    // The text fields hold a default even while their box is unticked; only the enabled state
    // follows the box.
    QCOMPARE(Edit(dlg, 1177)->text(), QString("5"));
    QVERIFY(!Edit(dlg, 1177)->isEnabled());
    QCOMPARE(Edit(dlg, 1197)->text(), QString("5"));
    QCOMPARE(static_cast<QSlider*>(dlg.control(1155))->value(), 128);
    QCOMPARE(List(dlg, 1187)->currentIndex(), 2);  // "禁用"
    QVERIFY(Box(dlg, 1183)->isChecked());          // cruise and call: ticked, hidden, disabled
    QCOMPARE(List(dlg, 1207)->currentIndex(), 0);
    // isHidden is used because this dialog is not shown: isVisible would be false for its visible
    // controls too.
    QVERIFY(Box(dlg, 1183)->isHidden());
    // A box enables exactly its companions.
    QVERIFY(!Edit(dlg, 1148)->isEnabled());
    // click() toggles the box and emits the signals of a user's click, whereas setChecked would
    // leave out clicked().
    Box(dlg, 1145)->click();
    QVERIFY(Edit(dlg, 1148)->isEnabled());
    Box(dlg, 1169)->click();
    QVERIFY(List(dlg, 1209)->isEnabled());
    QVERIFY(!List(dlg, 1210)->isEnabled());
}

// Each row ticks one box, types one text and names the prompt expected on OK; an empty message
// means the value is accepted. The numeric rows sit on the limits: 17 passes and 18 fails for
// light on, 10 passes and 11 fails for brightness.
void CustomConfigDlgTest::checksOnOk_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("model ok") << 1145 << 1148 << "cam_01-B" << "";
    QTest::newRow("model empty") << 1145 << 1148 << "" << "型号不能为空";
    QTest::newRow("model 64") << 1145 << 1148 << QString(64, 'a') << "";
    // Excess length has no message of its own: 65 letters give the same prompt as a forbidden
    // character, while 64 pass.
    QTest::newRow("model 65") << 1145 << 1148 << QString(65, 'a') << "型号只能为字母、数字、下划线、横杠";
    QTest::newRow("model space") << 1145 << 1148 << "cam 1" << "型号只能为字母、数字、下划线、横杠";
    QTest::newRow("model dot") << 1145 << 1148 << "cam.1" << "型号只能为字母、数字、下划线、横杠";
    QTest::newRow("audio out 100") << 1151 << 1152 << "100" << "";
    QTest::newRow("audio out 101") << 1151 << 1152 << "101" << "音量超出范围";
    QTest::newRow("audio in -1") << 1153 << 1154 << "-1" << "音量超出范围";
    // Text that is not a number is accepted here, unlike -1, which is refused as out of range.
    QTest::newRow("audio in letters is 0") << 1153 << 1154 << "x" << "";
    QTest::newRow("light on 17") << 1157 << 1158 << "17" << "";
    QTest::newRow("light on 18") << 1157 << 1158 << "18" << "灵敏度超出范围";
    QTest::newRow("light off 101") << 1159 << 1160 << "101" << "灵敏度超出范围";
    QTest::newRow("brightness 10") << 1176 << 1177 << "10" << "";
    QTest::newRow("brightness 11") << 1176 << 1177 << "11" << "亮度超出范围";
    QTest::newRow("eco ratio 11") << 1186 << 1197 << "11" << "节能模式比例超出范围";
    QTest::newRow("eco ratio 0") << 1186 << 1197 << "0" << "";
}

void CustomConfigDlgTest::checksOnOk() {
    QFETCH(int, box);
    QFETCH(int, edit);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Fixture f;
    // Copied before the dialog gets the record by reference, so a refused OK that had already
    // written one field would show up in the comparison below.
    const _CUSTOM_CONFIG_PARAM before = f.record;
    CCustomConfigDlg dlg(f.record, f.dir, "Line1");
    // The refused rows check the focus widget, and Qt reports one only for a window that is on
    // screen and active.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    Box(dlg, box)->click();
    Edit(dlg, edit)->setText(text);
    dlg.accept();
    if (!message.isEmpty()) {
        QCOMPARE(f.prompts.last(), message);
        QCOMPARE(f.prompts.seen.back().icon, PromptIcon::Error);
        QCOMPARE(QApplication::focusWidget(), dlg.control(edit));
        // A refused accept() must leave the dialog open for correction, so result() keeps its
        // initial value, which is not Accepted.
        QVERIFY(dlg.result() != QDialog::Accepted);
        QVERIFY(f.record == before);
        QVERIFY(!std::filesystem::exists(f.file()));
        return;
    }
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(std::filesystem::exists(f.file()));
    // Reading the file back shows that OK stored the same values in the record and on disk.
    _CUSTOM_CONFIG_PARAM back{};
    QVERIFY(ReadCustomConfigFile(back, f.file()));
    QVERIFY(back == f.record);
}

void CustomConfigDlgTest::editSaveExportImportRoundTrip() {
    Fixture f;
    {
        CCustomConfigDlg dlg(f.record, f.dir, "Line1");
        Box(dlg, 1145)->click();
        Edit(dlg, 1148)->setText("cam_01-B");
        Box(dlg, 1146)->click();
        List(dlg, 1147)->setCurrentIndex(2);  // 右上角
        Box(dlg, 1149)->click();
        List(dlg, 1150)->setCurrentIndex(1);  // 左下角
        Box(dlg, 1169)->click();               // main stream, no size
        List(dlg, 1209)->setCurrentIndex(4);  // 6MP
        List(dlg, 1156)->setCurrentIndex(2);  // H264
        Box(dlg, 1176)->click();
        Edit(dlg, 1177)->setText("7");
        // The ratio field 1197 is checked after both steps, ticking 1186 and picking entry 1 in
        // 1208, and must be editable before "3" is typed.
        Box(dlg, 1186)->click();
        List(dlg, 1208)->setCurrentIndex(1);
        QVERIFY(Edit(dlg, 1197)->isEnabled());
        Edit(dlg, 1197)->setText("3");
        Box(dlg, 1184)->click();
        List(dlg, 1187)->setCurrentIndex(1);  // 往下
        Box(dlg, 1200)->click();
        List(dlg, 1201)->setCurrentIndex(2);
        Box(dlg, 1165)->click();
        static_cast<QSlider*>(dlg.control(1166))->setValue(200);
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));

        const std::string exported = f.ws.dir.path().toStdString() + "/exported.xml";
        // Replaces the file chooser, so no modal window blocks the test. The flag is true for
        // saving; the other direction gets an empty path, so an export that asked for a file to
        // open would not receive this one.
        dlg.chooseFile = [&](bool save) { return save ? QString::fromStdString(exported) : QString(); };
        QVERIFY(dlg.Export());
        QCOMPARE(f.prompts.last(), QString("成功"));
    }
    const _CUSTOM_CONFIG_PARAM& r = f.record;
    QCOMPARE(r.model.enable, 1);
    QCOMPARE(r.model.text, std::string("cam_01-B"));
    QCOMPARE(r.timePosition, 2);
    QCOMPARE(r.mainStream.fake, 4);
    QCOMPARE(r.brightness, 7);
    QCOMPARE(r.lowPower, 1);
    QCOMPARE(r.ecoValue, 3);
    QCOMPARE(r.cover, 1);
    QCOMPARE(r.coverDirection, 1);
    QCOMPARE(r.lightBoardType, 2);
    QCOMPARE(r.capture.saturation, 200);
    // Box 1161 was not ticked, and an unticked choice is stored as -1 rather than as a list index.
    QCOMPARE(r.language, -1);
    _CUSTOM_CONFIG_PARAM saved{};
    QVERIFY(ReadCustomConfigFile(saved, f.file()));
    QVERIFY(saved == r);

    // The device file made at test start carries the edits.
    const std::string data = f.ws.dir.path().toStdString() + "/data/";
    QVERIFY(WriteDeviceConfigFile(r, data));
    const std::string device = guitest::ReadAll(DeviceConfigPath(data));
    // The device file uses its own encoding, not the record's numbers: brightness 7 becomes Li_pw
    // 70, ratio 3 becomes Low_Li_pw 30, light board index 2 becomes LED_type 3, and time position
    // 2 becomes the digits 10. The main stream got no size, hence the X beside the 6MP entry.
    for (const char* want : {"Time_XY=\"10\"", "Title_XY=\"01\"", "Resolution_value_0=\"X\"",
                             "Resolution_value_0_fake=\"6MP\"", "Encoder_0=\"2\"", "Li_pw=\"70\"",
                             "Low_Li_pw=\"30\"", "Low_pw=\"1\"", "LED_type=\"3\"", "cam_01-B"})
        QVERIFY2(device.find(want) != std::string::npos, want);

    // Another template imports the exported file and keeps the same configuration.
    _CUSTOM_CONFIG_PARAM other;
    // Starting from defaults means the final equality with `r` can only come from the imported
    // file.
    ResetCustomConfig(other);
    CCustomConfigDlg dlg(other, f.dir, "Line2");
    const std::string exported = f.ws.dir.path().toStdString() + "/exported.xml";
    dlg.chooseFile = [&](bool save) { return save ? QString() : QString::fromStdString(exported); };
    // Import fills the controls only; accept() then copies them to the record and writes the file
    // for Line2.
    QVERIFY(dlg.Import());
    QVERIFY(other.model.text.empty());  // nothing changes before OK
    QCOMPARE(Edit(dlg, 1148)->text(), QString("cam_01-B"));
    dlg.accept();
    QVERIFY(other == r);
    _CUSTOM_CONFIG_PARAM line2{};
    QVERIFY(ReadCustomConfigFile(line2, CustomConfigPath(f.dir, "Line2")));
    QVERIFY(line2 == r);
}

void CustomConfigDlgTest::anUnreadableImportChangesNothing() {
    Fixture f;
    CCustomConfigDlg dlg(f.record, f.dir, "Line1");
    Box(dlg, 1145)->click();
    // A marker edit: if a failed import reset or partly filled the controls, this text or its
    // ticked box would be lost.
    Edit(dlg, 1148)->setText("kept");
    const std::string bad = f.ws.dir.path().toStdString() + "/bad.xml";
    // The temporary stream is closed at the end of this statement, so the cut-off XML is on disk
    // before Import reads it.
    std::ofstream(bad) << "<CUSTOM_CONFIG><MODEL";
    dlg.chooseFile = [&](bool) { return QString::fromStdString(bad); };
    QVERIFY(!dlg.Import());
    QCOMPARE(f.prompts.last(), QString("失败"));
    QCOMPARE(Edit(dlg, 1148)->text(), QString("kept"));
    QVERIFY(Box(dlg, 1145)->isChecked());
}

void CustomConfigDlgTest::theTestConfigButtonOpensItOnTheCurrentTemplate() {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    TestConfigModel model;
    model.setTemplateDir(ws.app.ws.TestFormDir);
    model.name = "Line3";
    model.Load();
    // This test works on the global record instead of a Fixture's, so it is reset here and again
    // at the end to keep values from leaking between tests.
    ResetCustomConfig(theCustomConfig);
    TestConfigDlgContext ctx;
    ctx.templateDir = ws.app.ws.TestFormDir;
    ctx.advancedAccount = true;
    CTestConfigDlg dlg(model, ctx);
    // Stands in for the modal loop: it receives the dialog the button opens, edits it and returns
    // its result as exec() would. A dialog of another class is rejected, and the checks on 42 then
    // fail.
    dlg.runDialog = [](QDialog& d) {
        auto* custom = qobject_cast<CCustomConfigDlg*>(&d);
        if (!custom) return int(QDialog::Rejected);
        static_cast<QCheckBox*>(custom->control(1151))->click();
        static_cast<QLineEdit*>(custom->control(1152))->setText("42");
        custom->accept();
        return custom->result();
    };
    dlg.OpenCustomConfig();
    QCOMPARE(theCustomConfig.audioOut, 42);
    _CUSTOM_CONFIG_PARAM back{};
    // Finding the file under Line3 shows that the template name came from the model, and that OK
    // saved it as well as changing the global record.
    QVERIFY(ReadCustomConfigFile(back, CustomConfigPath(ctx.templateDir, "Line3")));
    QCOMPARE(back.audioOut, 42);
    ResetCustomConfig(theCustomConfig);
}

// Supplies main() with the QApplication that widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(CustomConfigDlgTest)
#include "custom_config_dlg_test.moc"

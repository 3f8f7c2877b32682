// The test configuration dialog: the super-password lock, every field's checks, what Apply
// stores, the firmware image copy, and a WiFi password that cannot be read on this station.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/file_copy.h"
#include "app/file_util.h"
#include "gui_fixture.h"
#include "run/test_config.h"
#include "gui/test_config_dlg.h"

using velmora::CTestConfigDlg;
using velmora::TestConfigDlgContext;
using velmora::TestConfigModel;

namespace {

// Fixture hands this constant to the dialog context and the tests pass the same one to
// AnswerPassword, so the expected and the typed password cannot drift apart.
const char* kSuper = "qm580417";



// A fresh workspace holding one saved template, "Line1", for each test function or data row. A
// dialog built on f.model and f.ctx writes its result back into f.model on Apply, which is why the
// tests inspect f.model afterwards. Declare dialogs after the Fixture so that they are destroyed
// first.
struct Fixture {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    TestConfigModel model;
    TestConfigDlgContext ctx;
    Fixture() {
        // Folder and name must be set before Load, because together they decide which file the
        // model works on.
        model.setTemplateDir(ws.app.ws.TestFormDir);
        model.name = "Line1";
        model.Load();  // writes the file from the defaults
        ctx.superPassword = kSuper;
        ctx.templateDir = ws.app.ws.TestFormDir;
        ctx.firmwareDir = ws.app.ws.FirmwareDir;
        ctx.appLink = "https://example.invalid/app";
    }
};

using guitest::AnswerPassword;

// The cast is unchecked: the id has to belong to a line edit, otherwise the returned pointer is
// used as the wrong type. The same holds for Box and check boxes.
QLineEdit* Edit(CTestConfigDlg& d, int id) { return static_cast<QLineEdit*>(d.control(id)); }
QCheckBox* Box(CTestConfigDlg& d, int id) { return static_cast<QCheckBox*>(d.control(id)); }

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot with a matching _data function
// once per row. The slots share no state, since each builds its own Fixture. The usual path is to
// prepare the model, open the dialog, queue the password, unlock, edit controls by id, call Apply,
// then compare the model in memory with the file read back.
class TestConfigDlgTest : public QObject {
    Q_OBJECT
private slots:
    void opensLockedAndTheSuperPasswordUnlocks_data();
    void opensLockedAndTheSuperPasswordUnlocks();
    void fieldChecks_data();
    void fieldChecks();
    void applyWithoutStepsStoresZeroesAndReopensSo();
    void enableRulesFollowTheBoxes();
    void firmwareNameParts_data();
    void firmwareNameParts();
    void selectingFirmwareCopiesTheImageOnce();
    void aFailingCopyLeavesNoFileUnderTheFinalName();
    void anUnreadableWifiPasswordIsAskedForAgain();
    void customRowHiddenWithoutAdvancedAccountKeepsItsValue();
};

void TestConfigDlgTest::opensLockedAndTheSuperPasswordUnlocks_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("unlocked");
    QTest::newRow("right") << kSuper << true;
    // Differs from the right password in the last character alone, so a comparison that stopped
    // early would unlock here and fail the row.
    QTest::newRow("wrong") << "qm580418" << false;
    QTest::newRow("empty") << "" << false;
}

void TestConfigDlgTest::opensLockedAndTheSuperPasswordUnlocks() {
    QFETCH(QString, typed);
    QFETCH(bool, unlocked);
    Fixture f;
    CTestConfigDlg dlg(f.model, f.ctx);
    QVERIFY(dlg.locked());
    // These controls must be disabled while the dialog is locked. The id is the failure text,
    // because one line checks the whole list.
    for (int id : {1245, 1084, 1089, 1114, 1099, 1035, 1036, 1037, 1051, 1039, 1092, 1096, 1101, 1108, 1228})
        QVERIFY2(!dlg.control(id)->isEnabled(), qPrintable(QString::number(id)));
    // The lock must leave these controls usable: they are enabled before a password has been
    // given.
    for (int id : {1059, 1225, 1230, 1060, 1105}) QVERIFY2(dlg.control(id)->isEnabled(), qPrintable(QString::number(id)));
    // The answer has to be in place before Unlock, which is the call that asks for it.
    AnswerPassword(dlg, typed);
    dlg.Unlock();
    QCOMPARE(!dlg.locked(), unlocked);
    QCOMPARE(dlg.control(1245)->isEnabled(), unlocked);
    QCOMPARE(dlg.control(1092)->isEnabled(), unlocked);
    if (!unlocked) QCOMPARE(f.prompts.last(), QString("密码校验错误"));
}

// Each row: boxes to tick, edits to fill (id=text;...), then the message expected (empty: saved)
// and the field that gets the focus.
void TestConfigDlgTest::fieldChecks_data() {
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<QString>("edits");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");
    const QString step = "1099";
    // Order matters: the ids are clicked from left to right, and the gun box 1112 is used after
    // the step box 1099 has been ticked.
    const QString gun = "1099,1112";
    // Valid values for the gun fields except corner X (1107), which each row adds. Rows append
    // their own pair, and a later pair for the same id overwrites the earlier one: "1110=0"
    // followed by "1110=9000" leaves 9000 in the field.
    const QString okGun = "1100=10;1102=300;1107=0;1110=0;1109=0;1111=0";
    QTest::newRow("defaults valid") << "" << "" << "" << 0;
    // The vertical step accepts 1 to 6000 inclusive. An empty field has its own message, while 0,
    // 6001 and letters all count as out of range.
    QTest::newRow("ver step empty") << step << "1100=;1102=5" << "垂直步长不能为空" << 1100;
    QTest::newRow("ver step 0") << step << "1100=0;1102=5" << "垂直步长不在范围" << 1100;
    QTest::newRow("ver step 1") << step << "1100=1;1102=5" << "" << 0;
    QTest::newRow("ver step 6000") << step << "1100=6000;1102=5" << "" << 0;
    QTest::newRow("ver step 6001") << step << "1100=6001;1102=5" << "垂直步长不在范围" << 1100;
    QTest::newRow("ver step letters") << step << "1100=abc;1102=5" << "垂直步长不在范围" << 1100;
    QTest::newRow("hor step empty") << step << "1100=5;1102=" << "水平步长不能为空" << 1102;
    QTest::newRow("hor step 6001") << step << "1100=5;1102=6001" << "水平步长不在范围" << 1102;
    // With box 1099 unticked neither step is checked, so an empty field and 99999 still save. The
    // vertical step is then stored as 0.
    QTest::newRow("steps unticked ignore junk") << "" << "1100=;1102=99999" << "" << 0;
    // The upper bound of corner X is the horizontal step typed in the same dialog, here 300: 300
    // is accepted and 301 refused.
    QTest::newRow("corner x = hor step") << gun << okGun + ";1107=300" << "" << 0;
    QTest::newRow("corner x above hor step") << gun << okGun + ";1107=301" << "左下角X不在范围" << 1107;
    QTest::newRow("corner x empty") << gun << okGun + ";1107=" << "左下角X不能为空" << 1107;
    QTest::newRow("corner x negative") << gun << okGun + ";1107=-1" << "左下角X不在范围" << 1107;
    // Unlike the other three corner fields, an empty corner Y gives the range message instead of a
    // separate one for empty input.
    QTest::newRow("corner y empty") << gun << okGun + ";1110=" << "左下角Y不在范围" << 1110;
    QTest::newRow("corner y negative") << gun << okGun + ";1110=-1" << "左下角Y不在范围" << 1110;
    QTest::newRow("corner y has no upper bound") << gun << okGun + ";1110=9000" << "" << 0;
    QTest::newRow("top right x empty") << gun << okGun + ";1109=" << "右上角X不能为空!" << 1109;
    QTest::newRow("top right x above") << gun << okGun + ";1109=301" << "右上角X不在范围!" << 1109;
    QTest::newRow("top right y empty") << gun << okGun + ";1111=" << "右上角Y不能为空!" << 1111;
    QTest::newRow("top right y negative") << gun << okGun + ";1111=-5" << "右上角Y不在范围!" << 1111;
    QTest::newRow("wifi floor 100") << "" << "1092=100" << "" << 0;
    QTest::newRow("wifi floor 101") << "" << "1092=101" << "wifi信号界限不在范围!" << 1092;
    // Empty is accepted here and stored as 0, in contrast to the step fields, where empty is an
    // error.
    QTest::newRow("wifi floor empty is 0") << "" << "1092=" << "" << 0;
    QTest::newRow("wifi floor -1") << "" << "1092=-1" << "wifi信号界限不在范围!" << 1092;
    QTest::newRow("4g floor 101") << "" << "1096=101" << "4G信号界限不在范围!" << 1096;
    // The distance is limited to 1000 to 35000 inclusive, and is checked when box 1108 is ticked.
    // Otherwise whatever was typed is ignored and 0 is stored.
    QTest::newRow("distance 999") << "1108" << "1125=999" << "双目拼接最佳距离不在范围" << 1125;
    QTest::newRow("distance 1000") << "1108" << "1125=1000" << "" << 0;
    QTest::newRow("distance 35000") << "1108" << "1125=35000" << "" << 0;
    QTest::newRow("distance 35001") << "1108" << "1125=35001" << "双目拼接最佳距离不在范围" << 1125;
    QTest::newRow("distance unticked ignored") << "" << "1125=5" << "" << 0;
    // Both fields are wrong. The step is checked before the WiFi floor, so its message and focus
    // are the ones expected.
    QTest::newRow("first failure wins") << step << "1100=0;1092=101" << "垂直步长不在范围" << 1100;
}

void TestConfigDlgTest::fieldChecks() {
    QFETCH(QString, ticks);
    QFETCH(QString, edits);
    QFETCH(QString, message);
    QFETCH(int, focus);
    Fixture f;
    // File text and model are both kept from before the dialog opens, so a refused Apply can be
    // shown to have changed neither.
    const std::string before = guitest::ReadAll(f.model.path());
    const TestConfigModel kept = f.model;
    CTestConfigDlg dlg(f.model, f.ctx);
    dlg.show();
    // The focus check below needs a window that is really on screen, since
    // QApplication::focusWidget reports focus within the active window.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    AnswerPassword(dlg, kSuper);
    dlg.Unlock();
    // click() behaves like a user: it toggles the box, runs the enable rules, and does nothing on
    // a disabled box. The rows therefore rely on these boxes starting unticked.
    for (const QString& id : ticks.split(',', Qt::SkipEmptyParts)) Box(dlg, id.toInt())->click();
    for (const QString& pair : edits.split(';', Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split('=');
        // setText also works on a disabled field, which is how the rows with unticked boxes put
        // junk into it. "1100=" yields an empty string.
        Edit(dlg, kv[0].toInt())->setText(kv.value(1));
    }
    const bool saved = dlg.Apply();
    // An empty message column means that the row expects a successful save.
    QCOMPARE(saved, message.isEmpty());
    if (!saved) {
        QCOMPARE(f.prompts.last(), message);
        QCOMPARE(f.prompts.seen.back().icon, velmora::PromptIcon::Warning);
        QCOMPARE(QApplication::focusWidget(), dlg.control(focus));
        QVERIFY(dlg.isVisible());
        QVERIFY(f.model.SameStoredFields(kept));
        QCOMPARE(guitest::ReadAll(f.model.path()), before);
        return;
    }
    QCOMPARE(f.prompts.last(), QString("成功"));
    // A separate model reads the file, so the comparison covers what reached the disk and not just
    // what the dialog left in memory.
    TestConfigModel back;
    back.setTemplateDir(f.ctx.templateDir);
    back.name = "Line1";
    QVERIFY(back.ReadFile(back.path()));
    QVERIFY(back.SameStoredFields(f.model));
    // What was typed (the last text per field) is what is stored.
    QMap<int, int> typed;
    for (const QString& pair : edits.split(';', Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split('=');
        // Later pairs replace earlier ones, as they did in the fields. An empty text converts to
        // 0, which is the value expected for the empty WiFi floor.
        typed[kv[0].toInt()] = kv.value(1).toInt();
    }
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        const int v = it.value();
        // A field governed by a box is compared with the typed value when its box was ticked. For
        // 1125 and 1100 the unticked case expects 0 instead. Ids without a case are covered by the
        // whole-model comparison above.
        switch (it.key()) {
        case 1092: QCOMPARE(back.wifi_signal_floor, v); break;
        case 1110: if (ticks == "1099,1112") QCOMPARE(back.gunLeftDown_y, v); break;
        case 1107: if (ticks == "1099,1112") QCOMPARE(back.gunLeftDown_x, v); break;
        case 1125: QCOMPARE(back.optimumDistance, ticks.contains("1108") ? v : 0); break;
        case 1100: if (ticks.contains("1099")) QCOMPARE(back.ptzStepVerStep, v); else QCOMPARE(back.ptzStepVerStep, 0); break;
        default: break;
        }
    }
}

void TestConfigDlgTest::applyWithoutStepsStoresZeroesAndReopensSo() {
    Fixture f;
    // Both boxes are on in the saved model, so the dialog opens with them ticked and the click on
    // 1099 below turns the steps off.
    f.model.enablePtzStep = 1;
    f.model.enableGunStep = 1;
    f.model.ptzStepVerSpeed = 321;
    QVERIFY(f.model.Save());
    {
        CTestConfigDlg dlg(f.model, f.ctx);
        AnswerPassword(dlg, kSuper);
        dlg.Unlock();
        Box(dlg, 1099)->click();  // untick
        static_cast<QComboBox*>(dlg.control(1245))->setCurrentIndex(2);
        Box(dlg, 1114)->click();
        // The stored direction is the list index plus one when box 1114 is ticked: index 1 is
        // saved as 2 and must come back as index 1 on reopening.
        static_cast<QComboBox*>(dlg.control(1091))->setCurrentIndex(1);
        Edit(dlg, 1051)->setText("line-ap");
        QVERIFY(dlg.Apply());
    }
    QCOMPARE(f.model.ptzStepVerStep, 0);
    QCOMPARE(f.model.ptzStepHorStep, 0);
    // The gun flag was on in the model, yet the corners are zeroed as well, because they depend on
    // the step box too.
    QCOMPARE(f.model.gunLeftDown_x, 0);
    QCOMPARE(f.model.gunRightTop_y, 0);
    QCOMPARE(f.model.ptzStepVerSpeed, 321);  // shown only, never stored by the dialog
    QCOMPARE(f.model.devType, 2);
    QCOMPARE(f.model.enableVideoDirection, 2);
    QCOMPARE(f.model.wifi_ssid, std::string("line-ap"));
    TestConfigModel back;
    back.setTemplateDir(f.ctx.templateDir);
    back.name = "Line1";
    QVERIFY(back.ReadFile(back.path()));
    // The dialog is not unlocked here: the constructor alone fills the controls from the model.
    CTestConfigDlg again(back, f.ctx);
    // Zeroes must appear as "0" and not as blank fields.
    for (int id : {1100, 1102, 1107, 1110, 1109, 1111}) QCOMPARE(Edit(again, id)->text(), QString("0"));
    QVERIFY(Box(again, 1114)->isChecked());
    QCOMPARE(static_cast<QComboBox*>(again.control(1091))->currentIndex(), 1);
}

void TestConfigDlgTest::enableRulesFollowTheBoxes() {
    Fixture f;
    CTestConfigDlg dlg(f.model, f.ctx);
    AnswerPassword(dlg, kSuper);
    dlg.Unlock();
    QVERIFY(!Box(dlg, 1099)->isChecked());
    QVERIFY(!dlg.control(1100)->isEnabled());
    Box(dlg, 1099)->click();
    QVERIFY(dlg.control(1100)->isEnabled());
    QVERIFY(dlg.control(1112)->isEnabled());
    QVERIFY(!dlg.control(1107)->isEnabled());  // corners need the gun box too
    Box(dlg, 1112)->click();
    QVERIFY(dlg.control(1107)->isEnabled());
    Box(dlg, 1101)->click();
    QVERIFY(dlg.control(1236)->isEnabled());
    // Ticking the firmware box opens the model field but not the name field 1238, which
    // SelectFirmware fills.
    QVERIFY(!dlg.control(1238)->isEnabled());
    Box(dlg, 1035)->click();
    // The starting state of box 1035 is not assumed, so the field is compared with whatever the
    // click left.
    QCOMPARE(dlg.control(1066)->isEnabled(), Box(dlg, 1035)->isChecked());
    // Passing false locks the dialog again. Corner X goes disabled even though both of its boxes
    // are still ticked.
    dlg.LockTestConfig(false);
    QVERIFY(!dlg.control(1107)->isEnabled());
    QVERIFY(dlg.control(1236)->isEnabled());  // follows only its box
}

void TestConfigDlgTest::firmwareNameParts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("date");
    // The model is the second part, the version the third from the end and the date the last. With
    // four parts the first two rules meet on the same part, so A_B_C_D gives B twice. With six,
    // they pick the second and the fourth.
    QTest::newRow("four parts") << "A_B_C_D" << true << "B" << "B" << "D";
    QTest::newRow("six parts") << "IPC_QM200_X_V5.1.2_R3_202612011200" << true << "QM200" << "V5.1.2" << "202612011200";
    // An empty part still counts: this name splits into A, an empty part, C and D, so it is found
    // with an empty model and version.
    QTest::newRow("double underscore") << "A__C_D" << true << "" << "" << "D";
    // Fewer than four parts is reported as not found, with all fields empty.
    QTest::newRow("three parts") << "A_B_C" << false << "" << "" << "";
    QTest::newRow("empty") << "" << false << "" << "" << "";
}

void TestConfigDlgTest::firmwareNameParts() {
    QFETCH(QString, name);
    QFETCH(bool, found);
    QFETCH(QString, model);
    QFETCH(QString, version);
    QFETCH(QString, date);
    const auto parts = velmora::SplitFirmwareName(name.toStdString());
    QCOMPARE(parts.found, found);
    QCOMPARE(QString::fromStdString(parts.model), model);
    QCOMPARE(QString::fromStdString(parts.version), version);
    QCOMPARE(QString::fromStdString(parts.date), date);
}

void TestConfigDlgTest::selectingFirmwareCopiesTheImageOnce() {
    Fixture f;
    std::filesystem::remove_all(f.ctx.firmwareDir);  // made again, every level
    const std::string source = f.ws.dir.path().toStdString() + "/src/IPC_M1_x_V2_R1_202612151200.bin";
    std::filesystem::create_directories(f.ws.dir.path().toStdString() + "/src");
    std::string image(300000, '\0');
    // The shifted term changes every 128 bytes, so neighbouring 256-byte blocks differ: byte 0 is
    // 0 and byte 256 is 2, where the product alone would give 0 for both. A block written twice or
    // cut short then shows up in the comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = char((i * 131) ^ (i >> 7));
    guitest::WriteAll(source, image);
    CTestConfigDlg dlg(f.model, f.ctx);
    AnswerPassword(dlg, kSuper);
    dlg.Unlock();
    Box(dlg, 1101)->click();
    // Replaces the file picker. It captures source by reference, so that string must stay alive
    // while the dialog may call it.
    dlg.chooseFirmwareFile = [&] { return QString::fromStdString(source); };
    dlg.SelectFirmware();
    const std::string target = f.ctx.firmwareDir + "IPC_M1_x_V2_R1_202612151200.bin";
    QVERIFY(guitest::ReadAll(target) == image);
    QCOMPARE(Edit(dlg, 1238)->text(), QString("IPC_M1_x_V2_R1_202612151200"));
    QCOMPARE(Edit(dlg, 1236)->text(), QString("M1"));
    QCOMPARE(Edit(dlg, 1237)->text(), QString("V2"));
    QCOMPARE(Edit(dlg, 1115)->text(), QString("202612151200"));
    // Chosen again after the source changed: the image already there is not overwritten.
    guitest::WriteAll(source, "different");
    // Emptied so that the check below proves the second selection fills the name again even though
    // nothing is copied.
    Edit(dlg, 1238)->clear();
    dlg.SelectFirmware();
    QVERIFY(guitest::ReadAll(target) == image);
    QCOMPARE(Edit(dlg, 1238)->text(), QString("IPC_M1_x_V2_R1_202612151200"));
    QVERIFY(dlg.Apply());
    // The name is stored without its .bin suffix, and the date part goes into firmware_data.
    QCOMPARE(f.model.firmware_name, std::string("IPC_M1_x_V2_R1_202612151200"));
    QCOMPARE(f.model.firmware_data, std::string("202612151200"));
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(f.ctx.firmwareDir)) files += e.is_regular_file();
    QCOMPARE(files, 1);
}

// The disk fills up half way: the write limit makes the copy fail like a full disk would.
void TestConfigDlgTest::aFailingCopyLeavesNoFileUnderTheFinalName() {
    Fixture f;
    velmora::CreateDirectoryPath(f.ctx.firmwareDir);
    const std::string source = f.ws.dir.path().toStdString() + "/big.bin";
    // Written before the limit is lowered, as the limit applies to the whole process and would cut
    // this file off as well.
    guitest::WriteAll(source, std::string(1 << 20, 'x'));
    const std::string target = f.ctx.firmwareDir + "big.bin";

    rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns an error that the copy can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Well below the 1048576 bytes of the source, so the copy fails partway. The hard limit is
    // left alone, because an unprivileged process could not raise it again.
    small.rlim_cur = 200000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const auto result = velmora::CopyFileNoReplace(source, target, &error);
    // Limit and signal handler are restored before the checks on the result: a failing QCOMPARE
    // returns at once and would leave both in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    QCOMPARE(int(result), int(velmora::CopyResult::kFailed));
    QVERIFY(!error.empty());
    QVERIFY(!std::filesystem::exists(target));
    // An empty folder also rules out a partial file left under a temporary name.
    QVERIFY(std::filesystem::is_empty(f.ctx.firmwareDir));

    // Through the dialog: an unreadable image is reported and the name field stays as it was.
    CTestConfigDlg dlg(f.model, f.ctx);
    Edit(dlg, 1238)->setText("old_name");
    dlg.chooseFirmwareFile = [&] { return QString::fromStdString(f.ws.dir.path().toStdString() + "/missing.bin"); };
    dlg.SelectFirmware();
    QCOMPARE(Edit(dlg, 1238)->text(), QString("old_name"));
    QVERIFY(f.prompts.last().startsWith("固件复制失败"));
    QVERIFY(std::filesystem::is_empty(f.ctx.firmwareDir));
}

void TestConfigDlgTest::anUnreadableWifiPasswordIsAskedForAgain() {
    Fixture f;
    const std::string foreign = "enc1:" + std::string(64, 'A');
    QVERIFY(f.model.Save());
    // Save has written the attribute, and its quoted value is swapped for one this station cannot
    // open. The pattern also matches an empty value.
    const std::string doc = std::regex_replace(guitest::ReadAll(f.model.path()), std::regex("wifi_pass=\"[^\"]*\""),
                                               "wifi_pass=\"" + foreign + "\"");
    guitest::WriteAll(f.model.path(), doc);
    // An unreadable password does not make loading fail. It is reported through wifiPassUnreadable
    // alone.
    QVERIFY(f.model.Load());
    QVERIFY(f.model.wifiPassUnreadable);
    {
        CTestConfigDlg dlg(f.model, f.ctx);
        QCOMPARE(Edit(dlg, 1039)->text(), QString());
        QCOMPARE(Edit(dlg, 1039)->placeholderText(), QString("not readable on this station, enter it again"));
        QCOMPARE(Edit(dlg, 1039)->echoMode(), QLineEdit::Password);
        AnswerPassword(dlg, kSuper);
        dlg.Unlock();
        // Changing another field shows that a save for a different reason does not drop the stored
        // password.
        Edit(dlg, 1051)->setText("other-ap");
        QVERIFY(dlg.Apply());
    }
    // Left empty: the stored form stays (it may open where it was made), the value is not ours.
    QVERIFY(guitest::ReadAll(f.model.path()).find(foreign) != std::string::npos);
    QVERIFY(f.model.wifi_pass.empty());
    {
        CTestConfigDlg dlg(f.model, f.ctx);
        AnswerPassword(dlg, kSuper);
        dlg.Unlock();
        // Typing a new password replaces the unreadable one: the old stored form leaves the file,
        // and a fresh read gives the new value back with the flag cleared.
        Edit(dlg, 1039)->setText("router-pw");
        QVERIFY(dlg.Apply());
    }
    const std::string saved = guitest::ReadAll(f.model.path());
    QVERIFY(saved.find(foreign) == std::string::npos);
    QVERIFY(saved.find("router-pw") == std::string::npos);  // protected, never in the clear
    TestConfigModel back;
    back.setTemplateDir(f.ctx.templateDir);
    back.name = "Line1";
    QVERIFY(back.ReadFile(back.path()));
    QCOMPARE(back.wifi_pass, std::string("router-pw"));
    QVERIFY(!back.wifiPassUnreadable);
}

void TestConfigDlgTest::customRowHiddenWithoutAdvancedAccountKeepsItsValue() {
    Fixture f;
    f.model.enableCustomConfig = 1;
    for (bool advanced : {false, true}) {
        // Set before the dialog is built, so that each pass opens with its own account level.
        f.ctx.advancedAccount = advanced;
        CTestConfigDlg dlg(f.model, f.ctx);
        // isVisible() is false for any child of a window that is not shown, so without this the
        // advanced pass would fail.
        dlg.show();
        QCOMPARE(dlg.control(1149)->isVisible(), advanced);
        QCOMPARE(dlg.control(1144)->isVisible(), advanced);
        AnswerPassword(dlg, kSuper);
        dlg.Unlock();
        QVERIFY(dlg.Apply());
        // The value must survive Apply with the row hidden as well as shown. The second pass
        // starts from the model the first one saved.
        QCOMPARE(f.model.enableCustomConfig, 1);
    }
}

// Creates the QApplication that widgets need and runs the slots. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestConfigDlgTest)
#include "test_config_dlg_test.moc"

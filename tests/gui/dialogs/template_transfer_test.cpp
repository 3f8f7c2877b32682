// Moving a template between stations from the test configuration dialog: export writes the
// template with its label layout and custom configuration as a set of files, import makes a
// new template of such a set under the same name rules as adding one, and refuses anything
// that is not a template without touching the template folder.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "custom/custom_config.h"
#include "support/fake_camera_sdk.h"
#include "app/file_util.h"
#include "gui_fixture.h"
#include "label/label_layout.h"
#include "gui/main_layout.h"
#include "gui/main_window.h"
#include "station/qt_scheduler.h"
#include "run/templates.h"
#include "run/test_config.h"
#include "gui/test_config_dlg.h"
#include "app/xml_file.h"

using velmora::CTestConfigDlg;
using velmora::TestConfigDlgContext;
using velmora::TestConfigModel;
namespace fs = std::filesystem;

namespace {

const char* kSuper = "qm580417";



// Every file of a folder with its bytes: "unchanged" means this compares equal.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = guitest::ReadAll(e.path().string());
    return files;
}

std::string LayoutText(const std::string& path) {
    velmora::TipsConfig layout;
    velmora::InitLabelLayout(layout);
    if (!velmora::LoadLabelLayout(layout, path)) return "(unreadable " + path + ")";
    return velmora::LabelLayoutXml(layout);
}

velmora::_CUSTOM_CONFIG_PARAM CustomOf(const std::string& path) {
    velmora::_CUSTOM_CONFIG_PARAM c{};
    c.audioIn = -99;  // a value no file gives: shows a failed read
    velmora::ReadCustomConfigFile(c, path);
    return c;
}

// A template on this station with a designed layout and a custom configuration.
struct Fixture {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    TestConfigModel model;
    TestConfigDlgContext ctx;
    std::string dir, out;
    Fixture() {
        dir = ws.app.ws.TestFormDir;
        out = ws.dir.path().toStdString() + "/out/";
        fs::create_directories(out);
        model.setTemplateDir(dir);
        model.name = "Line1";
        model.devType = 1;
        model.enablePtzStep = 1;
        model.ptzStepVerStep = 42;
        model.ptzStepVerSpeed = 321;  // not a dialog field: must travel as stored
        model.wifi_ssid = "产线-AP";
        model.wifi_pass = "router-pw";
        model.enableFirmwareVerCheck = 1;
        model.firmware_name = "IPC_X5_V1.2.3_202612011200";
        model.items = {{velmora::kItemAudio, 5}, {velmora::kItemPtzUp, 3}};
        model.Load();  // writes the file and the default layout
        velmora::TipsConfig layout = velmora::DefaultLabelLayout("https://example.invalid/app");
        layout.width = 60;
        velmora::AddLabelComponent(layout, velmora::kLabelText, 1, 5, 6, 0, 0, 3, "批次A", 0, 1);
        velmora::SaveLabelLayout(layout, velmora::LabelLayoutPath(dir, "Line1"));
        velmora::_CUSTOM_CONFIG_PARAM custom;
        velmora::ResetCustomConfig(custom);
        custom.model = {1, "CAM-X1"};
        custom.language = 1;
        custom.audioOut = 77;
        velmora::WriteCustomConfigFile(custom, velmora::CustomConfigPath(dir, "Line1"));
        ctx.superPassword = kSuper;
        ctx.templateDir = dir;
        ctx.firmwareDir = ws.app.ws.FirmwareDir;
        ctx.appLink = "https://example.invalid/app";
    }
    TestConfigModel Read(const std::string& name) const {
        TestConfigModel m;
        m.setTemplateDir(dir);
        m.name = name;
        m.ReadFile(m.path());
        return m;
    }
};

void Unlock(CTestConfigDlg& dlg, const QString& typed = kSuper) {
    guitest::AnswerPassword(dlg, typed);
    dlg.Unlock();
}

void Choose(CTestConfigDlg& dlg, const std::string& file) {
    dlg.chooseTemplateFile = [file](bool) { return QString::fromStdString(file); };
}

// A template file as another station writes it, with the given options.
std::string TemplateDoc(const std::string& options) {
    return "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TEST_CONFIG><CONFIG_OPTIONS " + options +
           "/><CONFIG_ITEMS count=\"0\"/></TEST_CONFIG>\n";
}

}  // namespace

class TemplateTransferTest : public QObject {
    Q_OBJECT
private slots:
    void exportedSetImportsUnderItsNewNameUnchanged();
    void refusedImportsLeaveTheTemplateFolderUnchanged_data();
    void refusedImportsLeaveTheTemplateFolderUnchanged();
    void aLoneTemplateGetsDefaultCompanionsAndKeepsAForeignPasswordUnreadable();
    void companionsAreWrittenBeforeTheTemplate();
    void theWindowChoosesAnImportedTemplateOnceTheDialogCloses();
};

void TemplateTransferTest::exportedSetImportsUnderItsNewNameUnchanged() {
    Fixture f;
    const auto before = Snapshot(f.dir);
    CTestConfigDlg dlg(f.model, f.ctx);
    QVERIFY(!dlg.control(1072)->isEnabled());
    QVERIFY(!dlg.control(1073)->isEnabled());
    Unlock(dlg);
    QVERIFY(dlg.control(1072)->isEnabled());
    QVERIFY(dlg.control(1073)->isEnabled());

    // An edit not yet applied goes into the export as Apply would store it, and only there.
    static_cast<QLineEdit*>(dlg.control(1092))->setText("66");
    Choose(dlg, f.out + "Copy");  // no suffix typed: the set is Copy.xml and its companions
    QVERIFY(dlg.Export());
    QCOMPARE(f.prompts.last(), QString("成功"));
    QCOMPARE(Snapshot(f.dir), before);
    for (const char* file : {"Copy.xml", "Copy_printFrom.xml", "Copy_CustomConfig.xml"})
        QVERIFY2(fs::exists(f.out + file), file);
    QVERIFY(guitest::ReadAll(f.out + "Copy.xml").find("router-pw") == std::string::npos);  // never in the clear

    // The template folder is no export target: the set would pass by the name rules.
    Choose(dlg, f.dir + "Other.xml");
    QVERIFY(!dlg.Export());
    QVERIFY(f.prompts.last().startsWith("失败"));
    QCOMPARE(Snapshot(f.dir), before);

    Choose(dlg, f.out + "Copy.xml");
    QVERIFY(dlg.Import());
    QCOMPARE(f.prompts.last(), QString("成功"));
    QCOMPARE(dlg.importedTemplates(), std::vector<std::string>{"Copy"});
    const std::vector<std::string> listed = velmora::ListTemplates(f.dir);
    QVERIFY(std::find(listed.begin(), listed.end(), "Copy") != listed.end());

    const TestConfigModel copy = f.Read("Copy");
    QCOMPARE(copy.wifi_signal_floor, 66);
    QCOMPARE(copy.wifi_pass, std::string("router-pw"));
    QCOMPARE(copy.ptzStepVerSpeed, 321);
    QCOMPARE(copy.items, f.model.items);
    QCOMPARE(LayoutText(velmora::LabelLayoutPath(f.dir, "Copy")), LayoutText(velmora::LabelLayoutPath(f.dir, "Line1")));
    QVERIFY(LayoutText(velmora::LabelLayoutPath(f.dir, "Copy")).find("批次A") != std::string::npos);
    QVERIFY(CustomOf(velmora::CustomConfigPath(f.dir, "Copy")) == CustomOf(velmora::CustomConfigPath(f.dir, "Line1")));
    QCOMPARE(CustomOf(velmora::CustomConfigPath(f.dir, "Copy")).audioOut, 77);
    // The current template is what it was.
    QVERIFY(f.Read("Line1").SameStoredFields(f.model));
    QCOMPARE(f.model.name, std::string("Line1"));

    // The imported template holds exactly what Apply stores from the same controls.
    QVERIFY(dlg.Apply());
    TestConfigModel expected = f.model;
    expected.printFormwork = velmora::LabelLayoutPath(f.dir, "Copy");
    QVERIFY(copy.SameStoredFields(expected));
}

// Each row: the file to import (under in/), what it holds ("" = nothing is made), companions
// beside it, and the message the refusal starts with.
void TemplateTransferTest::refusedImportsLeaveTheTemplateFolderUnchanged_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<QByteArray>("custom");
    QTest::addColumn<QString>("message");
    const QByteArray good = QByteArray::fromStdString(TemplateDoc("devType=\"1\" wifi_ssid=\"ap\""));
    const QByteArray none;
    const QString notTemplate = "导入模板失败: 文件不是测试模板";
    const QString encoding = "导入模板失败: 文件的编码或字符不受支持";
    const QString companion = "导入模板失败: 同名的打印模板或自定义配置文件不正确";
    QTest::newRow("a label layout") << "X.xml" << QByteArray("<?xml version=\"1.0\"?><TipsConfig width=\"40\"/>") << none
                                    << none << notTemplate;
    QTest::newRow("not xml") << "X.xml" << QByteArray("devType=1\n") << none << none << notTemplate;
    QTest::newRow("empty file") << "X.xml" << QByteArray("") << none << none << notTemplate;
    QByteArray huge = good;
    huge.append(QByteArray(int(velmora::kMaxImportFileBytes), ' '));
    QTest::newRow("over 4 MB") << "X.xml" << huge << none << none << QString("导入模板失败: 文件过大");
    QTest::newRow("utf-16") << "X.xml"
                            << QByteArray("\xFF\xFE<\0?\0x\0m\0l\0", 12) + QByteArray(20, '\0') << none << none << encoding;
    QTest::newRow("declares shift_jis") << "X.xml"
                                        << QByteArray(good).replace("gb2312", "shift_jis") << none << none << encoding;
    QTest::newRow("a character GBK lacks") << "X.xml" << QByteArray(good).replace("gb2312", "utf-8").replace("\"ap\"", "\"ap\xC2\xA9\"")
                                           << none << none << encoding;
    QTest::newRow("blank name") << "\xE3\x80\x80.xml" << good << none << none << QString("添加模板失败: 模板名称不能为空");
    QTest::newRow("default name") << "默认.xml" << good << none << none << QString("添加模板失败: 模板名称重复");
    QTest::newRow("english default name") << "Default.xml" << good << none << none << QString("添加模板失败: 模板名称重复");
    QTest::newRow("traditional default name") << "默認.xml" << good << none << none << QString("添加模板失败: 模板名称重复");
    QTest::newRow("existing name") << "Line1.xml" << good << none << none << QString("添加模板失败: 模板名称重复");
    QTest::newRow("name too long") << QString(230, 'n') + ".xml" << good << none << none
                                   << QString("添加模板失败: 请检查模板名称");
    QTest::newRow("companion's name") << "Y_printFrom.xml" << good << none << none << QString("添加模板失败: 请检查模板名称");
    QTest::newRow("missing file") << "Gone.xml" << none << none << none << QString("导入模板失败: 文件无法读取");
    QTest::newRow("a folder") << "Dir.xml" << QByteArray("(folder)") << none << none << QString("导入模板失败: 文件无法读取");
    QTest::newRow("layout of another kind") << "X.xml" << good << QByteArray("<CUSTOM_CONFIG/>") << none << companion;
    QTest::newRow("custom config of another kind") << "X.xml" << good << none << good << companion;
    QTest::newRow("layout over 4 MB") << "X.xml" << good << QByteArray("<TipsConfig/>") + QByteArray(int(velmora::kMaxImportFileBytes), ' ')
                                      << none << QString("导入模板失败: 文件过大");
}

void TemplateTransferTest::refusedImportsLeaveTheTemplateFolderUnchanged() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, layout);
    QFETCH(QByteArray, custom);
    QFETCH(QString, message);
    Fixture f;
    const std::string in = f.ws.dir.path().toStdString() + "/in/";
    fs::create_directories(in);
    const std::string path = in + file.toStdString();
    if (bytes == "(folder)") {
        fs::create_directories(path);
    } else if (!bytes.isNull()) {
        guitest::WriteAll(path, bytes.toStdString());
    }
    const velmora::TemplateSetFiles set = velmora::TemplateSetFor(path);
    if (!layout.isNull()) guitest::WriteAll(set.layout, layout.toStdString());
    if (!custom.isNull()) guitest::WriteAll(set.custom, custom.toStdString());

    const auto before = Snapshot(f.dir);
    CTestConfigDlg dlg(f.model, f.ctx);
    Unlock(dlg);
    Choose(dlg, path);
    QVERIFY(!dlg.Import());
    QVERIFY2(f.prompts.last().startsWith(message), qPrintable(f.prompts.last()));
    QCOMPARE(f.prompts.seen.back().icon, velmora::PromptIcon::Warning);
    QVERIFY(dlg.importedTemplates().empty());
    QVERIFY(Snapshot(f.dir) == before);
    QVERIFY(f.Read("Line1").SameStoredFields(f.model));
}

void TemplateTransferTest::aLoneTemplateGetsDefaultCompanionsAndKeepsAForeignPasswordUnreadable() {
    Fixture f;
    const std::string in = f.ws.dir.path().toStdString() + "/in/";
    fs::create_directories(in);
    // The layout path names a file of the other station; one that exists here must not be read.
    const std::string decoy = in + "decoy_printFrom.xml";
    velmora::TipsConfig odd = velmora::DefaultLabelLayout("https://decoy.invalid/");
    odd.width = 33;
    velmora::SaveLabelLayout(odd, decoy);
    const std::string foreign = "enc1:" + std::string(64, 'A');
    guitest::WriteAll(in + "Line2.xml", TemplateDoc("devType=\"2\" wifi_ssid=\"ap-2\" wifi_pass=\"" + foreign +
                                           "\" printFormwork=\"" + decoy + "\""));
    // A custom configuration left by an earlier template of that name is not taken over.
    velmora::_CUSTOM_CONFIG_PARAM stale{};
    stale.audioOut = 99;
    velmora::WriteCustomConfigFile(stale, velmora::CustomConfigPath(f.dir, "Line2"));

    {
        CTestConfigDlg dlg(f.model, f.ctx);
        Unlock(dlg);
        Choose(dlg, in + "Line2.xml");
        QVERIFY(dlg.Import());
    }
    TestConfigModel line2 = f.Read("Line2");
    QCOMPARE(line2.devType, 2);
    QCOMPARE(line2.printFormwork, velmora::LabelLayoutPath(f.dir, "Line2"));
    QCOMPARE(LayoutText(velmora::LabelLayoutPath(f.dir, "Line2")),
             velmora::LabelLayoutXml(velmora::DefaultLabelLayout(f.ctx.appLink)));
    velmora::_CUSTOM_CONFIG_PARAM defaults;
    velmora::ResetCustomConfig(defaults);
    QVERIFY(CustomOf(velmora::CustomConfigPath(f.dir, "Line2")) == defaults);

    // The password stays what it was: unreadable here, kept in its stored form, never shown.
    QVERIFY(line2.wifiPassUnreadable);
    QVERIFY(line2.wifi_pass.empty());
    QVERIFY(guitest::ReadAll(f.dir + "Line2.xml").find(foreign) != std::string::npos);
    CTestConfigDlg shown(line2, f.ctx);
    auto* pass = static_cast<QLineEdit*>(shown.control(1039));
    QCOMPARE(pass->text(), QString());
    QCOMPARE(pass->placeholderText(), QString("not readable on this station, enter it again"));
}

void TemplateTransferTest::companionsAreWrittenBeforeTheTemplate() {
    Fixture f;
    {
        CTestConfigDlg dlg(f.model, f.ctx);
        Unlock(dlg);
        Choose(dlg, f.out + "Copy.xml");
        QVERIFY(dlg.Export());
    }
    const auto before = Snapshot(f.dir);
    // The third write is cut off as if the station died there: it is the template's, so the
    // folder never holds a template whose companions are missing.
    velmora::SetWriteCutOffForTesting(3);
    CTestConfigDlg dlg(f.model, f.ctx);
    Unlock(dlg);
    Choose(dlg, f.out + "Copy.xml");
    const bool imported = dlg.Import();
    velmora::SetWriteCutOffForTesting(-1);
    QVERIFY(!imported);
    QVERIFY(f.prompts.last().startsWith("失败"));
    auto after = Snapshot(f.dir);
    int leftovers = 0;
    for (auto it = after.begin(); it != after.end();) {
        if (it->first.rfind("Copy.xml.tmp.", 0) == 0) {
            ++leftovers;
            it = after.erase(it);
        } else {
            ++it;
        }
    }
    QCOMPARE(leftovers, 1);
    QVERIFY(after == before);  // the companions written first were taken back
}

void TemplateTransferTest::theWindowChoosesAnImportedTemplateOnceTheDialogCloses() {
    guitest::Workspace ws;
    QVERIFY(ws.ok);
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    velmora::CVelmoraDlg w(ws.app, scheduler, sdk, guitest::QuietWindow());
    w.show();
    w.Open();
    auto* selector = static_cast<QComboBox*>(w.control(velmora::Ctl::TemplateSelector));
    const QString before = selector->currentText();

    // A set made on another station.
    const std::string out = ws.dir.path().toStdString() + "/out/";
    fs::create_directories(out);
    TestConfigModel other;
    other.setTemplateDir(ws.app.ws.TestFormDir);
    other.name = "Other";
    other.devType = 2;
    std::string detail;
    QVERIFY2(velmora::ExportTemplate(other, out + "Imported.xml", &detail), detail.c_str());

    // The dialog is modal: it is driven from inside its own event loop.
    bool imported = false, sameWhileOpen = false;
    guitest::OnModal<CTestConfigDlg> drive([&](CTestConfigDlg& dlg) {
        Unlock(dlg);
        Choose(dlg, out + "Imported.xml");
        imported = dlg.Import();
        sameWhileOpen = selector->currentText() == before && velmora::theTestConfig.name != "Imported";
        dlg.reject();
    });
    static_cast<QPushButton*>(w.control(velmora::Ctl::EditTemplate))->click();
    QVERIFY(imported);
    QVERIFY(sameWhileOpen);
    QCOMPARE(selector->currentText(), QString("Imported"));
    QCOMPARE(velmora::theTestConfig.name, std::string("Imported"));
    QCOMPARE(velmora::theTestConfig.devType, 2);
    w.Shutdown();
}

QTEST_MAIN(TemplateTransferTest)
#include "template_transfer_test.moc"

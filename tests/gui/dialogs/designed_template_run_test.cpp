// A template made entirely in the configuration dialogs (steps, firmware image and check, label)
// drives the next headless run against camsim: the lines and the camera's state show the
// dialog's values were used.
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "camsim_fixture.h"
#include "gui_fixture.h"
#include "label/label_layout.h"
#include "run_command.h"
#include "run/test_config.h"
#include "gui/test_config_dlg.h"
#include "gui/tips_config_dlg.h"

using namespace velmora;

// Everything the run needs passes through the workspace on disk. The slot fills CTestConfigDlg and
// the label designer it opens, applies them, then starts the built program as a separate process
// on the same workspace. What the dialogs wrote is judged from that process's output and from the
// settings the simulated camera ends up with.
class DesignedTemplateRunTest : public QObject {
    Q_OBJECT
private slots:
    void theHeadlessRunUsesTheDialogsTemplate();
};

void DesignedTemplateRunTest::theHeadlessRunUsesTheDialogsTemplate() {
    velmora::testing::Camsim sim({}, R"(serial = DLGRUN01
device_type = NVS-IPCAM-P21
firmware = IPC-P21 V3.1.2 build 2025-03-01 09:30:00
password = admin123
capabilities = ptz_control
)");
    QVERIFY(sim.ready());
    guitest::Prompts prompts;
    const std::string ws = sim.dir() + "/ws";
    const std::string data = ws + "/Data/";
    std::filesystem::create_directories(data + "TestForm");
    // The form name equals model.name below, and the password equals the one given to the
    // simulator. All three places have to change together.
    std::ofstream(data + "config.ini") << "[Config]\r\ntestFormName=Factory\r\nuser=admin\r\npass=admin123\r\n";

    TestConfigModel model;
    model.setTemplateDir(data + "TestForm/");
    model.name = "Factory";
    model.Load();
    TestConfigDlgContext ctx;
    ctx.superPassword = "qm580417";
    ctx.templateDir = data + "TestForm/";
    ctx.firmwareDir = data + "Firmware/";
    ctx.labelDir = ctx.templateDir;
    ctx.appLink = "https://example.invalid/app";

    // The name carries the version and build time that the simulator reports: V3.1.2, and
    // 202503010930 for 2025-03-01 09:30. That match is what lets the run end in the "skip upgrade"
    // line, so the filler bytes are never needed as real firmware.
    const std::string image = sim.dir() + "/IPC_P21_x_V3.1.2_R1_202503010930.bin";
    std::ofstream(image, std::ios::binary) << std::string(4096, '\x5a');

    CTestConfigDlg dlg(model, ctx);
    // Stands in for the modal loop and tells the dialogs apart by type. The designer gets a QR
    // size and is saved; another dialog counts as the password prompt if it has a "pass" field.
    // Anything else is rejected, so an unexpected dialog cannot hang the test.
    dlg.runDialog = [&](QDialog& d) {
        if (auto* designer = qobject_cast<CTipsConfigDlg*>(&d)) {
            static_cast<QLineEdit*>(designer->control(1046))->setText("18.0");
            return designer->Save() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        }
        auto* pass = d.findChild<QLineEdit*>("pass");
        if (!pass) return int(QDialog::Rejected);
        pass->setText("qm580417");
        d.accept();
        return d.result();
    };
    // Goes through the hook above, whose typed password must equal ctx.superPassword.
    dlg.Unlock();
    QVERIFY(!dlg.locked());
    auto box = [&](int id) { return static_cast<QCheckBox*>(dlg.control(id)); };
    auto edit = [&](int id) { return static_cast<QLineEdit*>(dlg.control(id)); };
    // Clicking only when checked leaves these boxes off whatever state Load gave them.
    for (int id : {1036, 1037}) if (box(id)->isChecked()) box(id)->click();  // no TF card, no upload
    if (box(1105)->isChecked()) box(1105)->click();
    box(1099)->click();
    // 75 is the vertical step and 150 the horizontal one. They differ so that swapped fields would
    // show up in the checks on the output and on the camera.
    edit(1100)->setText("75");
    edit(1102)->setText("150");
    box(1101)->click();
    dlg.chooseFirmwareFile = [&] { return QString::fromStdString(image); };
    dlg.SelectFirmware();
    // Model and version are filled in from the parts of the image's file name, not from its
    // contents.
    QCOMPARE(edit(1236)->text(), QString("P21"));
    QCOMPARE(edit(1237)->text(), QString("V3.1.2"));
    dlg.OpenLabelLayout();
    QVERIFY(dlg.Apply());
    QVERIFY(std::filesystem::exists(ctx.firmwareDir + "IPC_P21_x_V3.1.2_R1_202503010930.bin"));
    TipsConfig label;
    InitLabelLayout(label);
    // Reads the file back from disk: 18.0 is the value the hook typed, so the designer's save
    // reached the template that the run will use.
    QVERIFY(LoadLabelLayout(label, LabelLayoutPath(ctx.templateDir, "Factory")));
    QCOMPARE(label.components[0].width, 18.0);

    // The search goes to the loopback broadcast address and the simulator's own port, which keeps
    // it on this machine. The timeout command ends a hung run after 180 seconds.
    const std::string cmd = "env LC_ALL=zh_CN.UTF-8 VELMORA_NETSDK_SEARCH_TARGETS=127.255.255.255 VELMORA_NETSDK_DISCOVERY_PORT=" +
                            std::to_string(sim.discoveryPort()) + " timeout 180 " VELMORA_BINARY_DIR
                            "/bin/velmora --headless --workspace " + ws + " --json --test DLGRUN01 --test-wait 20";
    const auto run = velmora::testing::RunCommand(cmd);
    const std::string& out = run.out;
    QVERIFY2(out.find("当前设备测试结束") != std::string::npos, out.c_str());
    QVERIFY2(out.find("水平步长--150，垂直步长--75") != std::string::npos, out.c_str());
    QVERIFY2(out.find("版本匹配，跳过升级") != std::string::npos, out.c_str());
    // The output shows only what the program says it sent; these values come from the simulator
    // itself.
    QCOMPARE(sim.get("DLGRUN01", "ptz_level_step"), std::string("150"));
    QCOMPARE(sim.get("DLGRUN01", "ptz_vert_step"), std::string("75"));
}

QTEST_MAIN(DesignedTemplateRunTest)
#include "designed_template_run_test.moc"

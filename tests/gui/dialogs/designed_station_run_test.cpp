// A test engineer, in the operator window, logs an advanced dealer in, adds a template and sets
// it up in the configuration dialogs: custom device configuration, label, firmware image. The
// next headless run against camsim, factory-sim (that dealer, with a cloud-ID quota) and a
// private CUPS uses all of it: the camera holds the device file with the dialog's edits and the
// chosen image, and the printed label decodes to the camera's cloud ID and serial number. A
// second run under a dealer without the advanced right sends no device file.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <json/json.h>
#include <sodium.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "camsim_fixture.h"
#include "custom/custom_config.h"
#include "gui/custom_config_dlg.h"
#include "cups_sandbox.h"
#include "gui/dialogs.h"
#include "factory_sim_process.h"
#include "gui_fixture.h"
#include "app/ini_settings.h"
#include "label/label_geometry.h"
#include "label_images.h"
#include "label/label_layout.h"
#include "gui/main_window.h"
#include "device/net_sdk.h"
#include "station/qt_scheduler.h"
#include "run_command.h"
#include "run/test_config.h"
#include "gui/test_config_dlg.h"
#include "gui/tips_config_dlg.h"
#include "app/velmora_app.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSerial = "DLGST01";
constexpr const char* kOldFirmware = "IPC-P21 V3.1.2 build 2025-03-01 09:30:00";
constexpr const char* kNewFirmware = "IPC-P21 V3.1.3 build 2025-06-01 08:00:00";
constexpr const char* kImageName = "IPC_P21_x_V3.1.3_R1_202506010800";
constexpr const char* kTemplate = "Line7";
constexpr const char* kDealer = "adv7";
constexpr const char* kDealerPassword = "pw adv7";
constexpr const char* kPlainDealer = "line9";
constexpr const char* kPlainPassword = "pw line9";


std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// camsim's "file SN TYPE": size, SHA-256 and name of the last upload of that type.
struct Upload {
    std::string size, sha256, name;
};
Upload LastUpload(velmora::testing::Camsim& sim, int type) {
    std::istringstream in(sim.control(std::string("file ") + kSerial + " " + std::to_string(type)));
    std::string ok;
    Upload u;
    in >> ok >> u.size >> u.sha256 >> u.name;
    if (ok != "OK") return {};
    return u;
}

// The workspace's deployment values point at factory-sim (the first start wrote the factory
// ones).
void PointAtFactorySim(const std::string& ws, const std::string& base_url) {
    const std::string path = ws + "/Data/deploy.ini";
    std::istringstream in(guitest::ReadAll(path));
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind("FactoryBaseUrl=", 0) == 0) line = "FactoryBaseUrl=" + base_url + "\r";
        else if (line.rfind("FactoryClientId=", 0) == 0)
            line = std::string("FactoryClientId=") + velmora::testing::kSimClientId + "\r";
        else if (line.rfind("FactoryClientSecret=", 0) == 0)
            line = std::string("FactoryClientSecret=") + velmora::testing::kSimClientSecret + "\r";
        out += line + "\n";
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

struct Line {
    std::string kind, title, text;
};
std::vector<Line> JsonLines(const std::string& out) {
    std::vector<Line> lines;
    std::istringstream in(out);
    Json::CharReaderBuilder b;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '{') continue;
        Json::Value v;
        std::string err;
        std::istringstream ls(line);
        if (Json::parseFromStream(b, ls, &v, &err))
            lines.push_back({v["kind"].asString(), v["title"].asString(), v["text"].asString()});
    }
    return lines;
}
int Count(const std::vector<Line>& lines, const std::string& kind, const std::string& title, const std::string& text) {
    int n = 0;
    for (const auto& l : lines) n += l.kind == kind && l.title == title && l.text == text;
    return n;
}

// Answers the modal dialogs the window opens, as the engineer would. Each dialog that comes on
// top is handed once to `answer`, from an event of its own, so a dialog the answer opens in turn
// runs its own loop and is answered too. A dialog `answer` does not know, or one still on top a
// minute after it was answered, is rejected and listed: a missing answer fails the test instead
// of hanging it.
class Engineer : public QObject {
public:
    std::function<bool(QDialog&)> answer;
    std::vector<std::string> unanswered;

    Engineer() {
        connect(&poll_, &QTimer::timeout, this, [this] { Look(); });
        poll_.start(20);
    }

private:
    struct Seen {
        QPointer<QDialog> dialog;
        std::chrono::steady_clock::time_point at;
    };
    void Look() {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        for (const Seen& s : seen_) {
            if (s.dialog != d) continue;
            if (std::chrono::steady_clock::now() - s.at > std::chrono::minutes(1)) {
                unanswered.push_back("still open: " + d->windowTitle().toStdString());
                d->reject();
            }
            return;
        }
        seen_.push_back({d, std::chrono::steady_clock::now()});
        QPointer<QDialog> p(d);
        QTimer::singleShot(0, this, [this, p] {
            if (p && !answer(*p)) {
                unanswered.push_back("not answered: " + p->windowTitle().toStdString());
                p->reject();
            }
        });
    }
    QTimer poll_;
    std::vector<Seen> seen_;
};

struct StationRun {
    std::string out;
    std::vector<Line> lines;
    pid_t pid = 0;
};

// Runs the station command `cmd`. With `stop_at`, once that text is in its output `before_stop`
// runs and the station is then stopped as an operator would (SIGTERM: the orderly close);
// without, the run ends by itself. `cmd` is bounded by its own timeout.
StationRun RunStation(const std::string& cmd, const std::string& stop_at, const std::function<void()>& before_stop) {
    StationRun run;
    FILE* pipe = ::popen(("sh -c '" + cmd + " 2>&1 & echo $!; wait $!'").c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    if (std::fgets(buf, sizeof buf, pipe)) run.pid = pid_t(std::atoi(buf));
    bool seen = stop_at.empty();
    while (!seen && std::fgets(buf, sizeof buf, pipe)) {
        run.out += buf;
        seen = run.out.find(stop_at) != std::string::npos;
    }
    if (!stop_at.empty()) {
        if (seen && before_stop) before_stop();
        if (seen && run.pid > 0) ::kill(run.pid, SIGTERM);  // not seen: the output ended, so did the run
    }
    while (std::fgets(buf, sizeof buf, pipe)) run.out += buf;
    ::pclose(pipe);
    run.lines = JsonLines(run.out);
    return run;
}

}  // namespace

class DesignedStationRunTest : public QObject {
    Q_OBJECT
private slots:
    void oneRunUsesTheDialogsConfigurationLabelAndFirmware();
};

void DesignedStationRunTest::oneRunUsesTheDialogsConfigurationLabelAndFirmware() {
    velmora::testing::CupsSandbox cups;
    QVERIFY2(cups.ok(), cups.log.c_str());
    const std::string dir = velmora::testing::FreshTestDir("designed-station-run");
    velmora::testing::FactorySimProcess factory(dir + "/factory.db");
    QVERIFY(factory.Start({"--dealer",
                           std::string("account=") + kDealer + ",password=" + kDealerPassword + ",advanced=1,quota=5",
                           "--dealer",
                           std::string("account=") + kPlainDealer + ",password=" + kPlainPassword + ",advanced=0"}));
    velmora::testing::Camsim sim({}, std::string("serial = ") + kSerial +
                                         "\ndevice_type = NVS-IPCAM-P21\nfirmware = " + kOldFirmware +
                                         "\npassword = 907382\nuuid = uuid-dlgst-01\nauthcode_rule = strict\n"
                                         "cloud_id_delay_ms = 300\nreboot_ms = 1500\n");
    QVERIFY(sim.ready());
    guitest::Prompts prompts;

    // The workspace after the station's first start, pointed at factory-sim. The camera takes
    // the station's default account.
    const std::string ws = dir + "/ws";
    const std::string env = "env -u PRINTER -u LPDEST LC_ALL=zh_CN.UTF-8 VELMORA_NETSDK_SEARCH_TARGETS=127.255.255.255 "
                            "VELMORA_NETSDK_DISCOVERY_PORT=" + std::to_string(sim.discoveryPort()) +
                            " CUPS_SERVER=" + cups.socket() + " ";
    const std::string velmora = VELMORA_BINARY_DIR "/bin/velmora";
    const auto first = velmora::testing::RunCommand("echo '' | " + env + velmora + " dealer login " + kDealer +
                                                    " --workspace " + ws);
    QVERIFY2(fs::exists(ws + "/Data/deploy.ini"), first.out.c_str());
    PointAtFactorySim(ws, factory.BaseUrl());
    const std::string data = ws + "/Data/";

    // The image the engineer picks: one camsim accepts for this model, newer than the camera's.
    const std::string image = dir + "/" + kImageName + ".bin";
    const auto made = velmora::testing::RunCommand(VELMORA_BINARY_DIR "/bin/camsim --make-image '" + image +
                                                   "' --version '" + kNewFirmware + "'");
    QVERIFY2(made.exit_code == 0, made.out.c_str());

    // --- The window: the engineer logs the dealer in, adds a template and edits it. ---
    // The designer's sample prints go nowhere (this process has no printer of its own).
    ::setenv("CUPS_SERVER", (dir + "/no-cupsd.sock").c_str(), 1);
    bool designed = false, customised = false, chose_image = false;
    {
        CVelmoraApp app;
        StartupPlan plan;
        plan.workspace_root = ws;
        plan.locale = "zh_CN.UTF-8";
        plan.language_choice_path = dir + "/language-choice";
        std::string error;
        QVERIFY2(app.Init(plan, &error), error.c_str());
        const QString super = QString::fromStdString(app.deploy.SuperPassword.Open().str());
        QtScheduler scheduler;
        NetSdk sdk;  // never started: no discovery in this part
        CVelmoraDlg w(app, scheduler, sdk, guitest::QuietWindow(QRect(0, 0, 1600, 900)));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Open();

        Engineer engineer;
        engineer.answer = [&](QDialog& d) {
            if (qobject_cast<CCheckPassDlg*>(&d)) {
                d.findChild<QLineEdit*>("pass")->setText(super);
                d.accept();
                return true;
            }
            if (qobject_cast<CLoginDlg*>(&d)) {
                d.findChild<QLineEdit*>("account")->setText(kDealer);
                d.findChild<QLineEdit*>("pass")->setText(kDealerPassword);
                d.findChild<QPushButton*>("ok")->click();
                return true;
            }
            if (qobject_cast<CAddTemplateDlg*>(&d)) {
                d.findChild<QLineEdit*>("name")->setText(kTemplate);
                d.accept();
                return true;
            }
            if (auto* files = qobject_cast<QFileDialog*>(&d)) {
                // Typed into the dialog's name field, as a path can be.
                auto* name = files->findChild<QLineEdit*>("fileNameEdit");
                if (!name) return false;
                name->setText(QString::fromStdString(image));
                d.accept();  // QFileDialog::accept, through the dialog
                chose_image = true;
                return true;
            }
            if (auto* dlg = qobject_cast<CTestConfigDlg*>(&d)) {
                auto box = [&](int id) { return static_cast<QCheckBox*>(dlg->control(id)); };
                auto button = [&](int id) { static_cast<QPushButton*>(dlg->control(id))->click(); };
                auto tick = [&](int id, bool on) {
                    if (box(id)->isChecked() != on) box(id)->click();
                };
                button(1060);  // unlock
                tick(1036, false);  // no TF card
                tick(1037, true);   // report to the factory server
                tick(1035, true);   // P2P
                tick(1066, true);   // the authorisation code is filled in automatically
                tick(1105, true);   // print automatically
                if (box(1149)->isHidden()) return false;  // the advanced right did not reach the dialog
                tick(1149, true);   // custom factory configuration
                button(1144);
                tick(1101, true);   // firmware check
                button(1229);       // choose the image
                button(1225);       // the label
                button(1059);       // apply: saved and closed
                return true;
            }
            if (auto* custom = qobject_cast<CCustomConfigDlg*>(&d)) {
                auto box = [&](int id) { static_cast<QCheckBox*>(custom->control(id))->click(); };
                auto edit = [&](int id) { return static_cast<QLineEdit*>(custom->control(id)); };
                box(1145);
                edit(1148)->setText("VM-LINE7");
                box(1198);
                edit(1199)->setText("东门 Line7");
                box(1151);
                edit(1152)->setText("35");
                box(1161);
                static_cast<QComboBox*>(custom->control(1162))->setCurrentIndex(1);  // English
                custom->accept();
                customised = custom->result() == QDialog::Accepted;
                return true;
            }
            if (auto* designer = qobject_cast<CTipsConfigDlg*>(&d)) {
                auto box = [&](int id) { return static_cast<QCheckBox*>(designer->control(id)); };
                if (box(1126)->isChecked()) box(1126)->click();   // the QR carries the cloud ID alone
                if (!box(1192)->isChecked()) box(1192)->click();  // the serial number as a barcode
                if (box(1132)->isChecked()) box(1132)->click();   // no SIM number line
                // Double-click the serial number to size and place it (answered below).
                QTest::mouseDClick(designer->canvas()->window(kLabelIndexSerial), Qt::LeftButton, Qt::NoModifier,
                                   QPoint(2, 2));
                static_cast<QPushButton*>(designer->control(1059))->click();
                designed = prompts.last() == "成功";
                designer->reject();  // closed with the window's close button
                return true;
            }
            if (auto* edit = qobject_cast<CCustomLabelDlg*>(&d)) {
                // Wide and tall enough for a scanner, right of the QR code.
                edit->field(1142)->setText("60");
                edit->field(1143)->setText("12");
                edit->field(1134)->setText("26");
                edit->field(1135)->setText("3");
                edit->accept();
                return true;
            }
            return false;
        };
        auto window_button = [&](Ctl id) { static_cast<QAbstractButton*>(w.control(id))->click(); };
        window_button(Ctl::DealerLogin);
        for (const auto& p : prompts.seen) qWarning("prompt: %s", qPrintable(p.text));
        QVERIFY2(theTestConfig.advancedAccount == 1, "the login did not give the advanced right");
        window_button(Ctl::AddTemplate);
        QCOMPARE(static_cast<QComboBox*>(w.control(Ctl::TemplateSelector))->currentText(), QString(kTemplate));
        window_button(Ctl::EditTemplate);
        std::string unanswered;
        for (const std::string& u : engineer.unanswered) unanswered += u + "\n";
        QVERIFY2(unanswered.empty(), unanswered.c_str());
        QVERIFY(customised);
        QVERIFY(chose_image);
        QVERIFY(designed);
        QCOMPARE(theTestConfig.name, std::string(kTemplate));
        QCOMPARE(theTestConfig.firmware_name, std::string(kImageName));
        QCOMPARE(theTestConfig.firmware_version, std::string("V3.1.3"));
        QCOMPARE(theTestConfig.enableCustomConfig, 1);
        QCOMPARE(theTestConfig.enableAutoLicense, 1);
        QVERIFY(fs::exists(data + "Firmware/" + kImageName + ".bin"));
        w.Shutdown();  // the settings, with the template for the next start
    }
    // The factory account is a station setting the window does not edit.
    CIniSettings(data + "config.ini").WriteString("Config", "FGAccount", "line-fg");

    // --- The next headless run. In manual mode nothing verifies the firmware after the upgrade:
    // the run waits for the operator, so the test stops it (SIGTERM, the orderly close) once
    // the camera has restarted with the new image. ---
    const std::string station = env + "timeout 240 " + velmora + " --headless --json --workspace " + ws + " --test " +
                                kSerial + " --test-wait 30";
    bool restarted = false;
    const StationRun run = RunStation(station, "固件上传成功设备正在重启", [&] {
        restarted = sim.waitFor(kSerial, "firmware", kNewFirmware, 30000);
    });
    const std::vector<Line>& lines = run.lines;
    const char* out = run.out.c_str();
    QVERIFY2(run.pid > 0, out);
    QVERIFY2(run.out.find(std::string("dealer ") + kDealer + ": logged in") != std::string::npos, out);
    QVERIFY2(run.out.find(std::string("template: ") + kTemplate + " (") != std::string::npos, out);

    // The custom configuration: uploaded, and the camera holds the device file with the edits.
    QVERIFY2(Count(lines, "plain", "自定义配置", "开始上传") == 1, out);
    QVERIFY2(Count(lines, "pass", "自定义配置", "成功") == 1, out);
    const std::string device_file = guitest::ReadAll(DeviceConfigPath(data));
    for (const char* edit : {"Name=\"VM-LINE7\"", "Title=\"东门 Line7\"", "Lan=\"us_en\"", "Audio_out=\"35\""})
        QVERIFY2(device_file.find(edit) != std::string::npos, (edit + ("\n" + device_file)).c_str());
    const Upload config = LastUpload(sim, KV_UPLOAD_CUSTOM_CONFIG);
    QCOMPARE(config.sha256, Sha256Hex(device_file));
    QCOMPARE(config.size, std::to_string(device_file.size()));
    QCOMPARE(config.name, std::string("second_config.xml"));

    // The label: printed once, its QR code the camera's cloud ID, its barcode the serial number.
    const std::string cloud_id = sim.get(kSerial, "cloud_id");
    QVERIFY(!cloud_id.empty() && cloud_id != "<error>");
    QVERIFY2(Count(lines, "pass", "打印标签", "打印完成") == 1, out);
    const std::vector<std::string> jobs = cups.WaitForJobs(1);
    QCOMPARE(int(jobs.size()), 1);
    TipsConfig layout;
    InitLabelLayout(layout);
    QVERIFY(LoadLabelLayout(layout, LabelLayoutPath(data + "TestForm/", kTemplate)));
    const QImage page = velmora::testing::RasterisePdf(jobs[0], 203);
    QVERIFY(!page.isNull());
    const velmora::testing::GreyImage grey = velmora::testing::ToGrey(page);
    const float mm = MmPerPixel(203);
    const PixelRect label = LabelRectOnPage(layout, 0, mm, mm);
    std::string why;
    const PixelRect qr = ComponentRect(layout.components[kLabelIndexQr], label, mm, mm);
    const std::string qr_text = velmora::testing::ReadBoth(velmora::testing::Crop(grey, qr, 16),
                                                           velmora::testing::Symbology::kQr, &why)
                                    .value_or("unreadable: " + why);
    QVERIFY2(qr_text == cloud_id, qr_text.c_str());
    const _TIP_LABEL_PARAM& serial = layout.components[kLabelIndexSerial];
    QCOMPARE(serial.type, int(kLabelBarcode));
    PixelRect bars = ComponentRect(serial, label, mm, mm);
    bars.bottom = bars.top + BarcodeSplit(serial, bars, mm).barHeight;
    const std::string bar_text = velmora::testing::ReadBoth(velmora::testing::Crop(grey, bars, 16),
                                                            velmora::testing::Symbology::kCode128, &why)
                                     .value_or("unreadable: " + why);
    QVERIFY2(bar_text == kSerial, bar_text.c_str());

    // The firmware: the image chosen in the dialog went to the camera, which restarted with it.
    QVERIFY2(Count(lines, "plain", "固件版本检查", "版本不匹配，开始升级固件") == 1, out);
    QVERIFY2(Count(lines, "pass", "固件版本检查", "正在升级，请不要断电") == 1, out);
    QVERIFY2(Count(lines, "plain", "固件版本检查", "固件上传成功设备正在重启，请不要断电") == 1, out);
    const Upload firmware = LastUpload(sim, KV_UPLOAD_FIRMWARE);
    QCOMPARE(firmware.sha256, Sha256Hex(guitest::ReadAll(image)));
    QCOMPARE(firmware.name, std::string(kImageName) + ".bin");
    QVERIFY2(restarted, sim.get(kSerial, "firmware").c_str());

    // The same template under a dealer without the advanced right: no device file goes to the
    // camera, and the camera, now on the template's firmware, passes the check.
    const auto plain = velmora::testing::RunCommand(std::string("echo '") + kPlainPassword + "' | " + env + velmora +
                                                    " dealer login " + kPlainDealer + " --workspace " + ws);
    QVERIFY2(plain.exit_code == 0, plain.out.c_str());
    const StationRun again = RunStation(station, "", {});
    const char* again_out = again.out.c_str();
    QVERIFY2(again.out.find(std::string("dealer ") + kPlainDealer + ": logged in") != std::string::npos, again_out);
    QVERIFY2(Count(again.lines, "plain", "自定义配置", "开始上传") == 0, again_out);
    QVERIFY2(Count(again.lines, "pass", "固件版本检查", "版本匹配，跳过升级") == 1, again_out);
    QVERIFY2(Count(again.lines, "pass", "", "当前设备测试结束，请进行手动测试或开始下一台测试") == 1, again_out);
}

QTEST_MAIN(DesignedStationRunTest)
#include "designed_station_run_test.moc"

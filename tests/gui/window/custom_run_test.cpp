// A run of an advanced dealer whose template sends a custom configuration: the window's station
// writes the file the camera receives, so the run starts (the window once could never start it).
#include <QApplication>
#include <QTest>

#include <memory>

#include "app/velmora_app.h"
#include "custom/custom_config.h"
#include "device/device_list_model.h"
#include "device/device_table.h"
#include "gui/main_window.h"
#include "gui_fixture.h"
#include "run/sequencer.h"
#include "run/test_config.h"
#include "station/qt_scheduler.h"
#include "station/station.h"
#include "support/fake_camera_sdk.h"

class CustomRunTest : public QObject {
    Q_OBJECT
private slots:
    void advancedDealerStartsACustomConfigurationRun_data();
    void advancedDealerStartsACustomConfigurationRun();
};

void CustomRunTest::advancedDealerStartsACustomConfigurationRun_data() {
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<int>("customConfig");
    QTest::addColumn<bool>("fileWritten");
    QTest::newRow("advanced dealer, custom configuration") << true << 1 << true;
    QTest::newRow("advanced dealer, no custom configuration") << true << 0 << false;
    QTest::newRow("ordinary dealer, custom configuration") << false << 1 << false;
}

void CustomRunTest::advancedDealerStartsACustomConfigurationRun() {
    QFETCH(bool, advanced);
    QFETCH(int, customConfig);
    QFETCH(bool, fileWritten);
    guitest::Workspace ws;
    QVERIFY(ws.ok);
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    auto w = std::make_unique<velmora::CVelmoraDlg>(ws.app, scheduler, sdk, guitest::QuietWindow());
    scheduler.setTimerHandler([&](int id) { w->OnTimer(id); });
    w->show();
    w->Open();

    sdk.searchList = {{velmora::testing::FakeCameraSdk::MakeRecord("SN1", "192.168.1.201")}};
    velmora::Station& station = w->station();
    station.table().AddFromSearch(&sdk.searchList[0].record, 0);
    station.list().AppendRow({"192.168.1.201", "SN1", ""});
    station.list().SelectRow(0);
    w->dealer().advanced = advanced;
    velmora::theTestConfig.enableCustomConfig = customConfig;
    const std::string file = velmora::DeviceConfigPath(ws.app.ws.DataDir);
    QFile::remove(QString::fromStdString(file));

    w->OnStart();
    QVERIFY2(w->sequencer().Running(), qPrintable(prompts.last()));
    for (const velmora::Prompt& p : prompts.seen) QVERIFY(!p.text.contains(QStringLiteral("自定义配置文件生成失败")));
    QCOMPARE(QFile::exists(QString::fromStdString(file)), fileWritten);

    w->OnStart();  // stop
    QVERIFY(!w->sequencer().Running());
    velmora::theTestConfig.enableCustomConfig = 0;
    scheduler.setTimerHandler({});
}

QTEST_MAIN(CustomRunTest)
#include "custom_run_test.moc"

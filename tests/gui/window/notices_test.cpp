// What the start found wrong in the station's files reaches the operator in the window too,
// not only on a terminal nobody watches: at the top of the information list, and a file
// warning that comes later (from any thread) as it comes.
#include <QTest>

#include <fstream>
#include <thread>

#include "app/file_warnings.h"
#include "gui/color_list_box.h"
#include "gui/main_window.h"
#include "gui_fixture.h"
#include "station/qt_scheduler.h"
#include "support/fake_camera_sdk.h"

class NoticesTest : public QObject {
    Q_OBJECT
private slots:
    void startupNoticesAndLaterFileWarningsAreListed();
};

namespace {

QStringList ListedTexts(const velmora::CColorListBox& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
    return texts;
}

bool AnyContains(const QStringList& texts, const QString& part) {
    for (const QString& t : texts)
        if (t.contains(part)) return true;
    return false;
}

}  // namespace

void NoticesTest::startupNoticesAndLaterFileWarningsAreListed() {
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.path() + "/Data"));
    std::ofstream(root.path().toStdString() + "/Data/deploy.ini")
        << "[Deploy]\r\nFactoryBaseUrl=file:///etc/passwd\r\n";
    velmora::CVelmoraApp app;
    velmora::StartupPlan plan;
    plan.workspace_root = root.path().toStdString();
    plan.locale = "zh_CN.UTF-8";
    plan.language_choice_path = (root.path() + "/language-choice").toStdString();
    std::string error;
    QVERIFY2(app.Init(plan, &error), error.c_str());
    QVERIFY(!app.startupNotices.empty());

    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    {
        velmora::CVelmoraDlg w(app, scheduler, sdk, guitest::QuietWindow(QRect(0, 0, 1366, 768)));
        w.show();
        const QStringList at_start = ListedTexts(*w.infoList());
        QVERIFY2(AnyContains(at_start, "FactoryBaseUrl"), qPrintable(at_start.join("\n")));
        QVERIFY(AnyContains(at_start, QString::fromUtf8("启动提示")));
        QCOMPARE(w.infoList()->codeAt(0), 255);  // red: something to correct

        // A warning told on another thread lands in the list through the GUI thread; a camera
        // string in it shows its control characters inert.
        std::thread([] { velmora::WarnAboutFile("/tmp/odd\x1b[2J.xml", "2 byte sequence(s) are not GBK text"); }).join();
        QTRY_VERIFY(AnyContains(ListedTexts(*w.infoList()), "not GBK text"));
        QVERIFY(!AnyContains(ListedTexts(*w.infoList()), "\x1b"));
    }
    // With the window gone the warnings go back to standard error alone (no dangling window).
    velmora::WarnAboutFile("/tmp/after-the-window.xml", "told on standard error");
}

QTEST_MAIN(NoticesTest)
#include "notices_test.moc"

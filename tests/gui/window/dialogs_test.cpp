// The console's dialogs: super password, default device account, template adding and choice,
// dealer login against factory-sim, and the window's buttons that open them.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "server/dealer_login.h"
#include "server/dealer_state.h"
#include "app/deploy_settings.h"
#include "factory_sim_process.h"
#include "gui_fixture.h"
#include "app/ini_settings.h"
#include "app/protect.h"
#include "app/station_settings.h"
#include "run/templates.h"
#include "support/fake_camera_sdk.h"
#include "gui/main_window.h"
#include "station/qt_scheduler.h"
#include "run/test_config.h"
#include "results/results_store.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

using velmora::CIniSettings;

// Drives each dialog directly: child widgets are found by object name and filled in, accept() is
// called in code, and the outcome is read from result(), the dialog's getters, the files it wrote
// or the prompts that guitest::Prompts records. The item list tests work on a TestConfigModel
// alone. The login tests first start a factory-sim process on a database in a temporary folder and
// point the endpoint at it, then check both the client state and what the window shows. Each test
// builds its own folder, settings and window, so no test depends on another having run.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void superPassword_data();
    void superPassword();
    void defaultAccountWritesBackAndRefusesEmpty();
    void addTemplate_data();
    void addTemplate();
    void selectTemplatePreselectsTheStoredName();
    void dealerLoginAgainstFactorySim();
    void itemListEditing();
    void itemListDeleteTheOnlyRowAndApply();
    void addItemDialogReadsKindAndTime();
    void loggedInWindowShowsTheCloudIdPool();
    void dealerMenuResendsTheKeptReports();
};

namespace {
// `name` must be the object name of an existing line edit: findChild gives null otherwise, and the
// callers use the result at once. Renaming a field in a dialog therefore means renaming it here
// too.
QLineEdit* Edit(QWidget& w, const char* name) { return w.findChild<QLineEdit*>(name); }
}  // namespace

// Qt Test calls this slot before superPassword() and runs that test once for each row added here.
// The "right" row has to match the password in the factory deploy settings, so the two change
// together.
void DialogsTest::superPassword_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << "qm580417" << true;
    // Differs from the accepted row in letter case only, so a comparison that ignores case would
    // fail here.
    QTest::newRow("other case") << "QM580417" << false;
    // The accepted text with one character more: a check that only compares the beginning would
    // let it through.
    QTest::newRow("longer") << "qm5804170" << false;
    QTest::newRow("empty") << "" << false;
}

void DialogsTest::superPassword() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    // Declared before the dialog so that the handler is in place when accept() reports an error,
    // and is removed only after the dialog is gone.
    guitest::Prompts prompts;
    velmora::CCheckPassDlg dlg(velmora::DeploySettings::Factory().SuperPassword.Open());
    Edit(dlg, "pass")->setText(typed);
    QCOMPARE(Edit(dlg, "pass")->echoMode(), QLineEdit::Password);
    dlg.accept();
    // A QDialog's result starts as Rejected (0), so a refused accept() that leaves the dialog open
    // still reads as Rejected here.
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    if (accepted) {
        QVERIFY(prompts.seen.empty());
    } else {
        QCOMPARE(prompts.last(), QString::fromUtf8("密码校验错误"));
        QCOMPARE(prompts.seen.back().caption, QString::fromUtf8("提示"));
        QVERIFY(prompts.seen.back().icon == velmora::PromptIcon::Error);
        QCOMPARE(Edit(dlg, "pass")->text(), typed);  // the text is kept
    }
}

void DialogsTest::defaultAccountWritesBackAndRefusesEmpty() {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/config.ini").toStdString();
    // The folder is new and config.ini does not exist yet, which is why the first dialog must show
    // the factory values.
    CIniSettings ini(path);
    const velmora::DeploySettings deploy = velmora::DeploySettings::Factory();
    guitest::Prompts prompts;
    {
        velmora::CDefaultInfoDlg dlg(ini, deploy);
        QCOMPARE(Edit(dlg, "user")->text(), QString("admin"));
        QCOMPARE(Edit(dlg, "pass")->text().toStdString(), deploy.DefaultDevicePassword);
        // Cancelling is the point of this block: the keys looked for next must have been written
        // without any accept().
        dlg.reject();
    }
    // Both keys exist after a cancel; the password never in the clear.
    std::ifstream f(path);
    // istreambuf_iterator copies every character, including the white space that >> would skip, so
    // the searches see the whole file.
    const std::string file((std::istreambuf_iterator<char>(f)), {});
    QVERIFY(file.find("user=admin") != std::string::npos);
    QVERIFY(file.find("pass=") != std::string::npos);
    // This search would also succeed on an empty file; the two checks before it prove that the
    // entries were really written.
    QVERIFY(file.find(deploy.DefaultDevicePassword.Open().view()) == std::string::npos);

    // One pair lacks the password, the other the user. Each is tried in a new dialog, and both
    // must be refused with the same text.
    for (auto [user, pass] : {std::pair{"op", ""}, std::pair{"", "secret"}}) {
        velmora::CDefaultInfoDlg dlg(ini, deploy);
        Edit(dlg, "user")->setText(user);
        Edit(dlg, "pass")->setText(pass);
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));  // still open
        QCOMPARE(prompts.last(), QString::fromUtf8("账号或密码不能为空"));
    }
    velmora::CDefaultInfoDlg dlg(ini, deploy);
    Edit(dlg, "user")->setText("operator");
    Edit(dlg, "pass")->setText("cam-pass-1");
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // A second settings object on the same path, so the values must come from what the accepted
    // dialog saved and not from anything `ini` holds in memory.
    CIniSettings again(path);
    const velmora::DeviceAccount a = velmora::ReadDefaultDeviceAccount(again, deploy);
    QCOMPARE(a.user, std::string("operator"));
    QCOMPARE(a.password, std::string("cam-pass-1"));
}

// The rows cover three different refusals (empty, already taken, not usable as a name) and one
// success; the message tells the refusals apart.
void DialogsTest::addTemplate_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << QString::fromUtf8("添加模板失败: 模板名称不能为空") << false;
    QTest::newRow("default's text") << QString::fromUtf8("默认") << QString::fromUtf8("添加模板失败: 模板名称重复") << false;
    // Refused as a duplicate although the test itself adds only Line1, so this name counts as
    // taken without being added.
    QTest::newRow("TestConfig") << "TestConfig" << QString::fromUtf8("添加模板失败: 模板名称重复") << false;
    QTest::newRow("existing") << "Line1" << QString::fromUtf8("添加模板失败: 模板名称重复") << false;
    // A slash would turn the name into a path below the template folder, so it gets the message
    // about the name itself and not the one about duplicates.
    QTest::newRow("path separator") << "a/b" << QString::fromUtf8("添加模板失败: 请检查模板名称") << false;
    QTest::newRow("new") << "Line2" << QString::fromUtf8("成功") << true;
}

void DialogsTest::addTemplate() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const std::string tdir = dir.path().toStdString() + "/";
    // Puts Line1 in the folder before the dialog exists; the "existing" row collides with it. The
    // return value 0 means success.
    QCOMPARE(velmora::AddTemplate(tdir, "Line1", 0, "http://app.test"), 0);
    guitest::Prompts prompts;
    velmora::CAddTemplateDlg dlg(tdir, "http://app.test");
    Edit(dlg, "name")->setText(name);
    dlg.findChild<QComboBox*>("kind")->setCurrentIndex(1);
    dlg.accept();
    // Success is announced by a prompt as well, unlike in the super password dialog, so the last
    // prompt is checked for accepted and refused rows alike.
    QCOMPARE(prompts.last(), message);
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    if (accepted) {
        QCOMPARE(dlg.name(), name);
        // One template is a pair of files: the accepted row must leave Line2.xml and
        // Line2_printFrom.xml in the folder.
        QVERIFY(QFile::exists(dir.path() + "/" + name + ".xml"));
        QVERIFY(QFile::exists(dir.path() + "/" + name + "_printFrom.xml"));
    }
}

void DialogsTest::selectTemplatePreselectsTheStoredName() {
    QTemporaryDir dir;
    const std::string tdir = dir.path().toStdString() + "/";
    QCOMPARE(velmora::AddTemplate(tdir, "A", 0, ""), 0);
    QCOMPARE(velmora::AddTemplate(tdir, "B", 2, ""), 0);
    // B is not the first entry, so a combo box simply left at its first entry would fail the next
    // check.
    velmora::CSelectTemplateDlg stored(tdir, "B");
    QCOMPARE(stored.selectedText(), QString("B"));
    auto* list = stored.findChild<QComboBox*>("templates");
    QCOMPARE(list->count(), 3);  // 默认, A, B (companion files are not listed)
    QCOMPARE(list->itemText(0), QString::fromUtf8("默认"));
    // A stored name whose template no longer exists falls back to the default entry and does not
    // leave the selection empty.
    velmora::CSelectTemplateDlg gone(tdir, "Removed");
    QCOMPARE(gone.selectedText(), QString::fromUtf8("默认"));
}

void DialogsTest::dealerLoginAgainstFactorySim() {
    QTemporaryDir dir;
    velmora::testing::FactorySimProcess sim((dir.path() + "/factory.db").toStdString());
    {
        // The stream is a temporary destroyed at the end of the statement, so the seed is flushed
        // and closed before the simulator starts and reads it. The password holds a space, which
        // must reach the server unchanged.
        std::ofstream(dir.path().toStdString() + "/seed.json")
            << R"({"dealers":[{"account":"shop","password":"pw shop","appName":"ShopApp","appLink":"http://shop.test/app"}]})";
    }
    QVERIFY(sim.Start({"--seed", dir.path().toStdString() + "/seed.json"}));
    velmora::FactoryEndpoint endpoint;
    endpoint.baseUrl = sim.BaseUrl();
    endpoint.clientId = velmora::testing::kSimClientId;
    endpoint.clientSecret = velmora::testing::kSimClientSecret;
    endpoint.diagnostics = nullptr;
    velmora::DealerState dealer;
    // Start values that differ from the seeded dealer's, so the later check on appName proves that
    // the login replaced them.
    std::string appName = "ORVIK", appLink = "built-in";
    CIniSettings ini((dir.path() + "/config.ini").toStdString());
    // The context refers to these variables and does not copy them: the login is seen afterwards
    // in `dealer` and `appName`. They must outlive both dialogs.
    velmora::LoginContext ctx{endpoint, dealer, appName, appLink, ini};
    guitest::Prompts prompts;

    {
        velmora::CLoginDlg dlg(ctx);
        // The dialog is never shown, so isVisible() would be false for every child. isVisibleTo()
        // tells whether the button would appear if the dialog were shown.
        QVERIFY(dlg.findChild<QPushButton*>("nologin")->isVisibleTo(&dlg));
        Edit(dlg, "account")->setText("shop");
        Edit(dlg, "pass")->setText("wrong");
        // The request to the server is finished when accept() returns, so the result can be read
        // at once without waiting.
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        // Only the beginning is compared, because the rest of the text gives the reason for the
        // failure.
        QVERIFY(prompts.last().startsWith(QString::fromUtf8("失败")));
        QVERIFY(!dealer.LoggedIn());
        Edit(dlg, "pass")->setText("");
        dlg.accept();
        QCOMPARE(prompts.last(), QString::fromUtf8("账号或密码不能为空"));
        // The same dialog is used after two refusals: a failed attempt must not prevent a later
        // one from succeeding.
        Edit(dlg, "pass")->setText("pw shop");
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(dealer.LoggedIn());
        QCOMPARE(appName, std::string("ShopApp"));
        QVERIFY(!Edit(dlg, "account")->isEnabled());
    }
    // Opened again: the remembered account, the switch caption, no no-login button; declining
    // the switch leaves the dialog open.
    velmora::CLoginDlg again(ctx);
    QCOMPARE(Edit(again, "account")->text(), QString("shop"));
    QCOMPARE(Edit(again, "pass")->text(), QString("pw shop"));
    QCOMPARE(again.findChild<QPushButton*>("ok")->text(), QString::fromUtf8("切换账号"));
    QVERIFY(!again.findChild<QPushButton*>("nologin")->isVisibleTo(&again));
    prompts.answer = false;
    // Counting from here shows that accept() adds exactly one prompt, the question; a login
    // attempted despite the "no" would probably add another or change the result checked below.
    const size_t before = prompts.seen.size();
    again.accept();
    QCOMPARE(prompts.seen.size(), before + 1);
    QVERIFY(prompts.seen.back().icon == velmora::PromptIcon::Question);
    QCOMPARE(again.result(), int(QDialog::Rejected));
}

namespace {
// Turns each row into "number|name|seconds", so one comparison covers order, numbering and content
// together.
QStringList Rows(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* r = list->topLevelItem(i);
        rows << r->text(0) + "|" + r->text(1) + "|" + r->text(2);
    }
    return rows;
}
}  // namespace

void DialogsTest::itemListEditing() {
    velmora::TestConfigModel config;
    config.items = {{velmora::kItemAudio, 5}, {velmora::kItemPtzUp, 3}, {velmora::kItemIrLamp, 40}};
    velmora::CAutoTestConfigDlg dlg(config);
    QTreeWidget* list = dlg.list();
    const QString audio = QString::fromStdString(velmora::ItemKindName(velmora::kItemAudio));
    const QString up = QString::fromStdString(velmora::ItemKindName(velmora::kItemPtzUp));
    const QString ir = QString::fromStdString(velmora::ItemKindName(velmora::kItemIrLamp));
    const QString reset = QString::fromStdString(velmora::ItemKindName(velmora::kItemPtzReset));
    // The other names are taken from ItemKindName() itself and would agree with any text; this
    // line ties one of them to its literal wording.
    QCOMPARE(up, QString::fromUtf8("云台向上转动"));
    QCOMPARE(Rows(list), QStringList({"1|" + audio + "|5", "2|" + up + "|3", "3|" + ir + "|40"}));

    // Without a selection nothing moves or goes.
    dlg.DeleteItem();
    dlg.MoveUp();
    QCOMPARE(list->topLevelItemCount(), 3);
    // The first row up and the last row down do nothing.
    list->setCurrentItem(list->topLevelItem(0));
    dlg.MoveUp();
    list->setCurrentItem(list->topLevelItem(2));
    dlg.MoveDown();
    QCOMPARE(Rows(list), QStringList({"1|" + audio + "|5", "2|" + up + "|3", "3|" + ir + "|40"}));
    // The last row up: renumbered, still selected.
    dlg.MoveUp();
    QCOMPARE(Rows(list), QStringList({"1|" + audio + "|5", "2|" + ir + "|40", "3|" + up + "|3"}));
    QCOMPARE(list->indexOfTopLevelItem(list->currentItem()), 1);
    // Delete the middle row: the one above is selected, the rest renumbered.
    dlg.DeleteItem();
    QCOMPARE(Rows(list), QStringList({"1|" + audio + "|5", "2|" + up + "|3"}));
    QCOMPARE(list->indexOfTopLevelItem(list->currentItem()), 0);
    // Add and modify through the item dialog's answers (a time of 0 is taken as entered).
    dlg.SetAsk([](int& type, int& seconds, bool modify) {
        if (modify) {
            if (type != velmora::kItemAudio || seconds != 5) return false;
            type = velmora::kItemPtzReset;
            seconds = 0;
        } else {
            type = velmora::kItemIrLamp;
            seconds = 7;
        }
        return true;
    });
    // The new row goes to the end and the selection must stay on the first row, since ModifyItem()
    // then changes that one: audio, 5 becomes reset, 0 while the added lamp row keeps its 7.
    dlg.AddItem();
    dlg.ModifyItem();
    QCOMPARE(Rows(list), QStringList({"1|" + reset + "|0", "2|" + up + "|3", "3|" + ir + "|7"}));
    // Writes the rows into the caller's model, which must therefore outlive the dialog.
    dlg.Apply();
    QCOMPARE(config.items, (std::vector<velmora::_TEST_ITEM>{
                               {velmora::kItemPtzReset, 0}, {velmora::kItemPtzUp, 3}, {velmora::kItemIrLamp, 7}}));
}

void DialogsTest::itemListDeleteTheOnlyRowAndApply() {
    velmora::TestConfigModel config;
    config.items = {{velmora::kItemWifi, 1}};
    velmora::CAutoTestConfigDlg dlg(config);
    // Selected explicitly, because DeleteItem() does nothing without a selection. With one row
    // there is no row above to select afterwards.
    dlg.list()->setCurrentItem(dlg.list()->topLevelItem(0));
    dlg.DeleteItem();
    QCOMPARE(dlg.list()->topLevelItemCount(), 0);
    // An empty list must empty the model too and not leave the old items in place.
    dlg.Apply();
    QVERIFY(config.items.empty());
    // A row whose name is no kind is stored as type 0.
    velmora::TestConfigModel other;
    other.items = {{99, 4}};
    velmora::CAutoTestConfigDlg unknown(other);
    // Type 99 cannot be recovered from the row's text, so {99, 4} comes back as {0, 4}: the kind
    // is lost but the seconds are kept.
    unknown.Apply();
    QCOMPARE(other.items, (std::vector<velmora::_TEST_ITEM>{{0, 4}}));
}

void DialogsTest::addItemDialogReadsKindAndTime() {
    velmora::CAddTestItemDlg add(0, 0, false);
    QCOMPARE(add.windowTitle(), QString::fromUtf8("添加测试项目"));
    // The dialog was given 0 seconds, yet an added item starts with 3; the values passed in count
    // only when modifying, as the second dialog shows.
    QCOMPARE(Edit(add, "time")->text(), QString("3"));
    auto* kind = add.findChild<QComboBox*>("kind");
    QCOMPARE(kind->count(), 15);
    kind->setCurrentIndex(14);
    Edit(add, "time")->setText("");
    // Types start at 1 while combo box indexes start at 0, so index 14 is type 15. An empty time
    // field reads as 0 seconds.
    QCOMPARE(add.type(), 15);
    QCOMPARE(add.seconds(), 0);
    velmora::CAddTestItemDlg modify(velmora::kItemIrCutNight, 12, true);
    QCOMPARE(modify.windowTitle(), QString::fromUtf8("修改测试项目"));
    QCOMPARE(modify.type(), int(velmora::kItemIrCutNight));
    QCOMPARE(modify.seconds(), 12);
}

// After a login the window shows the pool panel with the dealer's figures from the server, the
// dealer button says so and check box 1117 goes; a refused login leaves all three as they were.
void DialogsTest::loggedInWindowShowsTheCloudIdPool() {
    QTemporaryDir dir;
    velmora::testing::FactorySimProcess sim((dir.path() + "/factory.db").toStdString());
    QVERIFY(sim.Start({"--dealer", "account=pool,password=pool-pass,quota=20"}));
    guitest::Workspace ws;
    QVERIFY(ws.ok);
    // Set before the window is built, so that the window and FactoryEndpointFrom() below both work
    // with the simulator's address.
    ws.app.deploy.FactoryBaseUrl = sim.BaseUrl();
    ws.app.deploy.FactoryClientId = velmora::testing::kSimClientId;
    ws.app.deploy.FactoryClientSecret = velmora::testing::kSimClientSecret;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    velmora::CVelmoraDlg w(ws.app, scheduler, sdk, guitest::QuietWindow());
    w.show();
    w.Open();
    QWidget* panel = w.findChild<QWidget*>("cloudPanel");
    QVERIFY(!panel->isVisible());
    QVERIFY(w.control(velmora::Ctl::NoLoginNoPrint)->isVisible());

    guitest::Prompts prompts;
    velmora::FactoryEndpoint endpoint = velmora::FactoryEndpointFrom(ws.app.deploy);
    velmora::CIniSettings ini((dir.path() + "/config.ini").toStdString());
    // Uses the window's own dealer state, so a login through this dialog is a login of the window.
    velmora::LoginContext ctx{endpoint, w.dealer(), ws.app.appName, ws.app.appLink, ini};
    velmora::CLoginDlg dlg(ctx, &w);
    Edit(dlg, "account")->setText("pool");
    Edit(dlg, "pass")->setText("pool-pass");
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // The test opened the dialog itself, so it also has to tell the window to bring its widgets in
    // line with the new state.
    w.ApplyDealerState();
    QVERIFY(panel->isVisible());
    QVERIFY(!w.control(velmora::Ctl::NoLoginNoPrint)->isVisible());
    QCOMPARE(static_cast<QAbstractButton*>(w.control(velmora::Ctl::DealerLogin))->text(),
             QString::fromUtf8("经销商登录(已登录)"));
    // The figures arrive from the worker: total 20, none used.
    auto* remaining = w.findChild<QLineEdit*>("pool0");
    auto* total = w.findChild<QLineEdit*>("pool2");
    // Runs the event loop until the total appears, for at most 20 s. The other two figures are
    // then compared without waiting, so they must be filled in by the same update.
    QTRY_COMPARE_WITH_TIMEOUT(total->text(), QString("20"), 20000);
    QCOMPARE(remaining->text(), QString("20"));
    QCOMPARE(w.findChild<QLineEdit*>("pool1")->text(), QString("0"));
    w.Shutdown();
}

// The dealer button's menu sends the kept reports again: a window that is not logged in logs in
// with the remembered account, the server takes the report, the window says so and is logged in.
void DialogsTest::dealerMenuResendsTheKeptReports() {
    QTemporaryDir dir;
    velmora::testing::FactorySimProcess sim((dir.path() + "/factory.db").toStdString());
    QVERIFY(sim.Start({"--dealer", "account=kept,password=kept-pass,quota=5"}));
    guitest::Workspace ws;
    QVERIFY(ws.ok);
    ws.app.deploy.FactoryBaseUrl = sim.BaseUrl();
    ws.app.deploy.FactoryClientId = velmora::testing::kSimClientId;
    ws.app.deploy.FactoryClientSecret = velmora::testing::kSimClientSecret;
    // Written to the workspace's data folder before the window opens, as this is the remembered
    // account the resend has to log in with.
    CIniSettings(ws.app.ws.DataDir + "config.ini")
        .WriteBatch({{"Config", "vizAccount", "kept"}, {"Config", "vizPassword", "kept-pass", true}});
    {
        // The inner scope closes the store before the window is opened on the same workspace.
        velmora::ResultsStore store(velmora::ResultsStorePath(ws.app.ws));
        QVERIFY(store.KeepPendingReport({"VMGUI0001", "001122334455", "uuid-gui", "VLM955558001", "T31", "", "",
                                         "TestConfig", "rec", "失败[000000004]", "网络异常", 1, 0}));
    }
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    velmora::CVelmoraDlg w(ws.app, scheduler, sdk, guitest::QuietWindow());
    w.show();
    w.Open();
    // A remembered account alone does not log the window in, so the login found at the end must
    // have come from the resend.
    QVERIFY(!w.dealer().LoggedIn());
    guitest::Prompts prompts;

    // The entry of the button's menu, chosen as the operator would.
    auto* button = static_cast<QPushButton*>(w.control(velmora::Ctl::DealerLogin));
    // Qt emits the signal for a real right click only under this policy. The test emits it by
    // hand, which would work under any policy, hence the separate check.
    QCOMPARE(button->contextMenuPolicy(), Qt::CustomContextMenu);
    bool chosen = false;
    // Queued before the signal is emitted, because the menu then blocks in its own event loop, and
    // that loop is what fires the timer. `chosen` stays false if the menu is absent or does not
    // have exactly one entry.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || menu->actions().size() != 1) return;
        QCOMPARE(menu->actions()[0]->text(), QString::fromUtf8("重发未上报设备"));
        chosen = true;
        menu->actions()[0]->trigger();
        // trigger() runs the action but leaves the menu open; closing it ends the menu's loop and
        // lets the emit below return.
        menu->close();
    });
    emit button->customContextMenuRequested(QPoint(2, 2));
    QVERIFY(chosen);
    QTRY_VERIFY_WITH_TIMEOUT(!prompts.seen.empty(), 20000);
    QVERIFY2(prompts.last().contains(QString::fromUtf8("VMGUI0001: 成功")), qPrintable(prompts.last()));
    QVERIFY2(prompts.last().contains(QString::fromUtf8("重发完成 1/1")), qPrintable(prompts.last()));
    // Reads the server's own table, so success does not rest on the window's message alone.
    const Json::Value devices = sim.Table("devices");
    QCOMPARE(int(devices.size()), 1);
    QCOMPARE(QString::fromStdString(devices[0][0].asString()), QString("VMGUI0001"));
    QVERIFY(w.dealer().LoggedIn());
    QCOMPARE(button->text(), QString::fromUtf8("经销商登录(已登录)"));
    // A new store on the same file shows that the accepted report was also removed on disk.
    QVERIFY(velmora::ResultsStore(velmora::ResultsStorePath(ws.app.ws)).PendingReports().empty());

    // Nothing kept any more: the window says so.
    w.OnRetryReports();
    // The earlier summary is still the last prompt until the new one arrives, so the wait is for
    // the text and not for a prompt to exist.
    QTRY_COMPARE_WITH_TIMEOUT(prompts.last(), QString::fromUtf8("没有待重发的设备"), 20000);
    w.Shutdown();
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"

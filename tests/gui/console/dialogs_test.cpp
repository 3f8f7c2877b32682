// The console's dialogs: super password, default device account, template adding and choice,
// dealer login against factory-sim, and the window's buttons that open them.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "dealer_login.h"
#include "dealer_state.h"
#include "deploy_settings.h"
#include "factory_sim_process.h"
#include "gui_fixture.h"
#include "ini_settings.h"
#include "protect.h"
#include "station_settings.h"
#include "templates.h"

using velmora::CIniSettings;

// Drives the dialogs without showing them: each test builds one on the stack, fills its fields by
// object name, calls accept() or reject() directly and then reads result(). The messages a dialog
// raises land in a guitest::Prompts object, which must exist before the dialog raises one and
// whose answer field decides how questions are replied to. Tests that touch files work in their
// own temporary directory, so nothing carries over from one test to the next. What a dialog stored
// is checked on disk or through a second reader or dialog.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: superPassword_data fills the table, then superPassword runs
    // once per row. Renaming one without the other breaks the pairing.
    void superPassword_data();
    void superPassword();
    void defaultAccountWritesBackAndRefusesEmpty();
    void addTemplate_data();
    void addTemplate();
    void selectTemplatePreselectsTheStoredName();
    void dealerLoginAgainstFactorySim();
};

namespace {
// The object names tie these tests to the dialogs. findChild returns null for an unknown name and
// the callers dereference the result at once, so a field renamed in a dialog must be renamed here
// too.
QLineEdit* Edit(QWidget& w, const char* name) { return w.findChild<QLineEdit*>(name); }
}  // namespace

void DialogsTest::superPassword_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << "qm580417" << true;
    QTest::newRow("other case") << "QM580417" << false;
    // The right text plus one character: a comparison that stopped at the expected length would
    // let it through.
    QTest::newRow("longer") << "qm5804170" << false;
    QTest::newRow("empty") << "" << false;
}

void DialogsTest::superPassword() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    guitest::Prompts prompts;
    // The expected password comes from the factory settings, so the "right" row has to change
    // together with them.
    velmora::CCheckPassDlg dlg(velmora::DeploySettings::Factory().SuperPassword);
    Edit(dlg, "pass")->setText(typed);
    QCOMPARE(Edit(dlg, "pass")->echoMode(), QLineEdit::Password);
    dlg.accept();
    // A QDialog starts with result 0, which equals Rejected. A refused accept() therefore shows up
    // as a result that never changed.
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    if (accepted) {
        // Success is silent here; even a friendly message would fail the row.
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
    CIniSettings ini(path);
    const velmora::DeploySettings deploy = velmora::DeploySettings::Factory();
    guitest::Prompts prompts;
    {
        velmora::CDefaultInfoDlg dlg(ini, deploy);
        QCOMPARE(Edit(dlg, "user")->text(), QString("admin"));
        QCOMPARE(Edit(dlg, "pass")->text().toStdString(), deploy.DefaultDevicePassword);
        dlg.reject();
    }
    // Both keys exist after a cancel; the password never in the clear.
    std::ifstream f(path);
    // Read as plain bytes, not through CIniSettings, because the checks below are about what lies
    // on disk.
    const std::string file((std::istreambuf_iterator<char>(f)), {});
    QVERIFY(file.find("user=admin") != std::string::npos);
    QVERIFY(file.find("pass=") != std::string::npos);
    QVERIFY(file.find(deploy.DefaultDevicePassword) == std::string::npos);

    // One field is empty at a time, so testing only the user or only the password is not enough.
    // Both pairs deduce to const char* members, which gives the braced list its single type.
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
    // A second reader on the same path proves the account reached the file, and that the stored
    // form of the password turns back into the typed text.
    CIniSettings again(path);
    const velmora::DeviceAccount a = velmora::ReadDefaultDeviceAccount(again, deploy);
    QCOMPARE(a.user, std::string("operator"));
    QCOMPARE(a.password, std::string("cam-pass-1"));
}

void DialogsTest::addTemplate_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << QString::fromUtf8("添加模板失败: 模板名称不能为空") << false;
    QTest::newRow("default's text") << QString::fromUtf8("默认") << QString::fromUtf8("添加模板失败: 模板名称重复") << false;
    // Refused as a duplicate although the test never adds it: the name is reserved, like the
    // default entry's text above.
    QTest::newRow("TestConfig") << "TestConfig" << QString::fromUtf8("添加模板失败: 模板名称重复") << false;
    QTest::newRow("existing") << "Line1" << QString::fromUtf8("添加模板失败: 模板名称重复") << false;
    QTest::newRow("path separator") << "a/b" << QString::fromUtf8("添加模板失败: 请检查模板名称") << false;
    QTest::newRow("new") << "Line2" << QString::fromUtf8("成功") << true;
}

void DialogsTest::addTemplate() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const std::string tdir = dir.path().toStdString() + "/";
    // Puts Line1 in place for the "existing" row to collide with; 0 means the template was added.
    QCOMPARE(velmora::AddTemplate(tdir, "Line1", 0, "http://app.test"), 0);
    guitest::Prompts prompts;
    velmora::CAddTemplateDlg dlg(tdir, "http://app.test");
    Edit(dlg, "name")->setText(name);
    dlg.findChild<QComboBox*>("kind")->setCurrentIndex(1);
    dlg.accept();
    // This dialog reports success as well, so every row has a message to compare.
    QCOMPARE(prompts.last(), message);
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    if (accepted) {
        QCOMPARE(dlg.name(), name);
        QVERIFY(QFile::exists(dir.path() + "/" + name + ".xml"));
        // A template is a pair of files: adding Line2 leaves Line2.xml and Line2_printFrom.xml.
        QVERIFY(QFile::exists(dir.path() + "/" + name + "_printFrom.xml"));
    }
}

void DialogsTest::selectTemplatePreselectsTheStoredName() {
    QTemporaryDir dir;
    const std::string tdir = dir.path().toStdString() + "/";
    QCOMPARE(velmora::AddTemplate(tdir, "A", 0, ""), 0);
    QCOMPARE(velmora::AddTemplate(tdir, "B", 2, ""), 0);
    velmora::CSelectTemplateDlg stored(tdir, "B");
    QCOMPARE(stored.selectedText(), QString("B"));
    auto* list = stored.findChild<QComboBox*>("templates");
    QCOMPARE(list->count(), 3);  // 默认, A, B (companion files are not listed)
    QCOMPARE(list->itemText(0), QString::fromUtf8("默认"));
    // A stored name with no template behind it falls back to the default entry.
    velmora::CSelectTemplateDlg gone(tdir, "Removed");
    QCOMPARE(gone.selectedText(), QString::fromUtf8("默认"));
}

void DialogsTest::dealerLoginAgainstFactorySim() {
    QTemporaryDir dir;
    velmora::testing::FactorySimProcess sim((dir.path() + "/factory.db").toStdString());
    {
        // The temporary stream closes at the end of this statement, so the seed is complete on
        // disk before the simulator starts and reads it.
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
    std::string appName = "ORVIK", appLink = "built-in";
    CIniSettings ini((dir.path() + "/config.ini").toStdString());
    // The login writes its outcome through this context into the locals above, which the checks
    // read afterwards; they must outlive both dialogs.
    velmora::LoginContext ctx{endpoint, dealer, appName, appLink, ini};
    guitest::Prompts prompts;

    {
        velmora::CLoginDlg dlg(ctx);
        // isVisibleTo asks whether the button would appear if the dialog were shown; isVisible
        // would be false for every child of a dialog that is never shown.
        QVERIFY(dlg.findChild<QPushButton*>("nologin")->isVisibleTo(&dlg));
        Edit(dlg, "account")->setText("shop");
        Edit(dlg, "pass")->setText("wrong");
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(prompts.last().startsWith(QString::fromUtf8("失败")));
        QVERIFY(!dealer.LoggedIn());
        Edit(dlg, "pass")->setText("");
        dlg.accept();
        QCOMPARE(prompts.last(), QString::fromUtf8("账号或密码不能为空"));
        // Third try on the same dialog: neither the refused login nor the empty password may leave
        // it unusable.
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
    // Every question from here on is answered with no.
    prompts.answer = false;
    const size_t before = prompts.seen.size();
    again.accept();
    // Exactly one new prompt, the question itself: after a no, neither a success nor a failure
    // message may follow.
    QCOMPARE(prompts.seen.size(), before + 1);
    QVERIFY(prompts.seen.back().icon == velmora::PromptIcon::Question);
    QCOMPARE(again.result(), int(QDialog::Rejected));
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"

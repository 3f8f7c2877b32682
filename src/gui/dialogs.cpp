/*
 * Builds the console's small modal dialogs and the prompt helper they share. A constructor fills
 * its controls from the settings, device or template list it is given, and the button row is wired
 * to accept() and reject(). The dialogs that check input do so in their accept() override and call
 * QDialog::accept() only when it passes, so a refused entry leaves the dialog open with the text
 * still in it. Messages go through ShowPrompt, which hands them to a replaceable handler or to
 * QMessageBox. The auto-test list differs: its rows are a working copy that reaches the
 * configuration only through Apply.
 */
#include "gui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QHBoxLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/deploy_settings.h"
#include "device/device_base.h"
#include "device/discovery.h"
#include "app/ini_settings.h"
#include "server/dealer_login.h"
#include "app/language.h"
#include "app/station_settings.h"
#include "run/templates.h"
#include "run/test_config.h"

namespace velmora {

QString Tr(const char* key, const char* default_text) {
    return QString::fromStdString(GetText(key, default_text));
}

namespace {

// The function-local static is built at the first call, so a handler can be set at any point of
// start-up. It is returned by reference because SetPromptHandler assigns through it.
PromptHandler& Handler() {
    static PromptHandler handler;
    return handler;
}

QString Prompt_() { return Tr("Prompt", "提示"); }

QPushButton* AddButton(QDialogButtonBox* box, const QString& text, QDialogButtonBox::ButtonRole role) {
    return box->addButton(text, role);
}

// The OK/Cancel row most dialogs end with.
QDialogButtonBox* OkCancel(QDialog* dlg, const QString& ok = Tr("OK", "确定"), bool cancel = true) {
    auto* box = new QDialogButtonBox(dlg);
    QPushButton* okb = AddButton(box, ok, QDialogButtonBox::AcceptRole);
    okb->setDefault(true);
    okb->setObjectName("ok");
    if (cancel) AddButton(box, Tr("Cancel", "取消"), QDialogButtonBox::RejectRole)->setObjectName("cancel");
    // QDialog::accept is virtual, so this connection runs the dialog's own accept() override where
    // there is one. The dialogs therefore need no connection of their own for OK.
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}

}  // namespace

// The two columns have no parent until addLayout hands them to the row, and the row to `outer`.
// The returned pointers are borrowed and stay valid as long as `outer` keeps its layouts.
DialogColumns AddColumns(QBoxLayout* outer) {
    auto* row = new QHBoxLayout;
    DialogColumns columns{new QVBoxLayout, new QVBoxLayout};
    row->addLayout(columns.left);
    row->addLayout(columns.right);
    outer->addLayout(row);
    return columns;
}

// Call this after the last widget is in place. The stretch takes up the spare height below the
// rows, and anything added later would land underneath it.
void EndColumns(const DialogColumns& columns) {
    columns.left->addStretch();
    columns.right->addStretch();
}

void SetPromptHandler(PromptHandler handler) { Handler() = std::move(handler); }

// With a handler set, its answer is returned for every icon, not just for questions. Without one,
// only Question can give false, and any way of closing the box other than Yes counts as No.
bool ShowPrompt(QWidget* parent, const QString& text, const QString& caption, PromptIcon icon) {
    if (Handler()) return Handler()(parent, Prompt{text, caption, icon});
    switch (icon) {
    case PromptIcon::Question:
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    case PromptIcon::Error: QMessageBox::critical(parent, caption, text); break;
    case PromptIcon::Warning: QMessageBox::warning(parent, caption, text); break;
    case PromptIcon::Information: QMessageBox::information(parent, caption, text); break;
    }
    return true;
}

// ------------------------------------------------------------------ default device account

CDefaultInfoDlg::CDefaultInfoDlg(CIniSettings& ini, const DeploySettings& deploy, QWidget* parent)
    : QDialog(parent), ini_(ini) {
    setWindowTitle(Tr("DefaultDeviceAccount", "缺省账号设置"));
    // Reading writes the defaults back at once, so both keys exist even after a cancel.
    const DeviceAccount account = ReadDefaultDeviceAccount(ini, deploy);
    auto* form = new QFormLayout;
    user_ = new QLineEdit(QString::fromStdString(account.user), this);
    user_->setObjectName("user");
    // The length is passed along so that the password is converted whole, even if it holds a zero
    // byte that would end a plain C string.
    pass_ = new QLineEdit(QString::fromUtf8(account.password.c_str(), qsizetype(account.password.size())), this);
    pass_->setObjectName("pass");
    pass_->setEchoMode(QLineEdit::Password);
    form->addRow(Tr("Account", "账号"), user_);
    form->addRow(Tr("Password", "密码"), pass_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(OkCancel(this));
}

void CDefaultInfoDlg::accept() {
    // Only empty boxes are refused. A box holding just blanks counts as filled in, since the text
    // is not trimmed.
    if (user_->text().isEmpty() || pass_->text().isEmpty()) {
        ShowPrompt(this, Tr("TestInfo_MSG_80", "账号或密码不能为空"), Prompt_(), PromptIcon::Warning);
        return;
    }
    // A failed write closes the dialog all the same, as the station always did.
    WriteDefaultDeviceAccount(ini_, {user_->text().toStdString(), pass_->text().toStdString()});
    QDialog::accept();
}

// ------------------------------------------------------------------ super password

CCheckPassDlg::CCheckPassDlg(LockedSecret super_password, QWidget* parent)
    : QDialog(parent), super_(std::move(super_password)) {
    setWindowTitle(Tr("VerifySuperPassword", "验证超级密码"));
    pass_ = new QLineEdit(this);
    pass_->setObjectName("pass");
    pass_->setEchoMode(QLineEdit::Password);
    auto* v = new QVBoxLayout(this);
    v->addWidget(pass_);
    v->addWidget(OkCancel(this));
}

void CCheckPassDlg::accept() {
    // The comparison works on UTF-8 bytes, so a typed character outside ASCII counts as several
    // bytes in the size check below.
    const QByteArray typed = pass_->text().toUtf8();
    // The sizes must be compared first: std::equal reads as many bytes from the stored secret as
    // were typed, and a longer entry would run past its end.
    if (typed.size() == static_cast<qsizetype>(super_.size()) &&
        std::equal(typed.begin(), typed.end(), super_.view().begin())) {
        QDialog::accept();
        return;
    }
    // The dialog stays open after a mismatch, so the operator can correct the entry or cancel.
    ShowPrompt(this, Tr("TestInfo_MSG_43", "密码校验错误"), Prompt_(), PromptIcon::Error);
}

// ------------------------------------------------------------------ manual address change

CModifyNetworkInfoDlg::CModifyNetworkInfoDlg(Discovery& discovery, std::shared_ptr<CDeviceBase> device,
                                             LockedSecret default_password, QWidget* parent)
    : QDialog(parent), discovery_(discovery), device_(std::move(device)),
      default_password_(std::move(default_password)) {
    setWindowTitle(Tr("Edit", "编辑"));
    auto* form = new QFormLayout;
    dhcp_ = new QCheckBox("DHCP", this);
    dhcp_->setObjectName("dhcp");
    form->addRow(dhcp_);
    // The order of this table fixes the meaning of edits_[0] to edits_[4]. The labels, the values
    // read from the device and accept() all use the same indexes, so a change here must be made in
    // all of them.
    const char* names[5] = {"ip", "mask", "gateway", "dns1", "dns2"};
    const QString labels[5] = {Tr("IP", "IP地址"), Tr("Netmask", "子网掩码"), Tr("Gateway", "网关地址"), "DNS1", "DNS2"};
    for (int i = 0; i < 5; ++i) {
        edits_[i] = new QLineEdit(this);
        edits_[i]->setObjectName(names[i]);
        form->addRow(labels[i], edits_[i]);
    }
    // Without a device the dialog still opens, with DHCP unticked and the five boxes empty and
    // editable.
    if (device_) {
        const SearchRecord& r = device_->searchInfo;
        dhcp_->setChecked(r.Dhcp() != 0);
        const std::string values[5] = {r.Ip(), r.Mask(), r.Gateway(), r.Dns1(), r.Dns2()};
        for (int i = 0; i < 5; ++i) edits_[i]->setText(QString::fromStdString(values[i]));
    }
    // Called once by hand because the box was set before the connection below exists, so its
    // toggled signal has not reached this dialog.
    ApplyDhcpRule();
    connect(dhcp_, &QCheckBox::toggled, this, [this] { ApplyDhcpRule(); });
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(OkCancel(this));
}

// Ticking DHCP greys out the address boxes but keeps their text. accept() therefore still sends
// the typed addresses along with the DHCP flag, and unticking brings them back for editing.
void CModifyNetworkInfoDlg::ApplyDhcpRule() {
    for (auto* e : edits_) e->setEnabled(!dhcp_->isChecked());
}

void CModifyNetworkInfoDlg::accept() {
    // With no device there is nothing to send to, and OK simply closes the dialog.
    if (device_) {
        Discovery::NetworkChange change;
        change.dhcp = dhcp_->isChecked();
        change.ip = edits_[0]->text().toStdString();
        change.mask = edits_[1]->text().toStdString();
        change.gateway = edits_[2]->text().toStdString();
        change.dns1 = edits_[3]->text().toStdString();
        change.dns2 = edits_[4]->text().toStdString();
        discovery_.SendNetworkChange(*device_, change, default_password_);
    }
    QDialog::accept();
}

// ------------------------------------------------------------------ templates

CSelectTemplateDlg::CSelectTemplateDlg(const std::string& template_dir, const std::string& stored_name,
                                       QWidget* parent)
    : QDialog(parent) {
    const QString title = Tr("TestInfo_MSG_85", "选择当前测试模板");
    setWindowTitle(title);
    list_ = new QComboBox(this);
    list_->setObjectName("templates");
    for (const std::string& t : ListTemplates(template_dir)) list_->addItem(QString::fromStdString(t));
    // Preselects the first entry as the fallback. If the list is empty, Qt leaves the index at -1
    // and selectedText() returns an empty string.
    list_->setCurrentIndex(0);
    // An empty stored name and "TestConfig" both mean the first entry, so neither is looked up in
    // the list.
    if (!stored_name.empty() && stored_name != "TestConfig") {
        const int i = list_->findText(QString::fromStdString(stored_name), Qt::MatchExactly);
        // findText gives -1 for a template that is no longer listed, and 0 is already selected, so
        // only positions above 0 need a change.
        if (i > 0) list_->setCurrentIndex(i);
    }
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(title, this));
    v->addWidget(list_);
    // There is no Cancel button here, but Esc or closing the window still ends the dialog as
    // rejected, so the caller can get that result too.
    v->addWidget(OkCancel(this, Tr("OK", "确定"), false));
}

QString CSelectTemplateDlg::selectedText() const { return list_->currentText(); }

CAddTemplateDlg::CAddTemplateDlg(std::string template_dir, std::string app_link, QWidget* parent)
    : QDialog(parent), dir_(std::move(template_dir)), app_link_(std::move(app_link)) {
    setWindowTitle(Tr("AddTestForm", "添加测试模版"));
    name_ = new QLineEdit(this);
    name_->setObjectName("name");
    kind_ = new QComboBox(this);
    kind_->setObjectName("kind");
    // The order of the entries matters because accept() passes the bare position to AddTemplate: 0
    // for the ordinary camera, 1 for WIFI, 2 for 4G. New kinds belong at the end.
    kind_->addItem(Tr("OrdinaryCamera", "普通摄像机"));
    kind_->addItem(Tr("WIFICamera", "WIFI摄像机"));
    kind_->addItem(Tr("G4Camera", "4G摄像机"));
    auto* form = new QFormLayout;
    form->addRow(Tr("FormName", "模版名称"), name_);
    form->addRow(Tr("TestDeviceType", "测试设备类型"), kind_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(OkCancel(this));
}

void CAddTemplateDlg::accept() {
    const std::string name = name_->text().toStdString();
    const int result = AddTemplate(dir_, name, kind_->currentIndex(), app_link_);
    // The message is shown for success as well as failure. After a failure the dialog stays open
    // so that another name can be tried.
    ShowPrompt(this, QString::fromStdString(AddTemplateMessage(result)), Prompt_());
    if (result != kAddTemplateOk) return;
    // Stored only after the template was added, so name() is empty when the dialog was cancelled.
    name_result_ = name_->text();
    QDialog::accept();
}

// ------------------------------------------------------------------ dealer login

namespace {
// Lets the login code ask and report through the LoginView interface while the boxes appear over
// the login dialog. LoginView passes the caption first and ShowPrompt takes the text first, so
// both methods swap the two.
class PromptLoginView final : public LoginView {
public:
    explicit PromptLoginView(QWidget* parent) : parent_(parent) {}
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        return ShowPrompt(parent_, QString::fromStdString(text), QString::fromStdString(caption), PromptIcon::Question);
    }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        ShowPrompt(parent_, QString::fromStdString(text), QString::fromStdString(caption));
    }

private:
    QWidget* parent_;
};
}  // namespace

CLoginDlg::CLoginDlg(LoginContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(Tr("Login", "登录"));
    const RememberedAccount remembered = ReadRememberedAccount(ctx.settings);
    account_ = new QLineEdit(QString::fromStdString(remembered.account), this);
    account_->setObjectName("account");
    pass_ = new QLineEdit(QString::fromUtf8(remembered.password.c_str(), qsizetype(remembered.password.size())), this);
    pass_->setObjectName("pass");
    pass_->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(Tr("Account", "账号"), account_);
    form->addRow(Tr("Password", "密码"), pass_);
    auto* box = new QDialogButtonBox(this);
    // The login state is read once, while the dialog is built. It decides the wording of the OK
    // button and whether the no-login button is shown.
    const bool in = ctx.dealer.LoggedIn();
    ok_ = box->addButton(in ? Tr("SwitchAccount", "切换账号") : Tr("Login", "登录"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName("ok");
    ok_->setDefault(true);
    noLogin_ = box->addButton(Tr("NoLoginMode", "不登录模式"), QDialogButtonBox::RejectRole);
    noLogin_->setObjectName("nologin");
    // Someone already logged in can only switch accounts or close the window. The button uses the
    // reject role, so choosing it ends the dialog just as Esc does.
    noLogin_->setVisible(!in);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(box);
}

bool CLoginDlg::loggedIn() const { return ctx_.dealer.LoggedIn(); }

void CLoginDlg::accept() {
    PromptLoginView view(this);
    // The request blocks the dialog until the server answers, within the client's time-outs.
    const LoginOutcome outcome =
        SubmitDealerLogin(ctx_, view, account_->text().toStdString(), pass_->text().toStdString());
    // Every other outcome leaves the dialog open with both boxes as typed, ready for another
    // attempt.
    if (outcome != LoginOutcome::LoggedIn) return;
    account_->setEnabled(false);
    pass_->setEnabled(false);
    ok_->setEnabled(false);
    QDialog::accept();
}

}  // namespace velmora

// ------------------------------------------------------------------ auto-test items

namespace velmora {

CAddTestItemDlg::CAddTestItemDlg(int type, int seconds, bool modify, QWidget* parent) : QDialog(parent) {
    setWindowTitle(modify ? Tr("ModifyTestItems", "修改测试项目") : Tr("AddTestItems", "添加测试项目"));
    kind_ = new QComboBox(this);
    kind_->setObjectName("kind");
    // Kinds are counted from 1, so kind 1 sits at position 0 of the list. type() adds the 1 back,
    // which holds only while this loop adds every kind in order.
    for (int t = 1; t < kItemKindCount; ++t) kind_->addItem(QString::fromStdString(ItemKindName(t)));
    time_ = new QLineEdit(this);
    time_->setObjectName("time");
    // Lets only digits be typed. An empty box also matches the pattern, and seconds() deals with
    // that case.
    time_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), time_));
    if (modify) {
        // Kind 3 selects position 2. A kind outside 1 to kItemKindCount - 1 falls back to the
        // first entry instead of leaving the list without a selection.
        kind_->setCurrentIndex(type >= 1 && type < kItemKindCount ? type - 1 : 0);
        time_->setText(QString::number(seconds));
    } else {
        time_->setText("3");
    }
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(time_);
    timeRow->addWidget(new QLabel("S", this));
    auto* form = new QFormLayout;
    form->addRow(Tr("TestItems", "测试项目"), kind_);
    form->addRow(Tr("TestTime", "测试时间(1-15)"), timeRow);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(OkCancel(this, Tr("Add", "添加")));
}

int CAddTestItemDlg::type() const { return kind_->currentIndex() + 1; }

// toInt fails for an empty box and for a number too large for int, such as 99999999999. Both give
// 0.
int CAddTestItemDlg::seconds() const {
    bool ok = false;
    const int v = time_->text().toInt(&ok, 10);
    return ok ? v : 0;
}

CAutoTestConfigDlg::CAutoTestConfigDlg(TestConfigModel& config, QWidget* parent) : QDialog(parent), config_(config) {
    setWindowTitle(Tr("AutoTestConfig", "自动测试配置"));
    list_ = new QTreeWidget(this);
    list_->setObjectName("items");
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setHeaderLabels({Tr("NO", "序号"), Tr("TestItems", "测试项目"), Tr("TestTime", "测试时间(1-15)")});
    list_->setColumnWidth(0, 50);
    list_->setColumnWidth(1, 90);
    list_->setColumnWidth(2, 90);
    // The items are copied into rows as text. From here on the buttons change only the rows, so
    // closing the window without Apply leaves the configuration as it was.
    for (const _TEST_ITEM& item : config_.items)
        InsertRow(list_->topLevelItemCount(), QString::fromStdString(ItemKindName(item.type)), item.sec);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { ModifyItem(); });
    // The default question opens the real item dialog. The two references are written only after
    // OK, so a cancelled dialog leaves the caller's values alone.
    ask_ = [this](int& type, int& seconds, bool modify) {
        CAddTestItemDlg dlg(type, seconds, modify, this);
        if (dlg.exec() != QDialog::Accepted) return false;
        type = dlg.type();
        seconds = dlg.seconds();
        return true;
    };
    auto* buttons = new QHBoxLayout;
    // Each entry holds the catalogue key, the default text and the method to run. The key doubles
    // as the button's object name, so renaming one also changes how the button is found.
    const std::tuple<const char*, const char*, void (CAutoTestConfigDlg::*)()> actions[] = {
        {"AddOption", "添加选项", &CAutoTestConfigDlg::AddItem},
        {"DeleteOption", "删除选项", &CAutoTestConfigDlg::DeleteItem},
        {"MoveUpOption", "上移选项", &CAutoTestConfigDlg::MoveUp},
        {"MoveDownOption", "下移选项", &CAutoTestConfigDlg::MoveDown},
        {"ModifyOption", "修改选项", &CAutoTestConfigDlg::ModifyItem},
        {"Apply", "应用", &CAutoTestConfigDlg::Apply}};
    for (auto [key, text, fn] : actions) {
        auto* b = new QPushButton(Tr(key, text), this);
        b->setObjectName(key);
        // The method pointer needs the explicit `fn = fn` copy, because C++17 does not let a
        // lambda capture a structured binding directly. The copy also outlives the loop and the
        // local table.
        connect(b, &QPushButton::clicked, this, [this, fn = fn] { (this->*fn)(); });
        buttons->addWidget(b);
    }
    auto* v = new QVBoxLayout(this);
    v->addWidget(list_);
    v->addLayout(buttons);
}

// `at` counts from 0 and the shown number from 1. Rows after `at` are not renumbered, which is
// fine for the callers here because they insert at the end. The tree takes ownership of the row.
void CAutoTestConfigDlg::InsertRow(int at, const QString& name, int seconds) {
    auto* row = new QTreeWidgetItem({QString::number(at + 1), name, QString::number(seconds)});
    list_->insertTopLevelItem(at, row);
}

// Rewrites the number column from `from` to the last row. Callers pass the first row whose
// position changed, since the rows before it still carry the right numbers.
void CAutoTestConfigDlg::Renumber(int from) {
    for (int i = std::max(0, from); i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setText(0, QString::number(i + 1));
}

void CAutoTestConfigDlg::AddItem() {
    int type = 0, seconds = 3;
    if (!ask_ || !ask_(type, seconds, false)) return;
    InsertRow(list_->topLevelItemCount(), QString::fromStdString(ItemKindName(type)), seconds);
}

void CAutoTestConfigDlg::DeleteItem() {
    QTreeWidgetItem* cur = list_->currentItem();
    // The current row can be unselected, for example after clearSelection(), so both are checked.
    // Without the second test a button could act on a row that is not highlighted.
    if (!cur || !cur->isSelected()) return;
    const int row = list_->indexOfTopLevelItem(cur);
    // takeTopLevelItem only detaches the row and hands over ownership, so it has to be deleted
    // here.
    delete list_->takeTopLevelItem(row);
    list_->clearSelection();
    // The row above becomes the selection. Deleting the first row leaves nothing selected, and a
    // second press does nothing until a row is picked.
    if (row > 0) list_->setCurrentItem(list_->topLevelItem(row - 1));
    Renumber(row);
}

void CAutoTestConfigDlg::MoveUp() {
    QTreeWidgetItem* cur = list_->currentItem();
    if (!cur || !cur->isSelected()) return;
    const int row = list_->indexOfTopLevelItem(cur);
    if (row <= 0) return;
    QTreeWidgetItem* item = list_->takeTopLevelItem(row);
    list_->insertTopLevelItem(row - 1, item);
    // Taking the row out loses its selection. Selecting it again lets repeated presses carry the
    // same row further up.
    list_->setCurrentItem(item);
    // The moved row now stands at row - 1. Moving index 2 up puts it at index 1 with number 2, and
    // the row it passed becomes number 3.
    Renumber(row - 1);
}

void CAutoTestConfigDlg::MoveDown() {
    QTreeWidgetItem* cur = list_->currentItem();
    if (!cur || !cur->isSelected()) return;
    const int row = list_->indexOfTopLevelItem(cur);
    if (row < 0 || row + 1 >= list_->topLevelItemCount()) return;
    QTreeWidgetItem* item = list_->takeTopLevelItem(row);
    // Once the row is out, its lower neighbour has slipped into `row`, so inserting at row + 1
    // lands just behind it. With three rows, moving index 1 leaves two, and index 2 is the end.
    list_->insertTopLevelItem(row + 1, item);
    list_->setCurrentItem(item);
    Renumber(row);
}

void CAutoTestConfigDlg::ModifyItem() {
    QTreeWidgetItem* cur = list_->currentItem();
    if (!cur || !cur->isSelected()) return;
    // The row keeps only the shown name, so the kind is looked up from that text. This relies on
    // ItemKindName and ItemKindFromName undoing each other, and Apply depends on it too.
    int type = ItemKindFromName(cur->text(1).toStdString());
    int seconds = cur->text(2).toInt();
    if (!ask_ || !ask_(type, seconds, true)) return;
    cur->setText(1, QString::fromStdString(ItemKindName(type)));
    cur->setText(2, QString::number(seconds));
}

// The rows' texts are the only copy of the edits, so they are read back in display order, which
// becomes the order of the items. The old items are cleared first, otherwise each Apply would
// append a second set.
void CAutoTestConfigDlg::Apply() {
    config_.ClearItems();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list_->topLevelItem(i);
        config_.items.push_back({ItemKindFromName(row->text(1).toStdString()), row->text(2).toInt()});
    }
    accept();
}

}  // namespace velmora

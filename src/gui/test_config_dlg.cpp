/*
 * Edits one test template in a form whose widgets are registered under numeric ids and reached by
 * id from then on. The constructor builds the form, fills it from the model and leaves it locked;
 * Unlock opens it after the password dialog. Every click on a governing box recomputes which
 * controls are usable. Collect checks the fields and moves them into a model; Apply and Export
 * both run it on a copy, so a refused field or a failed save leaves config_ without the form's
 * edits. Choosing files, opening folders and running sub-dialogs go through function members set
 * at the start of the constructor.
 */
#include "gui/test_config_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

#include "custom/custom_config.h"
#include "gui/dialogs.h"
#include "app/file_copy.h"
#include "app/file_util.h"
#include "label/label_layout.h"
#include "run/templates.h"
#include "run/test_config.h"
#include "gui/tips_config_dlg.h"
#include "gui/custom_config_dlg.h"

namespace velmora {

// Cuts a firmware name at its underscores and picks fields by position: the second is the model,
// the third from the end the version, the last the date. "X_M1_V1.2_B_D7" gives M1, V1.2 and D7.
// Two underscores in a row produce an empty field that still counts. With fewer than four fields
// found stays false and the parts stay empty.
FirmwareNameParts SplitFirmwareName(const std::string& name) {
    FirmwareNameParts out;
    if (name.empty()) return out;
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '_') {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    if (parts.size() < 4) return out;
    out.found = true;
    out.model = parts[1];
    out.version = parts[parts.size() - 3];
    out.date = parts.back();
    return out;
}

namespace {

QString Prompt_() { return Tr("Prompt", "提示"); }

// Enable rules: a box and the controls it enables.
struct Dependency {
    int box;
    std::vector<int> controls;
};
// The pairs are independent of each other. A box can also be a dependent: 1099 enables box 1112,
// whose corner fields need both ticks and are therefore handled apart in ApplyEnableRules.
const std::vector<Dependency>& Dependencies() {
    static const std::vector<Dependency> deps = {
        {1084, {1085, 1088}}, {1089, {1090}}, {1114, {1091}}, {1149, {1144}}, {1108, {1125}},
        {1099, {1100, 1102, 1104, 1106, 1112}}, {1101, {1103, 1229}},
    };
    return deps;
}
// What the lock switches directly. The controls listed in Dependencies() are left out, since
// ApplyEnableRules keeps them off while locked. Unlock (1060) and Apply (1059) are in neither list
// and stay usable.
constexpr int kLockable[] = {1245, 1084, 1089, 1114, 1099, 1149, 1035, 1036, 1037,
                             1051, 1039, 1092, 1096, 1101, 1108, 1228, 1072, 1073};
// Lower left X and Y, then upper right X and Y.
constexpr int kCorners[] = {1107, 1110, 1109, 1111};
constexpr int kFirmwareFields[] = {1236, 1237, 1115};

// The C atoi rule: leading blanks, a sign, digits; anything else ends the number.
int Atoi(const QString& text) { return std::atoi(text.toStdString().c_str()); }

}  // namespace

CTestConfigDlg::CTestConfigDlg(TestConfigModel& config, TestConfigDlgContext ctx, QWidget* parent)
    : QDialog(parent), config_(config), ctx_(std::move(ctx)) {
    // The password, label, custom configuration and automatic test dialogs all run through this
    // one function, so replacing it redirects all four.
    runDialog = [](QDialog& d) { return d.exec(); };
    // An empty string means the operator cancelled; SelectFirmware then does nothing.
    chooseFirmwareFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), "File(*.bin) (*.bin);;All Files(*.*) (*)");
    };
    openFolder = [](const QString& dir) { QDesktopServices::openUrl(QUrl::fromLocalFile(dir)); };
    openLabelDesigner = [this](const std::string& path) {
        CTipsConfigDlg designer(path, ctx_.appName, ctx_.appLink, ctx_.labelDir, this);
        designer.testPrint = ctx_.labelTestPrint;
        runDialog(designer);
    };
    openCustomConfig = [this] {
        CCustomConfigDlg custom(theCustomConfig, config_.templateDir(), config_.name, this);
        runDialog(custom);
    };
    chooseTemplateFile = [this](bool save) {
        const QString filter = "File(*.xml) (*.xml);;All Files(*.*) (*)";
        if (save)
            return QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(config_.name) + ".xml", filter);
        return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    };
    setWindowTitle(Tr("TestFormConfig", "测试模版配置"));

    // Files a widget under its id, both as object name and in controls_. An id has to pass through
    // here before control(), box(), list() or edit() can find it.
    auto add = [this](int id, QWidget* w) {
        w->setObjectName(QString::number(id));
        controls_[id] = w;
        return w;
    };
    auto check = [&](int id, const QString& text) { return static_cast<QCheckBox*>(add(id, new QCheckBox(text, this))); };
    // The order of the items matters: Fill and Collect exchange list positions with the model, so
    // choosing the second device type gives devType 1. Inserting an item in the middle would
    // change the meaning of stored templates.
    auto combo = [&](int id, std::initializer_list<std::pair<const char*, const char*>> items) {
        auto* c = new QComboBox(this);
        for (const auto& [key, text] : items) c->addItem(Tr(key, text));
        add(id, c);
        return c;
    };
    // A number field limits the length but not the characters. Collect reads the text with Atoi,
    // so "12ab" counts as 12 and "abc" as 0, and the range checks decide from there.
    auto line = [&](int id, bool number = false) {
        auto* e = new QLineEdit(this);
        if (number) e->setMaxLength(10);
        add(id, e);
        return e;
    };
    auto button = [&](int id, const QString& text) {
        return static_cast<QPushButton*>(add(id, new QPushButton(text, this)));
    };
    auto label = [this](const QString& text) { return new QLabel(text, this); };

    // Two columns above the buttons.
    auto* outer = new QVBoxLayout(this);
    // EndColumns must follow the last group box; the button row is then added to outer, below both
    // columns.
    const DialogColumns columns = AddColumns(outer);
    QVBoxLayout* left = columns.left;
    QVBoxLayout* right = columns.right;

    // Factory configuration.
    auto* factory = new QGroupBox(Tr("FactoryConfig", "出厂配置"), this);
    auto* fg = new QGridLayout(factory);
    // The last cell of each grid row advances r, so a control added to an existing row has to come
    // before the r++.
    int r = 0;
    fg->addWidget(label(Tr("TestDeviceType", "测试设备类型")), r, 0);
    fg->addWidget(combo(1245, {{"OrdinaryCamera", "普通摄像机"}, {"WIFICamera", "WIFI摄像机"}, {"G4Camera", "4G摄像机"}}), r++, 1);
    fg->addWidget(check(1084, Tr("FactoryLedMode", "出厂灯光模式")), r, 0);
    fg->addWidget(combo(1085, {{"Infrared", "红外"}, {"FullColor", "全彩"}, {"DoubleLight", "双光"}}), r, 1);
    fg->addWidget(combo(1088, {{"Automatic", "自动"}, {"ExternalControl", "外部控制"}}), r++, 2);
    fg->addWidget(check(1089, Tr("PTZParamConfig", "云台参数配置")), r, 0);
    fg->addWidget(combo(1090, {{"Keep", "保持原状"}, {"UpAndDownReverse", "上下反向"},
                               {"LeftAndRightReverse", "左右反转"}, {"UpAndDownLeftAndRightReverse", "上下左右反转"}}), r++, 1);
    fg->addWidget(check(1114, Tr("FactoryVideoFlip", "出厂视频翻转")), r, 0);
    fg->addWidget(combo(1091, {{"Normal", "正常"}, {"Flip", "翻转"}}), r++, 1);
    fg->addWidget(check(1099, Tr("Ball", "球") + ":" + Tr("VerStep", "垂直步长")), r, 0);
    fg->addWidget(line(1100, true), r, 1);
    fg->addWidget(label("(1-6000)"), r, 2);
    fg->addWidget(label(Tr("HorStep", "水平步长")), r, 3);
    fg->addWidget(line(1102, true), r, 4);
    fg->addWidget(label("(1-6000)"), r++, 5);
    // These two are outside the grid and hidden, but they must exist: Fill writes to them and box
    // 1099 enables them. Collect doesn't read them, so the two speeds in the model pass through an
    // edit unchanged.
    line(1104, true)->setVisible(false);
    line(1106, true)->setVisible(false);
    fg->addWidget(check(1112, Tr("Gun", "枪") + ":" + Tr("LowerLeftCorner", "左下角") + "X"), r, 0);
    fg->addWidget(line(1107, true), r, 1);
    fg->addWidget(label("(0-" + Tr("HorStep", "水平步长") + ")"), r, 2);
    fg->addWidget(label("Y"), r, 3);
    fg->addWidget(line(1110, true), r, 4);
    fg->addWidget(label("(0-" + Tr("VerStep", "垂直步长") + ")"), r++, 5);
    fg->addWidget(label(Tr("TopRightCorner", "右上角") + "X"), r, 0);
    fg->addWidget(line(1109, true), r, 1);
    fg->addWidget(label("(0-" + Tr("HorStep", "水平步长") + ")"), r, 2);
    fg->addWidget(label("Y"), r, 3);
    fg->addWidget(line(1111, true), r, 4);
    fg->addWidget(label("(0-" + Tr("VerStep", "垂直步长") + ")"), r++, 5);
    fg->addWidget(check(1149, Tr("CustomFactoryConfig", "自定义出厂配置")), r, 0);
    fg->addWidget(button(1144, Tr("Setup", "配置")), r++, 1);
    left->addWidget(factory);

    auto* row = new QHBoxLayout;
    auto* cloud = new QGroupBox(Tr("CloudIDSetup", "云ID配置"), this);
    auto* cl = new QVBoxLayout(cloud);
    cl->addWidget(check(1035, Tr("EnabelP2p", "开启P2P")));
    cl->addWidget(check(1066, Tr("TestInfo_MSG_92", "自动填写授权码")));
    row->addWidget(cloud);
    auto* items = new QGroupBox(Tr("TestItems", "测试项目"), this);
    auto* il = new QVBoxLayout(items);
    il->addWidget(check(1036, Tr("TestTfcard", "TF卡测试")));
    il->addWidget(check(1037, Tr("UploadSystem", "上传系统")));
    row->addWidget(items);
    left->addLayout(row);

    auto* wifi = new QGroupBox(Tr("WIFITestConfig", "WIFI测试配置"), this);
    auto* wl = new QGridLayout(wifi);
    wl->addWidget(label(Tr("RouterSSID", "路由器SSID")), 0, 0);
    wl->addWidget(line(1051), 0, 1);
    wl->addWidget(label(Tr("RouterPassword", "路由器密码")), 1, 0);
    // This call creates the field and hides what is typed; setEchoMode returns nothing, so the
    // next line fetches the widget again by id.
    line(1039)->setEchoMode(QLineEdit::Password);
    wl->addWidget(edit(1039), 1, 1);
    wl->addWidget(label(Tr("SignalAlarmLimit", "信号报警界限")), 2, 0);
    wl->addWidget(line(1092, true), 2, 1);
    wl->addWidget(label("(0-100)"), 2, 2);
    left->addWidget(wifi);
    auto* g4 = new QGroupBox(Tr("G4TestConfig", "4G测试配置"), this);
    auto* gl = new QHBoxLayout(g4);
    gl->addWidget(label(Tr("SignalAlarmLimit", "信号报警界限")));
    gl->addWidget(line(1096, true));
    gl->addWidget(label("(0-100)"));
    right->addWidget(g4);

    auto* fw = new QGroupBox(Tr("FirmwareVersionCheck", "固件版本检查"), this);
    auto* fl = new QGridLayout(fw);
    fl->addWidget(check(1101, Tr("Open", "开启")), 0, 0);
    fl->addWidget(check(1103, Tr("TestInfo_MSG_60", "版本信息不匹配提示")), 0, 1);
    fl->addWidget(label(Tr("FirmwareVersion", "固件版本")), 1, 0);
    fl->addWidget(line(1238), 1, 1, 1, 3);
    fl->addWidget(label(Tr("Model", "型号")), 2, 0);
    fl->addWidget(line(1236), 2, 1);
    fl->addWidget(label(Tr("Version", "版本")), 2, 2);
    fl->addWidget(line(1237), 2, 3);
    fl->addWidget(label(Tr("Date", "日期")), 3, 0);
    fl->addWidget(line(1115), 3, 1);
    fl->addWidget(button(1229, Tr("SelectFirmware", "选择固件")), 4, 0);
    fl->addWidget(button(1230, Tr("OpenFirmwareDirectory", "打开固件目录")), 4, 1);
    right->addWidget(fw);

    auto* print = new QGroupBox(Tr("PrintConfig", "打印配置"), this);
    auto* pl = new QHBoxLayout(print);
    pl->addWidget(button(1225, Tr("PrintFormConfig", "打印模板配置")));
    pl->addWidget(check(1105, Tr("AutoPrint", "自动打印")));
    right->addWidget(print);

    auto* stitch = new QGroupBox(Tr("BinocularStitching", "双目拼接"), this);
    auto* sl = new QHBoxLayout(stitch);
    sl->addWidget(check(1108, Tr("OptimalDistance", "最佳距离")));
    sl->addWidget(line(1125, true));
    sl->addWidget(label("(1000-35000)mm"));
    right->addWidget(stitch);
    EndColumns(columns);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(1228, Tr("AutoTestConfig", "自动测试配置")));
    buttons->addStretch();
    buttons->addWidget(button(1072, Tr("ImportTemplate", "导入模板")));
    buttons->addWidget(button(1073, Tr("ExportTemplate", "导出模板")));
    buttons->addWidget(button(1060, Tr("Unlock", "解锁")));
    buttons->addWidget(button(1059, Tr("Apply", "应用")));
    outer->addLayout(buttons);

    // Enable rules follow every click of a box.
    for (int id : {1084, 1089, 1114, 1149, 1108, 1099, 1112, 1101})
        connect(box(id), &QCheckBox::clicked, this, [this] { ApplyEnableRules(); });
    connect(box(1035), &QCheckBox::clicked, this, [this] { OnP2pClicked(); });
    // textChanged also fires when code sets the text, which SelectFirmware relies on to fill
    // model, version and date. The clicked signals above answer to the operator alone, so the
    // setChecked calls in Fill don't run the enable rules.
    connect(edit(1238), &QLineEdit::textChanged, this, [this](const QString& t) { OnFirmwareNameChanged(t); });
    connect(static_cast<QPushButton*>(control(1060)), &QPushButton::clicked, this, [this] { Unlock(); });
    connect(static_cast<QPushButton*>(control(1059)), &QPushButton::clicked, this, [this] { Apply(); });
    connect(static_cast<QPushButton*>(control(1229)), &QPushButton::clicked, this, [this] { SelectFirmware(); });
    connect(static_cast<QPushButton*>(control(1230)), &QPushButton::clicked, this, [this] { OpenFirmwareFolder(); });
    connect(static_cast<QPushButton*>(control(1225)), &QPushButton::clicked, this, [this] { OpenLabelLayout(); });
    connect(static_cast<QPushButton*>(control(1144)), &QPushButton::clicked, this, [this] { OpenCustomConfig(); });
    connect(static_cast<QPushButton*>(control(1228)), &QPushButton::clicked, this, [this] { OpenAutoTestItems(); });
    connect(static_cast<QPushButton*>(control(1072)), &QPushButton::clicked, this, [this] { Import(); });
    connect(static_cast<QPushButton*>(control(1073)), &QPushButton::clicked, this, [this] { Export(); });

    // Filling comes before locking because the enable rules run by LockTestConfig read the ticks
    // set here.
    Fill();
    // Hiding the box keeps its tick, so Collect still carries the template's enableCustomConfig
    // over for accounts that can't see it.
    box(1149)->setVisible(ctx_.advancedAccount);
    control(1144)->setVisible(ctx_.advancedAccount);
    control(1066)->setEnabled(false);
    LockTestConfig(false);
}

// Gives nullptr for an id that was never registered. Callers use the result directly, so a new id
// must be created in the constructor first.
QWidget* CTestConfigDlg::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}
// The casts in these three accessors aren't checked at run time: the id must belong to the kind of
// widget the constructor made for it, for example 1084 for box(), 1085 for list() and 1100 for
// edit().
QCheckBox* CTestConfigDlg::box(int id) const { return static_cast<QCheckBox*>(control(id)); }
QComboBox* CTestConfigDlg::list(int id) const { return static_cast<QComboBox*>(control(id)); }
QLineEdit* CTestConfigDlg::edit(int id) const { return static_cast<QLineEdit*>(control(id)); }

void CTestConfigDlg::Fill() {
    const TestConfigModel& m = config_;
    auto tick = [this](int id, int v) { box(id)->setChecked(v != 0); };
    // A stored index outside the list is ignored and the list stays on its current item, which is
    // the first one in a newly built form. Collect will then store that item's index.
    auto pick = [this](int id, int v) {
        if (v >= 0 && v < list(id)->count()) list(id)->setCurrentIndex(v);
    };
    auto num = [this](int id, int v) { edit(id)->setText(QString::number(v)); };
    pick(1245, m.devType);
    tick(1084, m.enableLightMode);
    pick(1085, m.ligtMode);
    pick(1088, m.ircutMode);
    tick(1089, m.enablePtzDirction);
    pick(1090, m.ptzDirction);
    // One number holds both the box and the list: 2 ticks the box and selects index 1 (Flip),
    // while 0 clears the box and leaves the list alone.
    tick(1114, m.enableVideoDirection > 0);
    if (m.enableVideoDirection > 0) pick(1091, m.enableVideoDirection - 1);
    tick(1099, m.enablePtzStep);
    num(1100, m.ptzStepVerStep);
    num(1102, m.ptzStepHorStep);
    num(1104, m.ptzStepVerSpeed);
    num(1106, m.ptzStepHorSpeed);
    tick(1112, m.enableGunStep);
    num(1107, m.gunLeftDown_x);
    num(1110, m.gunLeftDown_y);
    num(1109, m.gunRightTop_x);
    num(1111, m.gunRightTop_y);
    tick(1149, m.enableCustomConfig);
    tick(1035, m.enableP2p);
    tick(1066, m.enableAutoLicense);
    tick(1036, m.testTfCard);
    tick(1037, m.uploadServer);
    edit(1051)->setText(QString::fromStdString(m.wifi_ssid));
    edit(1039)->setText(QString::fromStdString(m.wifi_pass));
    if (m.wifiPassUnreadable && m.wifi_pass.empty()) {
        // The stored password was protected on another station: there is nothing to show, and
        // an empty box must not read as "no password".
        edit(1039)->setPlaceholderText(Tr("WifiPassUnreadable", "not readable on this station, enter it again"));
    }
    num(1092, m.wifi_signal_floor);
    num(1096, m.g4_signal_floor);
    tick(1101, m.enableFirmwareVerCheck);
    tick(1103, m.enableFiremwareTip);
    // The name field fills model, version and date as it changes; the stored values win.
    edit(1238)->setText(QString::fromStdString(m.firmware_name));
    edit(1236)->setText(QString::fromStdString(m.firmware_model));
    edit(1237)->setText(QString::fromStdString(m.firmware_version));
    edit(1115)->setText(QString::fromStdString(m.firmware_data));
    tick(1105, m.enableAutoPrint);
    tick(1108, m.enableOptimumDistance);
    num(1125, m.optimumDistance);
}

// Passing true unlocks and false locks. locked_ has to change before ApplyEnableRules, which reads
// it and corrects the dependents after the loop has switched their boxes.
void CTestConfigDlg::LockTestConfig(bool enable) {
    locked_ = !enable;
    for (int id : kLockable) control(id)->setEnabled(enable);
    ApplyEnableRules();
    if (!enable) {
        // The licence box is in neither list and is set here. When unlocked it follows box 1035,
        // except under fgAndDealerLogin, where it keeps the disabled state the constructor gave
        // it.
        control(1066)->setEnabled(false);
    } else if (!ctx_.fgAndDealerLogin) {
        control(1066)->setEnabled(box(1035)->isChecked());
    }
}

// Derives each state from the lock and the current ticks and keeps no memory of earlier calls, so
// it can be run again at any point. It must run after any change to either, as both Unlock and the
// click handlers do.
void CTestConfigDlg::ApplyEnableRules() {
    const bool open = !locked_;
    for (const auto& d : Dependencies()) {
        // A disabled box still reports its tick, so the lock has to be tested as well.
        const bool on = open && box(d.box)->isChecked();
        for (int id : d.controls) control(id)->setEnabled(on);
    }
    // Clearing 1099 disables box 1112 without unticking it; testing 1112 alone would leave the
    // corner fields open.
    const bool corners = open && box(1099)->isChecked() && box(1112)->isChecked();
    for (int id : kCorners) control(id)->setEnabled(corners);
    for (int id : kFirmwareFields) control(id)->setEnabled(box(1101)->isChecked());
    // The full name takes no typing. It comes from the template or from SelectFirmware, which
    // first puts a file of that name into the firmware folder.
    control(1238)->setEnabled(false);
}

void CTestConfigDlg::OnP2pClicked() {
    // With a factory account and a dealer logged in, the licence box is the login's to decide.
    if (ctx_.fgAndDealerLogin) return;
    control(1066)->setEnabled(!locked_ && box(1035)->isChecked());
}

void CTestConfigDlg::OnFirmwareNameChanged(const QString& text) {
    const FirmwareNameParts parts = SplitFirmwareName(text.toStdString());
    // A name that can't be split leaves the three fields as they are instead of blanking them.
    if (!parts.found) return;
    edit(1236)->setText(QString::fromStdString(parts.model));
    edit(1237)->setText(QString::fromStdString(parts.version));
    edit(1115)->setText(QString::fromStdString(parts.date));
}

void CTestConfigDlg::Unlock() {
    CCheckPassDlg check(ctx_.superPassword, this);
    if (runDialog(check) == QDialog::Accepted) LockTestConfig(true);
}

// The constant false lets Collect focus the field, show the message and leave in a single return
// statement.
bool CTestConfigDlg::Refuse(int id, const char* key, const char* text) {
    control(id)->setFocus();
    ShowPrompt(this, Tr(key, text), Prompt_(), PromptIcon::Warning);
    return false;
}

// Checks everything first and writes afterwards, so a false return leaves next untouched. The
// caller passes in a copy of config_; members the form doesn't cover, such as the template's name,
// keep their values from it.
bool CTestConfigDlg::Collect(TestConfigModel& next) {
    auto empty = [this](int id) { return edit(id)->text().isEmpty(); };
    auto value = [this](int id) { return Atoi(edit(id)->text()); };
    const bool step = box(1099)->isChecked();
    // The gun corners are measured within the step range, so their tick counts only while the step
    // box is ticked too.
    const bool gun = step && box(1112)->isChecked();
    if (step) {
        if (empty(1100)) return Refuse(1100, "TestInfo_MSG_45", "垂直步长不能为空");
        if (value(1100) < 1 || value(1100) > 6000) return Refuse(1100, "TestInfo_MSG_46", "垂直步长不在范围");
        if (empty(1102)) return Refuse(1102, "TestInfo_MSG_47", "水平步长不能为空");
        if (value(1102) < 1 || value(1102) > 6000) return Refuse(1102, "TestInfo_MSG_48", "水平步长不在范围");
    }
    if (gun) {
        // Already known to lie within 1-6000 from the checks above. It is the upper limit for both
        // X corners: with 3000 steps, 3000 passes and 3001 is refused.
        const int hor = value(1102);
        // The empty test matters for the corners because Atoi turns an empty text into 0, which is
        // a valid corner and would slip through the range check.
        if (empty(1107)) return Refuse(1107, "TestInfo_MSG_49", "左下角X不能为空");
        if (value(1107) < 0 || value(1107) > hor) return Refuse(1107, "TestInfo_MSG_50", "左下角X不在范围");
        if (empty(1110)) return Refuse(1110, "TestInfo_MSG_51", "左下角Y不在范围");
        if (value(1110) < 0) return Refuse(1110, "TestInfo_MSG_52", "左下角Y不在范围");
        if (empty(1109)) return Refuse(1109, "TestInfo_MSG_53", "右上角X不能为空!");
        if (value(1109) < 0 || value(1109) > hor) return Refuse(1109, "TestInfo_MSG_54", "右上角X不在范围!");
        if (empty(1111)) return Refuse(1111, "TestInfo_MSG_55", "右上角Y不能为空!");
        if (value(1111) < 0) return Refuse(1111, "TestInfo_MSG_56", "右上角Y不在范围!");
    }
    // Both signal limits are checked whatever the device type. An empty field reads as 0, passes,
    // and is stored as 0.
    if (value(1092) < 0 || value(1092) > 100) return Refuse(1092, "TestInfo_MSG_57", "wifi信号界限不在范围!");
    if (value(1096) < 0 || value(1096) > 100) return Refuse(1096, "TestInfo_MSG_58", "4G信号界限不在范围!");
    const bool distance = box(1108)->isChecked();
    // While the box is unticked the field may hold anything. When it is ticked, 999 is refused and
    // 1000 accepted.
    if (distance && (value(1125) < 1000 || value(1125) > 35000))
        return Refuse(1125, "TestInfo_MSG_59", "双目拼接最佳距离不在范围");

    auto on = [this](int id) { return box(id)->isChecked() ? 1 : 0; };
    auto text = [this](int id) { return edit(id)->text().toStdString(); };
    next.devType = list(1245)->currentIndex();
    next.enableLightMode = on(1084);
    next.ligtMode = list(1085)->currentIndex();
    next.ircutMode = list(1088)->currentIndex();
    next.enablePtzDirction = on(1089);
    next.ptzDirction = list(1090)->currentIndex();
    next.enablePtzStep = on(1099);
    // With the box off the steps are stored as 0. If it is ticked in a later session, the fields
    // start at 0, which is below the minimum of 1, so real values must be entered before the form
    // is accepted.
    next.ptzStepVerStep = step ? value(1100) : 0;
    next.ptzStepHorStep = step ? value(1102) : 0;
    next.enableGunStep = on(1112);
    next.gunLeftDown_x = gun ? value(1107) : 0;
    next.gunLeftDown_y = gun ? value(1110) : 0;
    next.gunRightTop_x = gun ? value(1109) : 0;
    next.gunRightTop_y = gun ? value(1111) : 0;
    // The list position moves up by one because 0 is taken by the unticked box; Fill subtracts it
    // again.
    next.enableVideoDirection = box(1114)->isChecked() ? list(1091)->currentIndex() + 1 : 0;
    next.enableCustomConfig = on(1149);
    next.enableP2p = on(1035);
    // Clearing 1035 disables the licence box but doesn't untick it, so a leftover tick has to be
    // overridden here.
    next.enableAutoLicense = box(1035)->isChecked() ? on(1066) : 0;
    next.testTfCard = on(1036);
    next.uploadServer = on(1037);
    next.wifi_ssid = text(1051);
    // An empty box over an unreadable password keeps the stored form (the model does that);
    // whatever the operator typed replaces it.
    next.wifi_pass = text(1039);
    next.wifi_signal_floor = value(1092);
    next.g4_signal_floor = value(1096);
    next.enableFirmwareVerCheck = on(1101);
    next.firmware_name = text(1238);
    next.firmware_model = text(1236);
    next.firmware_version = text(1237);
    next.firmware_data = text(1115);
    next.enableFiremwareTip = on(1103);
    next.enableAutoPrint = on(1105);
    next.enableOptimumDistance = on(1108);
    next.optimumDistance = distance ? value(1125) : 0;
    // Once a password has been typed, the flag no longer describes what the model holds. With an
    // empty box it stays set, which is how the model can tell an unreadable password from a
    // missing one.
    if (next.wifiPassUnreadable && !next.wifi_pass.empty()) next.wifiPassUnreadable = false;
    return true;
}

bool CTestConfigDlg::Apply() {
    // The edits go into a copy first: the station keeps using the old values unless the file
    // now holds the new ones.
    TestConfigModel next = config_;
    if (!Collect(next)) return false;

    // A layout the operator designed is never replaced by the default one.
    const std::string layout = LabelLayoutPath(config_.templateDir(), config_.name);
    // The default layout is made only if neither the file named in printFormwork nor the one at
    // the standard path exists.
    if ((config_.printFormwork.empty() || !FileExists(config_.printFormwork)) && !FileExists(layout)) {
        CreateDefaultLabelLayout(config_.templateDir(), config_.name, ctx_.appLink);
    }

    CreateDirectoryPath(next.templateDir());
    if (!next.SaveTo(next.path())) {
        // Reporting success here would lose the edits silently at the next start.
        ShowPrompt(this, Tr("SaveFailed", "保存失败"), Prompt_(), PromptIcon::Error);
        return false;
    }
    // Stands after the save so that the values in memory and in the file change together; after a
    // failed save the form stays open with the edits still in it.
    config_ = next;
    ShowPrompt(this, Tr("Success", "成功"), Prompt_());
    accept();
    return true;
}

void CTestConfigDlg::SelectFirmware() {
    const QString chosen = chooseFirmwareFile ? chooseFirmwareFile() : QString();
    if (chosen.isEmpty()) return;
    CreateDirectoryPath(ctx_.firmwareDir);
    const QFileInfo info(chosen);
    // The folder and the file name are joined without a separator, so firmwareDir has to end with
    // one.
    const std::string target = ctx_.firmwareDir + info.fileName().toStdString();
    std::string error;
    // Only kFailed stops the selection; with any other result the chosen name is taken over.
    if (CopyFileNoReplace(chosen.toStdString(), target, &error) == CopyResult::kFailed) {
        ShowPrompt(this, Tr("FirmwareCopyFailed", "固件复制失败") + "\n" + QString::fromStdString(error), Prompt_(),
                   PromptIcon::Error);
        return;
    }
    // Just the last suffix is dropped, so dots inside a version survive: "X_M1_V1.2_B_D7.bin"
    // becomes "X_M1_V1.2_B_D7". Setting the text triggers OnFirmwareNameChanged, which fills the
    // three fields below it. The model sees none of this until Apply.
    edit(1238)->setText(info.completeBaseName());
}

void CTestConfigDlg::OpenFirmwareFolder() {
    // Created first so that there is a folder to show even before any firmware has been selected.
    CreateDirectoryPath(ctx_.firmwareDir);
    if (openFolder) openFolder(QString::fromStdString(ctx_.firmwareDir));
}

void CTestConfigDlg::OpenLabelLayout() {
    const std::string path = LabelLayoutPath(config_.templateDir(), config_.name);
    if (!FileExists(path)) CreateDefaultLabelLayout(config_.templateDir(), config_.name, ctx_.appLink);
    // A trial load: the probe is thrown away, and the designer receives just the path. It keeps
    // the designer from opening on a layout file that doesn't load.
    TipsConfig probe;
    InitLabelLayout(probe);
    probe.width = 40;
    probe.height = 30;
    if (!LoadLabelLayout(probe, path)) {
        ShowPrompt(this, Tr("TestInfo_MSG_44", "打印模板导入失败，请检查模板文件是否正确"), Prompt_());
        return;
    }
    if (openLabelDesigner) openLabelDesigner(path);
}

void CTestConfigDlg::OpenCustomConfig() {
    if (openCustomConfig) openCustomConfig();
}

void CTestConfigDlg::OpenAutoTestItems() {
    CAutoTestConfigDlg dlg(config_, this);
    runDialog(dlg);
}

bool CTestConfigDlg::Export() {
    // What Apply would store, checked the same way; the template's own file is left alone.
    TestConfigModel next = config_;
    // Runs before the file chooser, so a field out of range is reported before the operator has
    // picked a name.
    if (!Collect(next)) return false;
    QString file = chooseTemplateFile ? chooseTemplateFile(true) : QString();
    if (file.isEmpty()) return false;
    // The comparison ignores case: "line2.XML" stays as it is, "line2" becomes "line2.xml" and
    // "line2.bak" becomes "line2.bak.xml".
    if (!file.endsWith(".xml", Qt::CaseInsensitive)) file += ".xml";
    std::string detail;
    if (!ExportTemplate(next, file.toStdString(), &detail)) {
        ShowPrompt(this, Tr("Failed", "失败") + "\n" + QString::fromStdString(detail), Prompt_(), PromptIcon::Error);
        return false;
    }
    ShowPrompt(this, Tr("Success", "成功"), Prompt_());
    return true;
}

bool CTestConfigDlg::Import() {
    const QString file = chooseTemplateFile ? chooseTemplateFile(false) : QString();
    if (file.isEmpty()) return false;
    const std::string source = file.toStdString();
    // The chosen path determines the name the template gets; the same name goes to ImportTemplate
    // and, on success, into imported_.
    const std::string name = TemplateSetFor(source).name;
    std::string detail;
    const int result = ImportTemplate(ctx_.templateDir, source, name, ctx_.appLink, &detail);
    if (result != kImportTemplateOk) {
        QString text = QString::fromStdString(ImportTemplateMessage(result));
        if (!detail.empty()) text += "\n" + QString::fromStdString(detail);
        ShowPrompt(this, text, Prompt_(), PromptIcon::Warning);
        return false;
    }
    // Records successful imports only, and a template imported twice appears twice. The form
    // itself isn't refilled and goes on showing the template it was opened for.
    imported_.push_back(name);
    ShowPrompt(this, Tr("Success", "成功"), Prompt_());
    return true;
}

}  // namespace velmora

#include "gui/custom_config_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QVBoxLayout>

#include <cstdlib>
#include <vector>

#include "gui/dialogs.h"
#include "app/file_util.h"

namespace velmora {

namespace {

QString Prompt_() { return Tr("Prompt", "提示"); }
int Atoi(const QLineEdit* e) { return std::atoi(e->text().toStdString().c_str()); }

using P = _CUSTOM_CONFIG_PARAM;

struct TextRow {
    int box, edit;
    CustomConfigTextItem P::*item;
};
const TextRow kTexts[] = {{1145, 1148, &P::model}, {1174, 1175, &P::gbName},
                          {1198, 1199, &P::title}, {1195, 1196, &P::password}};

struct IndexRow {
    int box, combo;
    int P::*field;
};
const IndexRow kIndexes[] = {
    {1161, 1162, &P::language}, {1189, 1190, &P::webLanguage}, {1146, 1147, &P::timePosition},
    {1149, 1150, &P::titlePosition}, {1193, 1194, &P::kcMode}, {1163, 1164, &P::lightOption},
    {1191, 1192, &P::tvSystem}, {1213, 1214, &P::alarmSound}, {1178, 1202, &P::ptz},
    {1180, 1203, &P::zoom}, {1181, 1204, &P::focusIris}, {1182, 1205, &P::track},
    {1183, 1206, &P::cruise}, {1185, 1207, &P::call}, {1200, 1201, &P::lightBoardType},
};

struct ValueRow {
    int box, edit;
    int P::*field;
};
const ValueRow kValues[] = {{1151, 1152, &P::audioOut}, {1153, 1154, &P::audioIn}, {1157, 1158, &P::lightOnSen},
                            {1159, 1160, &P::lightOffSen}, {1176, 1177, &P::brightness}};

struct StreamRow {
    int box, width, height, fake, codec;
    CustomConfigStream P::*stream;
};
const StreamRow kStreams[] = {{1169, 1179, 1188, 1209, 1156, &P::mainStream},
                              {1172, 1114, 1116, 1210, 1170, &P::subStream},
                              {1171, 1115, 1117, 1211, 1173, &P::thirdStream}};

constexpr int kHidden[] = {1189, 1190, 1193, 1194, 1183, 1206, 1185, 1207};
constexpr int kCoverDisabled = 2;

}  // namespace

CCustomConfigDlg::CCustomConfigDlg(_CUSTOM_CONFIG_PARAM& record, std::string template_dir,
                                   std::string template_name, QWidget* parent)
    : QDialog(parent), record_(record), dir_(std::move(template_dir)), name_(std::move(template_name)) {
    setWindowTitle(Tr("CustomConfig", "自定义配置"));
    chooseFile = [this](bool save) {
        const QString filter = "File(*.xml) (*.xml);;All Files(*.*) (*)";
        if (save) return QFileDialog::getSaveFileName(this, QString(), "custon_config_temp.xml", filter);
        return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    };
    auto add = [this](int id, QWidget* w) {
        w->setObjectName(QString::number(id));
        controls_[id] = w;
        return w;
    };
    auto check = [&](int id, const QString& t) { return static_cast<QCheckBox*>(add(id, new QCheckBox(t, this))); };
    auto combo = [&](int id, const QStringList& items) {
        auto* c = new QComboBox(this);
        c->addItems(items);
        return static_cast<QComboBox*>(add(id, c));
    };
    auto line = [&](int id) { return static_cast<QLineEdit*>(add(id, new QLineEdit(this))); };
    auto label = [this](const QString& t) { return new QLabel(t, this); };
    const QStringList onOff = {Tr("Disable", "禁用"), Tr("Enable", "启用")};
    const QStringList corners = {Tr("TopLeftCorner", "左上角"), Tr("LowerLeftCorner", "左下角"),
                                 Tr("TopRightCorner", "右上角"), Tr("BottomRightCorner", "右下角")};
    const QStringList languages = {"简体中文", "English"};

    auto* outer = new QVBoxLayout(this);
    auto* warn = label(Tr("TestInfo_MSG_62", "请谨慎选择，有些功能部分模组才支持(勾选：即是选择，开启：功能开启，关闭：关闭功能)"));
    warn->setObjectName("1212");
    warn->setStyleSheet("color: rgb(255, 0, 0);");
    warn->setWordWrap(true);
    outer->addWidget(warn);

    // Two columns: identity, light and streams; capture and the app's functions.
    const DialogColumns columns = AddColumns(outer);
    QVBoxLayout* column = columns.left;
    auto group = [&](const QString& title) {
        auto* g = new QGroupBox(title, this);
        auto* grid = new QGridLayout(g);
        column->addWidget(g);
        return grid;
    };
    // Identity and OSD.
    QGridLayout* g = group(QString());
    int r = 0;
    g->addWidget(check(1145, Tr("CustomModels", "自定义型号")), r, 0);
    g->addWidget(line(1148), r, 1);
    g->addWidget(label(Tr("TestInfo_MSG_61", "(只支持字母、数字、横线、下划线)")), r++, 2);
    g->addWidget(check(1161, Tr("Language", "语言")), r, 0);
    g->addWidget(combo(1162, languages), r, 1);
    g->addWidget(check(1189, "WEB" + Tr("Language", "语言")), r, 2);
    g->addWidget(combo(1190, languages), r++, 3);
    g->addWidget(check(1174, Tr("GBClientName", "国标平台名字")), r, 0);
    g->addWidget(line(1175), r++, 1);
    g->addWidget(check(1146, Tr("TimePosition", "时间位置")), r, 0);
    g->addWidget(combo(1147, corners), r, 1);
    g->addWidget(check(1149, Tr("TitlePosition", "标题位置")), r, 2);
    g->addWidget(combo(1150, corners), r++, 3);
    g->addWidget(check(1151, Tr("AudioOut", "音频输出")), r, 0);
    g->addWidget(line(1152), r, 1);
    g->addWidget(label("(0-100)"), r, 2);
    g->addWidget(check(1153, Tr("AudioIn", "音频输入")), r, 3);
    g->addWidget(line(1154), r, 4);
    g->addWidget(label("(0-100)"), r++, 5);
    g->addWidget(check(1198, Tr("TitleContent", "标题内容")), r, 0);
    g->addWidget(line(1199), r++, 1);
    // Light and system.
    g = group(QString());
    r = 0;
    g->addWidget(check(1157, Tr("LightingSensitivity", "开灯灵敏度")), r, 0);
    g->addWidget(line(1158), r, 1);
    g->addWidget(label("(0-17)"), r, 2);
    g->addWidget(check(1159, Tr("LightOffSensitivity", "关灯灵敏度")), r, 3);
    g->addWidget(line(1160), r, 4);
    g->addWidget(label("(0-100)"), r++, 5);
    g->addWidget(check(1176, Tr("LedBrightness", "灯光灯亮度")), r, 0);
    g->addWidget(line(1177), r, 1);
    g->addWidget(label("(0-10)"), r, 2);
    g->addWidget(check(1193, "KC" + Tr("Model", "型号")), r, 3);
    g->addWidget(combo(1194, onOff), r++, 4);
    g->addWidget(check(1163, Tr("FillLightImageOptions", "补光图像选项")), r, 0);
    g->addWidget(combo(1164, {Tr("PureInfrared", "纯红外"), Tr("PureLed", "纯白光"), Tr("DoubleLight", "双光"),
                              Tr("NoLight", "无灯光")}), r, 1);
    g->addWidget(check(1191, Tr("TVStandard", "TV制式")), r, 3);
    g->addWidget(combo(1192, {"60Hz", "50Hz"}), r++, 4);
    g->addWidget(check(1195, Tr("DefaultPassword", "默认密码")), r, 0);
    g->addWidget(line(1196), r, 1);
    edit(1196)->setEchoMode(QLineEdit::Password);
    g->addWidget(check(1213, Tr("AlarmSound", "报警声音")), r, 3);
    g->addWidget(combo(1214, onOff), r++, 4);
    // Streams.
    g = group(QString());
    g->addWidget(label(Tr("DefaultResolution", "默认分辨率") + "\n(1920X1080," + Tr("NotFill", "可不填") + ")"), 0, 1);
    g->addWidget(label(Tr("FakeResolution", "假分辨率") + "MP"), 0, 4);
    g->addWidget(label(Tr("EncodingFormat", "编码格式")), 0, 5);
    r = 1;
    const QStringList fakes = {Tr("NotSet", "不设置"), "3MP", "4MP", "5MP", "6MP", "8MP"};
    const QStringList codecs = {"H265+", "H265", "H264", "MJPEG"};
    const char* streamKeys[][2] = {{"MainStream", "主码流"}, {"SubStream", "子码流"}, {"ThirdStream", "第三码流"}};
    for (int i = 0; i < 3; ++i) {
        const StreamRow& s = kStreams[i];
        g->addWidget(check(s.box, Tr(streamKeys[i][0], streamKeys[i][1])), r, 0);
        g->addWidget(line(s.width), r, 1);
        g->addWidget(label("X"), r, 2);
        g->addWidget(line(s.height), r, 3);
        g->addWidget(combo(s.fake, fakes), r, 4);
        g->addWidget(combo(s.codec, codecs), r++, 5);
    }
    // Video capture.
    column = columns.right;
    g = group(QString());
    g->addWidget(check(1165, Tr("VideoCaptureParams", "视频采集参数")), 0, 0);
    const int sliderIds[] = {1155, 1166, 1167, 1168};
    const char* sliderKeys[][2] = {{"Brightness", "亮度"}, {"Saturation", "饱和度"}, {"Sharpness", "锐度"},
                                   {"Contrast", "对比度"}};
    for (int i = 0; i < 4; ++i) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setRange(0, 255);
        add(sliderIds[i], s);
        sliders_[i] = s;
        g->addWidget(label(Tr(sliderKeys[i][0], sliderKeys[i][1]) + "(0-255)"), i + 1, 0);
        g->addWidget(s, i + 1, 1);
    }
    // App functions.
    g = group(Tr("APPFunOptional", "APP功能可选"));
    r = 0;
    const std::pair<int, std::pair<const char*, const char*>> apps[] = {
        {1178, {"Ptz", "云台"}}, {1180, {"Zoom", "缩放"}}, {1181, {"FocusAndIris", "聚焦+光圈"}},
        {1182, {"Trace", "跟踪"}}, {1183, {"Cruise", "巡航"}}, {1185, {"Calling", "一键呼叫"}}};
    const int appCombos[] = {1202, 1203, 1204, 1205, 1206, 1207};
    for (int i = 0; i < 6; ++i) {
        g->addWidget(check(apps[i].first, Tr(apps[i].second.first, apps[i].second.second)), r, (i % 2) * 2);
        g->addWidget(combo(appCombos[i], onOff), r, (i % 2) * 2 + 1);
        if (i % 2) ++r;
    }
    g->addWidget(check(1186, Tr("EnergyMode", "节能模式")), r, 0);
    g->addWidget(combo(1208, onOff), r, 1);
    g->addWidget(label(Tr("Scale", "比例") + "(0-10)"), r, 2);
    g->addWidget(line(1197), r++, 3);
    g->addWidget(check(1184, Tr("Masking", "一键遮挡")), r, 0);
    g->addWidget(combo(1187, {Tr("Top", "往上"), Tr("Down", "往下"), Tr("Disable", "禁用")}), r, 1);
    g->addWidget(check(1200, Tr("LightBoardType", "灯板类型")), r, 2);
    g->addWidget(combo(1201, {Tr("PureInfrared", "纯红外灯板"), Tr("PureLed", "纯白光灯板"),
                              Tr("IntelligentDualLight", "智能双光灯板")}), r++, 3);
    EndColumns(columns);

    auto* buttons = new QHBoxLayout;
    auto button = [&](int id, const QString& t) {
        auto* b = new QPushButton(t, this);
        b->setObjectName(QString("button%1").arg(id));
        buttons->addWidget(b);
        return b;
    };
    connect(button(3, Tr("Import", "导入")), &QPushButton::clicked, this, [this] { Import(); });
    connect(button(4, Tr("Export", "导出")), &QPushButton::clicked, this, [this] { Export(); });
    buttons->addStretch();
    QPushButton* ok = button(1, Tr("OK", "确定"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(button(2, Tr("Cancel", "取消")), &QPushButton::clicked, this, &QDialog::reject);
    outer->addLayout(buttons);

    for (int id : kHidden) control(id)->setVisible(false);
    std::vector<int> boxes;
    for (const auto& t : kTexts) boxes.push_back(t.box);
    for (const auto& t : kIndexes) boxes.push_back(t.box);
    for (const auto& t : kValues) boxes.push_back(t.box);
    for (const auto& t : kStreams) boxes.push_back(t.box);
    for (int id : {1165, 1184, 1186}) boxes.push_back(id);
    for (int id : boxes) connect(box(id), &QCheckBox::clicked, this, [this, id] { FollowBox(id); });
    connect(list(1208), &QComboBox::currentIndexChanged, this,
            [this](int i) { control(1197)->setEnabled(box(1186)->isChecked() && i != 0); });

    Fill(record_);
}

QWidget* CCustomConfigDlg::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}
QCheckBox* CCustomConfigDlg::box(int id) const { return static_cast<QCheckBox*>(control(id)); }
QComboBox* CCustomConfigDlg::list(int id) const { return static_cast<QComboBox*>(control(id)); }
QLineEdit* CCustomConfigDlg::edit(int id) const { return static_cast<QLineEdit*>(control(id)); }

void CCustomConfigDlg::FollowBox(int id) {
    const bool on = box(id)->isChecked();
    for (const auto& t : kTexts)
        if (t.box == id) control(t.edit)->setEnabled(on);
    for (const auto& t : kIndexes)
        if (t.box == id) control(t.combo)->setEnabled(on);
    for (const auto& t : kValues)
        if (t.box == id) control(t.edit)->setEnabled(on);
    for (const auto& s : kStreams)
        if (s.box == id)
            for (int c : {s.width, s.height, s.fake, s.codec}) control(c)->setEnabled(on);
    if (id == 1165)
        for (QSlider* s : sliders_) s->setEnabled(on);
    if (id == 1184) control(1187)->setEnabled(on);
    if (id == 1186) {
        control(1208)->setEnabled(on);
        control(1197)->setEnabled(on);
    }
}

void CCustomConfigDlg::Fill(const _CUSTOM_CONFIG_PARAM& c) {
    for (const auto& t : kTexts) {
        const CustomConfigTextItem& item = c.*(t.item);
        box(t.box)->setChecked(item.enable != 0);
        edit(t.edit)->setEnabled(item.enable != 0);
        if (item.enable) edit(t.edit)->setText(QString::fromStdString(item.text));
    }
    for (const auto& t : kIndexes) {
        const int v = c.*(t.field);
        box(t.box)->setChecked(v >= 0);
        list(t.combo)->setEnabled(v >= 0);
        list(t.combo)->setCurrentIndex(v >= 0 && v < list(t.combo)->count() ? v : 0);
    }
    for (const auto& t : kValues) {
        const int v = c.*(t.field);
        box(t.box)->setChecked(v >= 0);
        edit(t.edit)->setEnabled(v >= 0);
        edit(t.edit)->setText(v >= 0 ? QString::number(v) : QString());
    }
    if (c.brightness < 0) edit(1177)->setText("5");
    for (const auto& s : kStreams) {
        const CustomConfigStream& st = c.*(s.stream);
        const bool on = st.enable != 0;
        box(s.box)->setChecked(on);
        for (int id : {s.width, s.height, s.fake, s.codec}) control(id)->setEnabled(on);
        if (on) {
            edit(s.width)->setText(QString::fromStdString(st.width));
            edit(s.height)->setText(QString::fromStdString(st.height));
        }
        list(s.fake)->setCurrentIndex(st.fake >= 0 && st.fake < list(s.fake)->count() ? st.fake : 0);
        list(s.codec)->setCurrentIndex(st.codec >= 0 && st.codec < list(s.codec)->count() ? st.codec : 0);
    }
    const bool capture = c.capture.enable != 0;
    box(1165)->setChecked(capture);
    const int values[] = {c.capture.brightness, c.capture.saturation, c.capture.sharpness, c.capture.contrast};
    for (int i = 0; i < 4; ++i) {
        sliders_[i]->setValue(capture ? values[i] : 128);
        sliders_[i]->setEnabled(capture);
    }
    box(1184)->setChecked(c.cover >= 0);
    list(1187)->setEnabled(c.cover >= 0);
    list(1187)->setCurrentIndex(c.cover == 1 && (c.coverDirection == 0 || c.coverDirection == 1) ? c.coverDirection
                                                                                                 : kCoverDisabled);
    box(1186)->setChecked(c.lowPower >= 0);
    list(1208)->setEnabled(c.lowPower >= 0);
    list(1208)->setCurrentIndex(c.lowPower == 1 ? 1 : 0);
    edit(1197)->setText(QString::number(c.ecoValue));
    edit(1197)->setEnabled(c.lowPower == 1);
}

_CUSTOM_CONFIG_PARAM CCustomConfigDlg::Collect(const _CUSTOM_CONFIG_PARAM& base) const {
    _CUSTOM_CONFIG_PARAM c = base;
    for (const auto& t : kTexts) {
        CustomConfigTextItem& item = c.*(t.item);
        item.enable = box(t.box)->isChecked() ? 1 : 0;
        if (item.enable) {
            // The station file keeps 255 bytes of GBK text; the writer applies the same cut.
            item.text = edit(t.edit)->text().toStdString();
        }
    }
    for (const auto& t : kIndexes) c.*(t.field) = box(t.box)->isChecked() ? list(t.combo)->currentIndex() : -1;
    for (const auto& t : kValues) c.*(t.field) = box(t.box)->isChecked() ? Atoi(edit(t.edit)) : -1;
    for (const auto& s : kStreams) {
        CustomConfigStream& st = c.*(s.stream);
        st.enable = box(s.box)->isChecked() ? 1 : 0;
        if (st.enable) {
            st.width = edit(s.width)->text().toStdString();
            st.height = edit(s.height)->text().toStdString();
            st.fake = list(s.fake)->currentIndex();
            st.codec = list(s.codec)->currentIndex();
        }
    }
    c.capture.enable = box(1165)->isChecked() ? 1 : 0;
    if (c.capture.enable) {
        c.capture.brightness = sliders_[0]->value();
        c.capture.saturation = sliders_[1]->value();
        c.capture.sharpness = sliders_[2]->value();
        c.capture.contrast = sliders_[3]->value();
    }
    if (!box(1184)->isChecked()) {
        c.cover = -1;
    } else if (list(1187)->currentIndex() == kCoverDisabled) {
        c.cover = 0;
    } else {
        c.cover = 1;
        c.coverDirection = list(1187)->currentIndex();
    }
    if (!box(1186)->isChecked()) {
        c.lowPower = -1;
    } else {
        c.lowPower = list(1208)->currentIndex();
        if (c.lowPower == 1) c.ecoValue = Atoi(edit(1197));
    }
    return c;
}

bool CCustomConfigDlg::Refuse(int id, const char* key, const char* text) {
    control(id)->setFocus();
    ShowPrompt(this, Tr(key, text), Prompt_(), PromptIcon::Error);
    return false;
}

void CCustomConfigDlg::accept() {
    auto out = [this](int boxId, int editId, int lo, int hi) {
        const int v = Atoi(edit(editId));
        return box(boxId)->isChecked() && (v < lo || v > hi);
    };
    if (box(1145)->isChecked()) {
        const QString model = edit(1148)->text();
        if (model.isEmpty()) {
            Refuse(1148, "TestInfo_MSG_63", "型号不能为空");
            return;
        }
        static const QRegularExpression allowed("^[0-9a-zA-Z_-]{1,64}$");
        if (!allowed.match(model).hasMatch()) {
            Refuse(1148, "TestInfo_MSG_64", "型号只能为字母、数字、下划线、横杠");
            return;
        }
    }
    if (out(1151, 1152, 0, 100)) return void(Refuse(1152, "TestInfo_MSG_65", "音量超出范围"));
    if (out(1153, 1154, 0, 100)) return void(Refuse(1154, "TestInfo_MSG_65", "音量超出范围"));
    if (out(1157, 1158, 0, 17)) return void(Refuse(1158, "TestInfo_MSG_66", "灵敏度超出范围"));
    if (out(1159, 1160, 0, 100)) return void(Refuse(1160, "TestInfo_MSG_66", "灵敏度超出范围"));
    if (out(1176, 1177, 0, 10)) return void(Refuse(1177, "TestInfo_MSG_67", "亮度超出范围"));
    if (out(1186, 1197, 0, 10)) return void(Refuse(1197, "TestInfo_MSG_68", "节能模式比例超出范围"));

    const _CUSTOM_CONFIG_PARAM next = Collect(record_);
    // The record changes only once the template's file holds it: a failed write must not
    // leave the station testing with values that are gone at the next start.
    CreateDirectoryPath(dir_);
    if (!WriteCustomConfigFile(next, CustomConfigPath(dir_, name_))) {
        ShowPrompt(this, Tr("SaveFailed", "保存失败"), Prompt_(), PromptIcon::Error);
        return;
    }
    record_ = next;
    QDialog::accept();
}

bool CCustomConfigDlg::Export() {
    const QString file = chooseFile ? chooseFile(true) : QString();
    if (file.isEmpty()) return false;
    if (!WriteCustomConfigFile(Collect(_CUSTOM_CONFIG_PARAM{}), file.toStdString())) {
        ShowPrompt(this, Tr("Failed", "失败"), Prompt_(), PromptIcon::Error);
        return false;
    }
    ShowPrompt(this, Tr("Success", "成功"), Prompt_());
    return true;
}

bool CCustomConfigDlg::Import() {
    const QString file = chooseFile ? chooseFile(false) : QString();
    if (file.isEmpty()) return false;
    _CUSTOM_CONFIG_PARAM imported{};
    if (!ReadCustomConfigFile(imported, file.toStdString())) {
        ShowPrompt(this, Tr("Failed", "失败"), Prompt_());
        return false;
    }
    Fill(imported);
    return true;
}

}  // namespace velmora

#include "gui/tips_config_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <tinyxml2.h>

#include "label/symbols/code128.h"
#include "gui/dialogs.h"
#include "app/file_util.h"
#include "label/print/label_renderer.h"
#include "app/text_codec.h"

namespace velmora {

namespace {

QString Prompt_() { return Tr("Prompt", "提示"); }
QString F1(double v) { return QString::asprintf("%.1f", v); }
double Atof(const QLineEdit* e) { return std::atof(e->text().toStdString().c_str()); }
int Atoi(const QLineEdit* e) { return std::atoi(e->text().toStdString().c_str()); }

// The text a component shows on the canvas: fixed texts carry the sample value and, with their
// header flag, the caption the printer puts before it.
std::string CanvasText(const TipsConfig& layout, int index, const LabelDeviceValues& values) {
    const _TIP_LABEL_PARAM& c = layout.components[std::size_t(index)];
    const bool en = layout.en == 1;
    std::string caption, value = c.value;
    switch (index) {
        case kLabelIndexSerial: caption = en ? "SN:" : "序列号:"; value = values.serial; break;
        case kLabelIndexDate: caption = en ? "Date:" : "日期:"; value = LabelDateToday(); break;
        case kLabelIndexSim: caption = en ? "ICCID:" : "流量卡号:"; value = values.sim; break;
        case kLabelIndexMac: caption = "MAC:"; value = values.mac; break;
        default: break;
    }
    return c.flag == 1 && index >= kLabelIndexSerial && index <= kLabelIndexMac ? caption + value : value;
}

// An import must be a label layout: the loader itself takes any root element, so another kind
// of XML file would silently become an empty design. Files beyond a few megabytes are no layout.
bool IsLabelLayoutFile(const std::string& path) {
    const std::optional<std::string> bytes = ReadFileBytes(path, 4u << 20);
    if (!bytes) return false;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(bytes->data(), bytes->size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = doc.RootElement();
    return root && std::string_view(root->Name()) == "TipsConfig";
}

}  // namespace

LabelDeviceValues LabelSampleValues() {
    LabelDeviceValues v;
    v.cloudId = std::string(kLabelSampleCloudId);
    v.serial = std::string(kLabelSampleSerial);
    v.sim = std::string(kLabelSampleSim);
    v.mac = std::string(kLabelSampleMac);
    return v;
}

void MeasureLabelText(const std::string& text, double font_mm, double* width_mm, double* height_mm) {
    InstallLabelFonts();
    QFont font(QStringLiteral("黑体"));
    font.setPixelSize(std::max(1, int(font_mm * kTipsScale)));
    font.setWeight(QFont::Weight(std::clamp(int(400 + 50 * (font_mm - 1)), 100, 900)));
    const QFontMetrics fm(font);
    *width_mm = fm.horizontalAdvance(QString::fromStdString(text)) / kTipsScale;
    *height_mm = fm.height() / kTipsScale;
}

// ------------------------------------------------------------------ component windows

CPrintLabel::CPrintLabel(int index, QWidget* canvas) : QWidget(canvas), index_(index) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::SizeAllCursor);
}

void CPrintLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    pressGlobal_ = e->globalPosition().toPoint();
    startPos_ = pos();
}

void CPrintLabel::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    const QPoint delta = e->globalPosition().toPoint() - pressGlobal_;
    QWidget* canvas = parentWidget();
    // The window stays inside the canvas.
    const int x = std::clamp(startPos_.x() + delta.x(), 0, std::max(0, canvas->width() - width()));
    const int y = std::clamp(startPos_.y() + delta.y(), 0, std::max(0, canvas->height() - height()));
    move(x, y);
}

void CPrintLabel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    emit dragEnded(index_);
}

void CPrintLabel::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit doubleClicked(index_);
}

void CPrintLabel::contextMenuEvent(QContextMenuEvent* e) { emit contextMenuAsked(index_, e->globalPos()); }

void CPrintLabel::paintEvent(QPaintEvent*) {
    // The canvas paints the label; the window only marks where the component can be grabbed.
    QPainter p(this);
    p.setPen(QPen(QColor(0, 120, 215, 90), 1, Qt::DotLine));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ------------------------------------------------------------------ canvas

CTips::CTips(QWidget* parent) : QWidget(parent) {
    runDialog = [](QDialog& d) { return d.exec(); };
    InitLabelLayout(layout_);
    InstallLabelFonts();
}

void CTips::SetLayout(const TipsConfig& layout) {
    layout_ = layout;
    MakeWindows();
    Refresh();
}

void CTips::MakeWindows() {
    for (CPrintLabel* w : windows_) delete w;
    windows_.clear();
    for (std::size_t i = 0; i < layout_.components.size(); ++i) {
        auto* w = new CPrintLabel(int(i), this);
        w->setObjectName(QString("component%1").arg(i));
        connect(w, &CPrintLabel::dragEnded, this, [this](int index) { OnDragEnded(index); });
        connect(w, &CPrintLabel::doubleClicked, this, [this](int index) { EditComponent(index); });
        connect(w, &CPrintLabel::contextMenuAsked, this, [this](int index, QPoint at) {
            if (!CanDelete(index)) return;  // fixed components have no menu
            QMenu menu(this);
            QAction* del = menu.addAction(Tr("Delete", "删除"));
            if (menu.exec(at) == del) DeleteComponent(index);
        });
        windows_.push_back(w);
    }
}

CPrintLabel* CTips::window(int index) const {
    return index >= 0 && index < int(windows_.size()) ? windows_[std::size_t(index)] : nullptr;
}

void CTips::Refresh() {
    setFixedSize(int(layout_.width * kTipsScale), int(layout_.height * kTipsScale));
    const LabelDeviceValues samples = LabelSampleValues();
    for (std::size_t i = 0; i < layout_.components.size() && i < windows_.size(); ++i) {
        const _TIP_LABEL_PARAM& c = layout_.components[i];
        CPrintLabel* w = windows_[i];
        if (c.bShow == 0) {
            w->hide();
            continue;
        }
        double width = c.width, height = c.height;
        if (c.type == kLabelText && (width <= 0 || height <= 0)) {
            MeasureLabelText(CanvasText(layout_, int(i), samples), c.font, &width, &height);
        }
        w->setGeometry(int(c.x * kTipsScale), int(c.y * kTipsScale), std::max(1, int(width * kTipsScale)),
                       std::max(1, int(height * kTipsScale)));
        w->show();
        w->raise();
    }
    update();
}

void CTips::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The printer's own drawing at 10 pixels per millimetre, with the sample values.
    const LabelDeviceValues samples = LabelSampleValues();
    LabelPainter painter(layout_, samples);
    PrepareLabel(painter, layout_, samples, appLink_);
    const float mm_per_px = float(1.0 / kTipsScale);
    painter.DrawLabel(p, LabelRectOnPage(layout_, 0, mm_per_px, mm_per_px), mm_per_px, mm_per_px);
}

void CTips::OnDragEnded(int index) {
    CPrintLabel* w = window(index);
    if (!w) return;
    _TIP_LABEL_PARAM& c = layout_.components[std::size_t(index)];
    c.x = w->x() / kTipsScale;
    c.y = w->y() / kTipsScale;
    update();
}

void CTips::DefaultSize(_TIP_LABEL_PARAM& c, double lineOrQr) const {
    if (c.width > 0 && c.height > 0) return;
    switch (c.type) {
        case kLabelText: MeasureLabelText(c.value, c.font, &c.width, &c.height); break;
        case kLabelLine:
        case kLabelQrCode: c.width = c.height = lineOrQr; break;
        case kLabelBarcode: c.width = 30; c.height = 10; break;
        default: break;
    }
}

void CTips::EditComponent(int index) {
    if (index < 0 || index >= int(layout_.components.size())) return;
    CCustomLabelDlg dlg(index, layout_.components[std::size_t(index)], layout_.width, layout_.height, this);
    if (runDialog(dlg) != QDialog::Accepted) return;
    _TIP_LABEL_PARAM c = dlg.component();
    DefaultSize(c, 15);
    layout_.components[std::size_t(index)] = c;
    Refresh();
}

bool CTips::CanDelete(int index) const {
    return index >= kLabelFixedCount && index < int(layout_.components.size());
}

bool CTips::DeleteComponent(int index) {
    if (!CanDelete(index)) return false;
    layout_.components.erase(layout_.components.begin() + index);
    MakeWindows();
    Refresh();
    return true;
}

void CTips::AddComponent(const _TIP_LABEL_PARAM& component) {
    _TIP_LABEL_PARAM c = component;
    c.isCuston = 1;
    DefaultSize(c, 20);
    AddLabelComponent(layout_, c.type, c.bShow, c.x, c.y, c.width, c.height, c.font, c.value, c.flag, 1);
    MakeWindows();
    Refresh();
}

// ------------------------------------------------------------------ component dialog

CCustomLabelDlg::CCustomLabelDlg(int index, const _TIP_LABEL_PARAM& component, double label_width,
                                 double label_height, QWidget* parent)
    : QDialog(parent), index_(index), c_(component), labelWidth_(label_width), labelHeight_(label_height) {
    setWindowTitle(index < 0 ? Tr("CustomAdd", "自定义添加") : Tr("CustomEdit", "自定义编辑"));
    auto* form = new QGridLayout;
    auto* header = new QLabel(Tr("TestInfo_MSG_79", "除特殊声明外，尺寸单位均为毫米，最小尺寸不得小于0.2mm"), this);
    header->setObjectName("1190");
    header->setWordWrap(true);
    const bool fixed = index >= 0 && index < kLabelFixedCount;
    const bool mainQr = index == kLabelIndexQr;
    const int t = c_.type;
    int row = 0;
    auto addRow = [&](int id, const QString& label, bool shown) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        fields_[id] = e;
        if (!shown) {
            e->hide();
            return e;
        }
        form->addWidget(new QLabel(label, this), row, 0);
        form->addWidget(e, row++, 1);
        return e;
    };
    const bool hasText = t == kLabelText || t == kLabelImage || t == kLabelBarcode || (t == kLabelQrCode && !mainQr);
    QLineEdit* text = addRow(1132, t == kLabelImage ? Tr("Path", "路径") : Tr("Text", "文本"), hasText);
    text->setEnabled(!fixed && t != kLabelImage);
    if (t == kLabelImage && hasText) {
        auto* browse = new QPushButton("...", this);
        browse->setObjectName("1144");
        form->addWidget(browse, row - 1, 2);
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString f = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                           "File(*.png) (*.png);;All Files(*.*) (*);;File(*.jpg) (*.jpg)");
            if (!f.isEmpty()) field(1132)->setText(f);
        });
    }
    QLineEdit* font = addRow(1133, Tr("Font", "字体") + " (1-5)", t == kLabelText);
    const bool sized = t == kLabelImage || t == kLabelLine || t == kLabelBarcode || t == kLabelQrCode;
    QLineEdit* width = addRow(1142, Tr("Width", "宽度"), sized);
    QLineEdit* height = addRow(1143, Tr("Height", "高度"), sized);
    width->setEnabled(!mainQr);
    height->setEnabled(!mainQr);
    QLineEdit* x = addRow(1134, Tr("Pos_X", "坐标X") + Tr("BasemapWidth", "(底图宽度)") + F1(label_width), true);
    QLineEdit* y = addRow(1135, Tr("Pos_Y", "坐标Y") + Tr("BasemapHeight", "(底图高度)") + F1(label_height), true);
    if (index < 0) {
        font->setText("2");
        width->setText(t == kLabelQrCode ? "5.0" : "1.0");
        height->setText(t == kLabelQrCode ? "5.0" : "1.0");
        x->setText("3.0");
        y->setText("5.0");
    } else {
        text->setText(QString::fromStdString(c_.value));
        font->setText(QString::asprintf("%0.1f", c_.font));
        width->setText(QString::asprintf("%0.1f", c_.width));
        height->setText(QString::asprintf("%0.1f", c_.height));
        x->setText(QString::asprintf("%0.1f", c_.x));
        y->setText(QString::asprintf("%0.1f", c_.y));
    }
    if (t == kLabelQrCode) connect(width, &QLineEdit::textEdited, height, &QLineEdit::setText);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(Tr("OK", "确定"), this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton(Tr("Cancel", "取消"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(header);
    v->addLayout(form);
    v->addLayout(buttons);
}

QLineEdit* CCustomLabelDlg::field(int id) const {
    auto it = fields_.find(id);
    return it == fields_.end() ? nullptr : it->second;
}

bool CCustomLabelDlg::Refuse(const char* key, const char* text) {
    ShowPrompt(this, Tr(key, text), Prompt_(), PromptIcon::Warning);
    return false;
}

void CCustomLabelDlg::accept() {
    const int t = c_.type;
    const bool mainQr = index_ == kLabelIndexQr;
    const QString text = field(1132)->text();
    const bool needsText = t == kLabelText || t == kLabelImage || t == kLabelBarcode || (t == kLabelQrCode && !mainQr);
    if (needsText && text.isEmpty()) {
        if (t == kLabelImage) {
            Refuse("TestInfo_MSG_70", "路径不能为空");
        } else {
            Refuse("TestInfo_MSG_69", "文本不能为空");
        }
        return;
    }
    if (t == kLabelBarcode) {
        Code128Bars bars;
        if (!bars.Encode(Utf8ToAnsi(text.toStdString()).c_str())) {
            Refuse("TestInfo_MSG_71", "文本不能生成条形码，(只能为数字和字母)");
            return;
        }
    }
    if (t == kLabelText) {
        if (field(1133)->text().isEmpty()) {
            Refuse("TestInfo_MSG_72", "字体大小不能为空");
            return;
        }
        const double font = Atof(field(1133));
        if (font < 1 || font > 5) {
            Refuse("TestInfo_MSG_73", "字体大小必须在(1-5)");
            return;
        }
    }
    const bool sized = t == kLabelImage || t == kLabelLine || t == kLabelBarcode || t == kLabelQrCode;
    if (sized && field(1142)->text().isEmpty()) {
        Refuse("TestInfo_MSG_74", "宽度不能为空");
        return;
    }
    if ((t == kLabelImage || t == kLabelLine || t == kLabelBarcode) && field(1143)->text().isEmpty()) {
        Refuse("TestInfo_MSG_75", "高度不能为空");
        return;
    }
    if (field(1134)->text().isEmpty()) {
        Refuse("TestInfo_MSG_76", "坐标轴X 不能为空");
        return;
    }
    if (field(1135)->text().isEmpty()) {
        Refuse("TestInfo_MSG_77", "坐标轴Y 不能为空");
        return;
    }
    const double x = Atof(field(1134)), y = Atof(field(1135));
    double width = Atof(field(1142)), height = Atof(field(1143));
    if (t == kLabelQrCode) height = width;
    double extentW = width, extentH = height;
    const double font = t == kLabelText ? Atof(field(1133)) : c_.font;
    if (t == kLabelText) MeasureLabelText(text.toStdString(), font, &extentW, &extentH);
    if (x + extentW > labelWidth_ || y + extentH > labelHeight_) {
        Refuse("TestInfo_MSG_78", "组件超出标签范围，请修改坐标");
        return;
    }
    // The value field holds 255 GBK bytes at most; AddLabelComponent applies the same cut.
    TipsConfig cut;
    AddLabelComponent(cut, t, 1, 0, 0, 0, 0, 0, text.toStdString(), 0, 0);
    if (needsText) c_.value = cut.components.front().value;
    c_.font = font;
    if (t != kLabelText) {
        c_.width = width;
        c_.height = height;
    }
    c_.x = x;
    c_.y = y;
    QDialog::accept();
}

// ------------------------------------------------------------------ label configuration

CTipsConfigDlg::CTipsConfigDlg(std::string path, std::string app_name, std::string app_link, std::string label_dir,
                               QWidget* parent)
    : QDialog(parent), path_(std::move(path)), appName_(std::move(app_name)), appLink_(std::move(app_link)),
      labelDir_(std::move(label_dir)) {
    setWindowTitle(Tr("LabelSetup", "标签配置"));
    chooseFile = [this](bool save) {
        const QString filter = "File(*.xml) (*.xml);;All Files(*.*) (*)";
        if (save)
            return QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(labelDir_) + "PrintForm.xml", filter);
        return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    };
    auto add = [this](int id, QWidget* w) {
        w->setObjectName(QString::number(id));
        controls_[id] = w;
        return w;
    };
    auto line = [&](int id) { return static_cast<QLineEdit*>(add(id, new QLineEdit(this))); };
    auto check = [&](int id, const QString& t) { return static_cast<QCheckBox*>(add(id, new QCheckBox(t, this))); };
    auto button = [&](int id, const QString& t) { return static_cast<QPushButton*>(add(id, new QPushButton(t, this))); };
    auto label = [this](const QString& t) { return new QLabel(t, this); };

    auto* left = new QVBoxLayout;
    auto* hint = static_cast<QLabel*>(add(1140, label(Tr("TestInfo_MSG_86",
        "提示:标签内所有组件都可以左键拖动，双击进行编辑，自定义组件可以右键删除。"))));
    hint->setStyleSheet("color: red; background: transparent;");
    left->addWidget(hint);
    canvas_ = new CTips(this);
    canvas_->setObjectName("canvas");
    canvas_->SetAppLink(appLink_);
    canvas_->setAutoFillBackground(true);
    left->addWidget(canvas_, 0, Qt::AlignLeft | Qt::AlignTop);
    warnings_ = label(QString());
    warnings_->setObjectName("warnings");
    warnings_->setStyleSheet("color: red; background: transparent;");
    warnings_->setWordWrap(true);
    left->addWidget(warnings_);
    left->addStretch();

    auto* setup = new QGroupBox(Tr("LabelSetup", "标签配置"), this);
    auto* g = new QGridLayout(setup);
    int r = 0;
    g->addWidget(label(Tr("TestInfo_MSG_87", "如果没有特别指出，所有长度单位为毫米(mm)")), r++, 0, 1, 4);
    g->addWidget(label(Tr("LabelSize", "标签大小") + " " + Tr("Width", "宽")), r, 0);
    g->addWidget(line(1043), r, 1);
    g->addWidget(label("(1-90)"), r, 2);
    g->addWidget(label(Tr("Height", "高")), r, 3);
    g->addWidget(line(1044), r, 4);
    g->addWidget(label("(1-40)"), r++, 5);
    g->addWidget(label(Tr("LabelInterval", "标签间隔(纵向)")), r, 0);
    g->addWidget(line(1045), r++, 1);
    g->addWidget(label(Tr("Columns", "列数")), r, 0);
    g->addWidget(line(1051), r, 1);
    g->addWidget(label("(1-2)"), r, 2);
    g->addWidget(label(Tr("Rows", "行数")), r, 3);
    g->addWidget(line(1053), r++, 4);

    auto* qr = new QGroupBox(Tr("QRCoreSetup", "二维码配置"), this);
    auto* q = new QGridLayout(qr);
    q->addWidget(check(1127, Tr("Width", "宽")), 0, 0);
    q->addWidget(line(1046), 0, 1);
    q->addWidget(label("(1-30)"), 0, 2);
    q->addWidget(check(1126, Tr("TestInfo_MSG_88", "支持跳转下载APP")), 1, 0, 1, 2);
    auto* link = static_cast<QComboBox*>(add(1214, new QComboBox(this)));
    q->addWidget(link, 2, 0);
    q->addWidget(line(1253), 2, 1, 1, 2);

    auto* fixed = new QGroupBox(this);
    auto* fg = new QGridLayout(fixed);
    fg->addWidget(label(Tr("Show", "显示")), 0, 1);
    fg->addWidget(label(Tr("Barcode", "条形码")), 0, 2);
    fg->addWidget(label(Tr("Header", "抬头")), 0, 3);
    fg->addWidget(label(Tr("SN", "序列号")), 1, 0);
    fg->addWidget(check(1128, ""), 1, 1);
    fg->addWidget(check(1192, ""), 1, 2);
    fg->addWidget(check(1137, ""), 1, 3);
    fg->addWidget(label(Tr("ICCID", "SIM卡号")), 2, 0);
    fg->addWidget(check(1132, ""), 2, 1);
    fg->addWidget(check(1134, ""), 2, 2);
    fg->addWidget(check(1139, ""), 2, 3);
    fg->addWidget(label(Tr("MacAddress", "MAC地址")), 3, 0);
    fg->addWidget(check(1135, ""), 3, 1);
    fg->addWidget(check(1136, ""), 3, 2);
    fg->addWidget(check(1141, ""), 3, 3);
    fg->addWidget(label(Tr("Date", "日期")), 4, 0);
    fg->addWidget(check(1129, ""), 4, 1);
    fg->addWidget(check(1138, ""), 4, 3);
    fg->addWidget(check(1130, Tr("ShowEn", "英文显示")), 5, 0, 1, 4);

    auto* custom = new QGroupBox(Tr("CustomAdd", "自定义添加"), this);
    auto* c = new QHBoxLayout(custom);
    c->addWidget(label(Tr("LabelType", "标签类型")));
    auto* types = static_cast<QComboBox*>(add(1131, new QComboBox(this)));
    for (const auto& [key, text] : {std::pair{"Text", "文本"}, {"Image", "图片"}, {"Line", "线条"},
                                    {"Barcode", "条形码"}, {"QRCore", "二维码"}})
        types->addItem(Tr(key, text));
    c->addWidget(types);
    c->addWidget(button(1060, Tr("Add", "添加")));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(1072, Tr("Import", "导入")));
    buttons->addWidget(button(1073, Tr("Export", "导出")));
    buttons->addWidget(button(1061, Tr("Preview", "预览")));
    buttons->addWidget(button(1059, Tr("Apply", "应用")));

    auto* right = new QVBoxLayout;
    right->addWidget(setup);
    right->addWidget(qr);
    right->addWidget(fixed);
    right->addWidget(custom);
    right->addLayout(buttons);
    right->addStretch();
    auto* outer = new QHBoxLayout(this);
    outer->addLayout(left, 1);
    outer->addLayout(right);

    // Every change prints a sample label once the dialog is open.
    for (int id : {1043, 1044, 1046})
        connect(edit(id), &QLineEdit::textEdited, this, [this] { TestPrint(); });
    for (int id : {1127, 1130, 1134, 1136, 1137, 1138, 1139, 1141, 1192})
        connect(box(id), &QCheckBox::clicked, this, [this] { TestPrint(); });
    for (int id : {1128, 1129, 1132, 1135})
        connect(box(id), &QCheckBox::clicked, this, [this] {
            ApplyShowRules();
            TestPrint();
        });
    connect(box(1126), &QCheckBox::clicked, this, [this] {
        control(1214)->setEnabled(box(1126)->isChecked());
        OnLinkChoice();
        TestPrint();
    });
    connect(link, &QComboBox::activated, this, [this] { OnLinkChoice(); });
    connect(static_cast<QPushButton*>(control(1061)), &QPushButton::clicked, this, [this] { TestPrint(); });
    connect(static_cast<QPushButton*>(control(1059)), &QPushButton::clicked, this, [this] { Save(); });
    connect(static_cast<QPushButton*>(control(1072)), &QPushButton::clicked, this, [this] { Import(); });
    connect(static_cast<QPushButton*>(control(1073)), &QPushButton::clicked, this, [this] { Export(); });
    connect(static_cast<QPushButton*>(control(1060)), &QPushButton::clicked, this, [this] { AddCustom(); });

    TipsConfig layout;
    InitLabelLayout(layout);
    LoadLabelLayout(layout, path_);
    FillFrom(layout);
    ready_ = true;
}

QWidget* CTipsConfigDlg::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}
QLineEdit* CTipsConfigDlg::edit(int id) const { return static_cast<QLineEdit*>(control(id)); }
QCheckBox* CTipsConfigDlg::box(int id) const { return static_cast<QCheckBox*>(control(id)); }

bool CTipsConfigDlg::Refuse(const char* key, const char* text) {
    ShowPrompt(this, Tr(key, text), Prompt_(), PromptIcon::Warning);
    return false;
}

void CTipsConfigDlg::FillFrom(const TipsConfig& source) {
    TipsConfig layout = source;
    while (layout.components.size() < std::size_t(kLabelFixedCount))
        AddDefaultLabelComponent(layout, int(layout.components.size()), "");
    canvas_->SetLayout(layout);
    const auto& k = layout.components;
    edit(1043)->setText(F1(layout.width));
    edit(1044)->setText(F1(layout.height));
    edit(1045)->setText(F1(layout.div));
    edit(1051)->setText(QString::number(layout.num));
    edit(1053)->setText(QString::number(layout.row));
    box(1127)->setChecked(k[0].bShow != 0);
    edit(1046)->setText(F1(k[0].width));
    box(1126)->setChecked(k[0].flag != 0);
    box(1128)->setChecked(k[1].bShow != 0);
    box(1192)->setChecked(k[1].type == kLabelBarcode);
    box(1137)->setChecked(k[1].flag != 0);
    box(1129)->setChecked(k[2].bShow != 0);
    box(1138)->setChecked(k[2].flag != 0);
    box(1132)->setChecked(k[3].bShow != 0);
    box(1134)->setChecked(k[3].type == kLabelBarcode);
    box(1139)->setChecked(k[3].flag != 0);
    box(1135)->setChecked(k[4].bShow != 0);
    box(1136)->setChecked(k[4].type == kLabelBarcode);
    box(1141)->setChecked(k[4].flag != 0);
    box(1130)->setChecked(layout.en == 1);
    static_cast<QComboBox*>(control(1131))->setCurrentIndex(0);
    ApplyShowRules();

    const QString value = k[0].value.empty() ? QString::fromStdString(appLink_) : QString::fromStdString(k[0].value);
    edit(1253)->setText(value);
    auto* link = static_cast<QComboBox*>(control(1214));
    link->clear();
    link->addItem(QString::fromStdString(appName_));
    link->addItem(Tr("Custom", "自定义"));
    link->setCurrentIndex(value != QString::fromStdString(appLink_) ? 1 : 0);
    if (box(1126)->isChecked()) {
        link->setEnabled(true);
        OnLinkChoice();
    } else {
        link->setEnabled(false);
        edit(1253)->setEnabled(false);
    }
    ApplyToCanvas();
}

void CTipsConfigDlg::ApplyShowRules() {
    control(1192)->setEnabled(box(1128)->isChecked());
    control(1137)->setEnabled(box(1128)->isChecked());
    control(1138)->setEnabled(box(1129)->isChecked());
    control(1134)->setEnabled(box(1132)->isChecked());
    control(1139)->setEnabled(true);  // the SIM header box is always offered
    control(1136)->setEnabled(box(1135)->isChecked());
    control(1141)->setEnabled(box(1135)->isChecked());
}

void CTipsConfigDlg::OnLinkChoice() {
    auto* link = static_cast<QComboBox*>(control(1214));
    if (!link->isEnabled()) {
        edit(1253)->setEnabled(false);
        return;
    }
    if (link->currentIndex() == 0) {
        edit(1253)->setText(QString::fromStdString(appLink_));
        edit(1253)->setEnabled(false);
    } else {
        edit(1253)->setEnabled(true);
    }
}

bool CTipsConfigDlg::ApplyToCanvas() {
    if (edit(1043)->text().isEmpty() || edit(1044)->text().isEmpty())
        return Refuse("TestInfo_MSG_89", "标签参数异常, 请检测");
    if (box(1127)->isChecked() && edit(1046)->text().isEmpty())
        return Refuse("TestInfo_MSG_90", "二维码参数异常, 请检查");
    const double width = Atof(edit(1043)), height = Atof(edit(1044));
    if (!(width > 0 && width <= 90 && height > 0 && height <= 40)) return Refuse("TestInfo_MSG_89", "标签参数异常, 请检测");
    TipsConfig& l = canvas_->layout();
    l.width = width;
    l.height = height;
    l.en = box(1130)->isChecked() ? 1 : 0;
    auto on = [this](int id) { return box(id)->isChecked() ? 1 : 0; };
    auto& k = l.components;
    const double qr = Atof(edit(1046));
    k[0].bShow = on(1127);
    k[0].width = k[0].height = qr;
    k[0].flag = on(1126);
    k[0].isCuston = 0;
    k[0].value = edit(1253)->text().toStdString();
    k[1].bShow = on(1128);
    k[1].flag = on(1137);
    k[1].type = box(1192)->isChecked() ? kLabelBarcode : kLabelText;
    k[2].bShow = on(1129);
    k[2].flag = on(1138);
    k[3].bShow = on(1132);
    k[3].flag = on(1139);
    k[3].type = box(1134)->isChecked() ? kLabelBarcode : kLabelText;
    k[4].bShow = on(1135);
    k[4].flag = on(1141);
    k[4].type = box(1136)->isChecked() ? kLabelBarcode : kLabelText;
    for (int i = 0; i < kLabelFixedCount; ++i) k[std::size_t(i)].isCuston = 0;
    canvas_->Refresh();
    ShowWarnings();
    canvas_->show();
    return true;
}

bool CTipsConfigDlg::ReadSpacing(bool with_rows) {
    if (edit(1045)->text().isEmpty() || edit(1051)->text().isEmpty() || (with_rows && edit(1053)->text().isEmpty()))
        return Refuse("TestInfo_MSG_89", "标签参数异常, 请检测");
    const double div = Atof(edit(1045));
    if (!(div > 0 && div <= 2)) return Refuse("TestInfo_MSG_89", "标签参数异常, 请检测");
    TipsConfig& l = canvas_->layout();
    l.div = div;
    l.num = std::max(1, Atoi(edit(1051)));
    if (with_rows) l.row = std::max(1, Atoi(edit(1053)));
    return true;
}

void CTipsConfigDlg::ShowWarnings() {
    QStringList lines;
    for (const std::string& w : LabelLayoutWarnings(canvas_->layout(), printerDpi)) lines << QString::fromStdString(w);
    warnings_->setText(lines.join('\n'));
    warnings_->setVisible(!lines.isEmpty());
}

QString CTipsConfigDlg::warningText() const { return warnings_->text(); }

void CTipsConfigDlg::TestPrint() {
    if (!ready_) return;
    if (!ReadSpacing(false) || !ApplyToCanvas()) return;
    if (testPrint) testPrint(canvas_->layout(), LabelSampleValues());
}

bool CTipsConfigDlg::Save() {
    if (!ApplyToCanvas()) return false;
    if (!ReadSpacing(true)) return false;
    if (!SaveLabelLayout(canvas_->layout(), path_)) {
        ShowPrompt(this, Tr("Failed", "失败"), Prompt_(), PromptIcon::Error);
        return false;
    }
    ShowPrompt(this, Tr("Success", "成功"), Prompt_());
    return true;
}

bool CTipsConfigDlg::Import() {
    const QString file = chooseFile ? chooseFile(false) : QString();
    if (file.isEmpty()) return false;
    TipsConfig layout;
    InitLabelLayout(layout);
    if (!IsLabelLayoutFile(file.toStdString()) || !LoadLabelLayout(layout, file.toStdString())) {
        ShowPrompt(this, Tr("Failed", "失败"), Prompt_());
        return false;
    }
    ready_ = false;
    FillFrom(layout);
    ready_ = true;
    return true;
}

bool CTipsConfigDlg::Export() {
    if (!ApplyToCanvas()) return false;
    const QString file = chooseFile ? chooseFile(true) : QString();
    if (file.isEmpty()) return false;
    if (!SaveLabelLayout(canvas_->layout(), file.toStdString())) {
        ShowPrompt(this, Tr("Failed", "失败"), Prompt_(), PromptIcon::Error);
        return false;
    }
    ShowPrompt(this, Tr("Success", "成功"), Prompt_());
    return true;
}

void CTipsConfigDlg::AddCustom() {
    static constexpr int kTypes[] = {kLabelText, kLabelImage, kLabelLine, kLabelBarcode, kLabelQrCode};
    const int item = std::clamp(static_cast<QComboBox*>(control(1131))->currentIndex(), 0, 4);
    _TIP_LABEL_PARAM c;
    c.type = kTypes[item];
    c.bShow = 1;
    const TipsConfig& l = canvas_->layout();
    CCustomLabelDlg dlg(-1, c, l.width, l.height, this);
    if (canvas_->runDialog(dlg) != QDialog::Accepted) return;
    canvas_->AddComponent(dlg.component());
}

}  // namespace velmora

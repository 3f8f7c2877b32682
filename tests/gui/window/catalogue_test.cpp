// The language files against the code: every key the station looks up (a key beside its
// Chinese default, in either order, anywhere in src/) has a text in each shipped catalogue;
// English texts carry no Chinese and Traditional texts no Simplified characters; the window at the
// smallest screen and every configuration and small dialog show each caption whole in all three
// languages, and the English window no Chinese outside camera data and template names.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/ini_settings.h"
#include "app/language.h"
#include "custom/custom_config.h"
#include "gui/custom_config_dlg.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/preset_info_dlg.h"
#include "gui/test_config_dlg.h"
#include "gui/tips_config_dlg.h"
#include "label/label_layout.h"
#include "run/test_config.h"
#include "server/dealer_login.h"
#include "server/dealer_state.h"
#include "gui_fixture.h"
#include "station/qt_scheduler.h"
#include "support/fake_camera_sdk.h"

namespace {

const QRegularExpression kHan(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));

// key -> one Chinese default and where it was seen.
struct UsedKey {
    QString chinese;
    QString file;
};

// Every key written beside its Chinese default in the sources: ("Key", "默认") as GetText and
// Tr take them and the tables hold them, and ("默认", "Key") as a few modules' helpers do. The
// language menu's own names are shown in their own language and are not keys.
std::map<QString, UsedKey> KeysTheCodeUses() {
    static const QRegularExpression keyFirst(
        QStringLiteral("\"([A-Za-z][A-Za-z0-9_]*)\"\\s*,\\s*\"([^\"]*[\\x{4e00}-\\x{9fff}][^\"]*)\""));
    static const QRegularExpression textFirst(
        QStringLiteral("\"([^\"]*[\\x{4e00}-\\x{9fff}][^\"]*)\"\\s*,\\s*\"([A-Za-z][A-Za-z0-9_]*)\""));
    const QSet<QString> languageNames = {QStringLiteral("简体中文"), QStringLiteral("繁體中文")};
    std::map<QString, UsedKey> used;
    QDirIterator it(VELMORA_SOURCE_DIR "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString source = QString::fromUtf8(f.readAll());
        for (auto m = keyFirst.globalMatch(source); m.hasNext();) {
            const auto hit = m.next();
            used.emplace(hit.captured(1), UsedKey{hit.captured(2), path});
        }
        for (auto m = textFirst.globalMatch(source); m.hasNext();) {
            const auto hit = m.next();
            if (!languageNames.contains(hit.captured(1))) used.emplace(hit.captured(2), UsedKey{hit.captured(1), path});
        }
    }
    return used;
}

std::map<std::string, std::string, std::less<>> Catalogue(const char* code) {
    QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/lang/%1.lang").arg(code));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    return velmora::ParseLanguageTexts(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// Characters written differently in Traditional Chinese, frequent in the station's texts.
const QString kSimplifiedOnly = QStringLiteral(
    "测试设备资视频网络开关录读写请检获为时间长发现载码号机态过败错误图线条宽云声灯镜头认证择选项删"
    "复这个们来对应该户帐账务数据库标签档显输键盘钮编辑导组织级变换历记调节传");

// The text a control shows as the operator reads it.
QString Caption(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

// How wide the control must be to show its caption whole, by the style's own measure of the
// caption (QCommonStyle's sizes of a push button and a check box): the text (a button draws a tab
// as one blank); for a button the style's margin and its frame on both sides; for a check box
// the indicator and the spacing before the text. Not the style's cosmetic least width of a push
// button (80 px in Fusion), which says nothing about its caption.
int WidthNeeded(QWidget* w) {
    const QString text = Caption(w);
    const QFontMetrics fm(w->font());
    int need = fm.size(Qt::TextShowMnemonic, text).width();
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
        need += w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
    else if (qobject_cast<QAbstractButton*>(w))
        need += w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
                2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
    return need;
}

// How high the control must be for its caption: a word-wrapped label its wrapped text, any other
// its lines.
int HeightNeeded(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) return l->heightForWidth(l->width());
    return QFontMetrics(w->font()).size(Qt::TextShowMnemonic, Caption(w)).height();
}

QString Name(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Whatever keeps a caption under `root` from being read whole: a caption wider or higher than its
// control, two captioned controls of one parent over each other, a group box title outside its
// box, a tab whose caption is shortened or scrolled out of its bar. Hidden controls and those
// under `skip` are not looked at.
QStringList CaptionFaults(QWidget* root, const QWidget* skip = nullptr) {
    QStringList faults;
    std::vector<QWidget*> captioned;
    for (QWidget* c : root->findChildren<QWidget*>()) {
        if (skip && (c == skip || skip->isAncestorOf(c))) continue;
        if (!c->isVisibleTo(root)) continue;
        if (auto* g = qobject_cast<QGroupBox*>(c); g && !g->title().isEmpty()) {
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.subControls = QStyle::SC_GroupBoxLabel | (g->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
            opt.features = g->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
            opt.textAlignment = g->alignment();
            const QRect title = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
            if (!g->rect().contains(title))
                faults << QStringLiteral("group %1 \"%2\" needs %3 px, has %4").arg(Name(g), g->title())
                              .arg(title.right() + 1).arg(g->width());
        }
        if (auto* bar = qobject_cast<QTabBar*>(c)) {
            // A tab is as wide as its text and the style's padding, as high as its text, and lies
            // inside its bar.
            const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
            for (int i = 0; i < bar->count(); ++i) {
                const QRect r = bar->tabRect(i);
                const QSize text = QFontMetrics(bar->font()).size(Qt::TextShowMnemonic, bar->tabText(i));
                const int need = text.width() + padding;
                if (r.width() < need || r.height() < text.height() || !bar->rect().contains(r))
                    faults << QStringLiteral("tab \"%1\" needs %2 px, has %3 x %4 px at (%5, %6) in a bar %7 x %8")
                                  .arg(bar->tabText(i)).arg(need).arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y())
                                  .arg(bar->width()).arg(bar->height());
            }
        }
        if (Caption(c).isEmpty()) continue;
        captioned.push_back(c);
        if (WidthNeeded(c) > c->width() || HeightNeeded(c) > c->height())
            faults << QStringLiteral("%1 \"%2\" needs %3 x %4 px, has %5 x %6")
                          .arg(Name(c), Caption(c)).arg(WidthNeeded(c)).arg(HeightNeeded(c)).arg(c->width()).arg(c->height());
    }
    for (size_t i = 0; i < captioned.size(); ++i)
        for (size_t j = i + 1; j < captioned.size(); ++j) {
            QWidget* a = captioned[i];
            QWidget* b = captioned[j];
            if (a->parentWidget() == b->parentWidget() && a->geometry().intersects(b->geometry()))
                faults << QStringLiteral("%1 \"%2\" and %3 \"%4\" overlap").arg(Name(a), Caption(a), Name(b), Caption(b));
        }
    return faults;
}

// The configuration and small dialogs an operator opens, each as the station makes it.
enum class Dialog { TestConfig, TipsConfig, CustomConfig, PresetInfo, CheckPassword, Login };

struct DialogPeers {
    velmora::CIniSettings ini;
    velmora::FactoryEndpoint endpoint;
    velmora::DealerState dealer;
    std::string appName = "VelmoraApp", appLink = "https://app.example/get";
    velmora::LoginContext login{endpoint, dealer, appName, appLink, ini};
    velmora::TestConfigModel model;
    velmora::_CUSTOM_CONFIG_PARAM custom{};
    explicit DialogPeers(const velmora::CVelmoraApp& app) : ini(app.ws.DataDir + "config.ini") {
        model.setTemplateDir(app.ws.TestFormDir);
        model.name = "Line1";
        model.Load();
        velmora::ResetCustomConfig(custom);
    }
};

std::unique_ptr<QDialog> MakeDialog(Dialog which, DialogPeers& peers, const velmora::CVelmoraApp& app) {
    switch (which) {
    case Dialog::TestConfig: {
        velmora::TestConfigDlgContext ctx;
        ctx.templateDir = app.ws.TestFormDir;
        ctx.firmwareDir = app.ws.FirmwareDir;
        ctx.labelDir = app.ws.LabelFormDir;
        ctx.advancedAccount = true;
        return std::make_unique<velmora::CTestConfigDlg>(peers.model, ctx);
    }
    case Dialog::TipsConfig: {
        const std::string path = app.ws.TestFormDir + "Line1_printFrom.xml";
        velmora::SaveLabelLayout(velmora::DefaultLabelLayout(peers.appLink), path);
        return std::make_unique<velmora::CTipsConfigDlg>(path, peers.appName, peers.appLink, app.ws.LabelFormDir);
    }
    case Dialog::CustomConfig: return std::make_unique<velmora::CCustomConfigDlg>(peers.custom, app.ws.TestFormDir, "Line1");
    case Dialog::PresetInfo: return std::make_unique<velmora::CPresetInfoDlg>(velmora::CPresetInfoDlg::Table{}, peers.ini);
    case Dialog::CheckPassword: return std::make_unique<velmora::CCheckPassDlg>(velmora::LockedSecret("secret"));
    case Dialog::Login: return std::make_unique<velmora::CLoginDlg>(peers.login);
    }
    return nullptr;
}

}  // namespace

class CatalogueTest : public QObject {
    Q_OBJECT
private slots:
    void everyKeyTheCodeUsesHasAText_data();
    void everyKeyTheCodeUsesHasAText();
    void eachKeyHasOneText_data() { everyKeyTheCodeUsesHasAText_data(); }
    void eachKeyHasOneText();
    void textsAreWrittenInTheirLanguage();
    void windowShowsEveryCaptionWhole_data();
    void windowShowsEveryCaptionWhole();
    void dialogsShowEveryCaptionWhole_data();
    void dialogsShowEveryCaptionWhole();
};

void CatalogueTest::everyKeyTheCodeUsesHasAText_data() {
    QTest::addColumn<QString>("code");
    QTest::newRow("English") << "en";
    QTest::newRow("Traditional Chinese") << "zh_TW";
    QTest::newRow("Simplified Chinese") << "zh_CN";
}

void CatalogueTest::everyKeyTheCodeUsesHasAText() {
    QFETCH(QString, code);
    const auto used = KeysTheCodeUses();
    // The scan finds the station's keys at all (a broken pattern would find none and pass).
    QVERIFY(used.size() > 300);
    for (const char* known : {"TestInfo_MSG_5", "StartTest", "VideoTest", "ManualTest_IRLamp", "StitchingCorrectionMode"})
        QVERIFY2(used.count(known), known);
    const auto texts = Catalogue(qPrintable(code));
    QVERIFY(!texts.empty());
    QStringList missing;
    for (const auto& [key, where] : used) {
        auto it = texts.find(key.toStdString());
        if (it == texts.end() || it->second.empty())
            missing << QStringLiteral("%1 (\"%2\", %3)").arg(key, where.chinese, QFileInfo(where.file).fileName());
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("lang/%1.lang lacks %2 keys: %3")
                                               .arg(code).arg(missing.size()).arg(missing.join(", "))));
}

// A key written twice in a catalogue has two texts and only one of them is shown: which one is
// the reader's choice, not the translator's.
void CatalogueTest::eachKeyHasOneText() {
    QFETCH(QString, code);
    QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/lang/%1.lang").arg(code));
    QVERIFY(f.open(QIODevice::ReadOnly));
    static const QRegularExpression entry(QStringLiteral("<Text\\s+([A-Za-z0-9_]+)\\s*="));
    std::map<QString, int> seen;
    const QString text = QString::fromUtf8(f.readAll());
    for (auto m = entry.globalMatch(text); m.hasNext();) ++seen[m.next().captured(1)];
    QVERIFY(seen.size() > 300);
    QStringList twice;
    for (const auto& [key, count] : seen)
        if (count > 1) twice << QStringLiteral("%1 (%2 times)").arg(key).arg(count);
    QVERIFY2(twice.isEmpty(), qPrintable(QStringLiteral("lang/%1.lang: %2").arg(code, twice.join(", "))));
}

void CatalogueTest::textsAreWrittenInTheirLanguage() {
    QStringList wrong;
    for (const auto& [key, text] : Catalogue("en"))
        if (QString::fromStdString(text).contains(kHan)) wrong << QString::fromStdString("en " + key + "=" + text);
    for (const auto& [key, text] : Catalogue("zh_TW")) {
        const QString t = QString::fromStdString(text);
        for (QChar c : t)
            if (kSimplifiedOnly.contains(c)) {
                wrong << QString::fromStdString("zh_TW " + key + "=" + text);
                break;
            }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

void CatalogueTest::windowShowsEveryCaptionWhole_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<int>("language");  // the catalogue's number: 0 Simplified, 1 Traditional, 2 English
    const std::pair<const char*, int> locales[] = {{"en_US.UTF-8", 2}, {"zh_TW.UTF-8", 1}, {"zh_CN.UTF-8", 0}};
    for (const auto& [locale, language] : locales) {
        QTest::addRow("%s, 1366 x 768", locale) << QRect(0, 0, 1366, 768) << QByteArray(locale) << language;
        QTest::addRow("%s, 1920 x 1040", locale) << QRect(0, 0, 1920, 1040) << QByteArray(locale) << language;
    }
}

void CatalogueTest::windowShowsEveryCaptionWhole() {
    QFETCH(QRect, area);
    QFETCH(QByteArray, locale);
    QFETCH(int, language);
    const bool english = language == 2;
    guitest::Workspace ws(locale.constData());
    QVERIFY(ws.ok);
    QCOMPARE(velmora::CLanguage::Instance().current(), language);
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    velmora::CVelmoraDlg w(ws.app, scheduler, sdk, guitest::QuietWindow(area));
    w.show();
    w.Open();
    QStringList chinese;
    const QWidget* caption = w.control(velmora::Ctl::TemplateCaption);  // the stored template's name
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (c == caption || c->parentWidget() == caption) continue;
        const QString text = Caption(c);
        if (text.contains(kHan)) chinese << QStringLiteral("%1 \"%2\"").arg(c->objectName(), text);
        if (!c->toolTip().isEmpty() && c->toolTip().contains(kHan)) chinese << "tooltip " + c->toolTip();
        if (auto* g = qobject_cast<QGroupBox*>(c); g && g->title().contains(kHan)) chinese << "group " + g->title();
    }
    QStringList cut = CaptionFaults(&w, caption);
    // The tightest caption of the window, drawn: its ink stays clear of the button's frame.
    auto* refresh = static_cast<QAbstractButton*>(w.control(velmora::Ctl::Refresh));
    const QImage shot = refresh->grab().toImage();
    int first = -1, last = -1;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 3; y < shot.height() - 3; ++y)
            if (shot.pixelColor(x, y).lightness() < 100) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    const int frame = refresh->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, refresh);
    if (first < 0 || first <= frame || last >= shot.width() - 1 - frame)
        cut << QStringLiteral("1004 \"%1\" drawn from %2 to %3 px in %4").arg(refresh->text()).arg(first).arg(last).arg(shot.width());
    if (auto* tabs = qobject_cast<QTabBar*>(w.control(velmora::Ctl::GroupTab)))
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i).contains(kHan)) chinese << "tab " + tabs->tabText(i);
    if (auto* head = w.deviceListView()->headerItem())
        for (int i = 0; i < head->columnCount(); ++i)
            if (head->text(i).contains(kHan)) chinese << "column " + head->text(i);
    if (english) QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join("\n")));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
}

void CatalogueTest::dialogsShowEveryCaptionWhole_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<int>("dialog");
    const std::pair<Dialog, const char*> dialogs[] = {
        {Dialog::TestConfig, "test configuration"}, {Dialog::TipsConfig, "label designer"},
        {Dialog::CustomConfig, "custom configuration"}, {Dialog::PresetInfo, "preset buttons"},
        {Dialog::CheckPassword, "super password"}, {Dialog::Login, "dealer login"},
    };
    for (const char* locale : {"zh_CN.UTF-8", "zh_TW.UTF-8", "en_US.UTF-8"})
        for (const auto& [dialog, name] : dialogs)
            QTest::addRow("%s, %s", locale, name) << QByteArray(locale) << int(dialog);
}

// Each dialog as it opens, in each language: every caption whole, nothing over another, and the
// dialog no larger than the smallest screen the station runs on.
void CatalogueTest::dialogsShowEveryCaptionWhole() {
    QFETCH(QByteArray, locale);
    QFETCH(int, dialog);
    guitest::Workspace ws(locale.constData());
    QVERIFY(ws.ok);
    guitest::Prompts prompts;
    DialogPeers peers(ws.app);
    const std::unique_ptr<QDialog> d = MakeDialog(Dialog(dialog), peers, ws.app);
    QVERIFY(d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QApplication::processEvents();
    // The scan sees the dialog's controls at all (a dialog built empty would pass).
    int captions = 0;
    for (QWidget* c : d->findChildren<QWidget*>()) captions += !Caption(c).isEmpty() && c->isVisibleTo(d.get());
    QVERIFY2(captions >= 2, qPrintable(QString::number(captions)));
    QVERIFY2(d->width() <= 1366 && d->height() <= 768,
             qPrintable(QStringLiteral("%1 x %2").arg(d->width()).arg(d->height())));
    const QStringList faults = CaptionFaults(d.get());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
}

QTEST_MAIN(CatalogueTest)
#include "catalogue_test.moc"

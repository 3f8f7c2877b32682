// The language files against the code: every key the station looks up (a key beside its
// Chinese default, in either order, anywhere in src/) has a text in each shipped catalogue;
// English texts carry no Chinese and Traditional texts no Simplified characters; an English and a
// Traditional Chinese window at the smallest screen show every caption whole, and the English one
// no Chinese outside camera data and template names.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <set>

#include "app/language.h"
#include "gui/main_window.h"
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
// caption: text (a button draws a tab as one blank), and a check box's indicator and spacing.
int WidthNeeded(QWidget* w) {
    const QString text = Caption(w);
    const QFontMetrics fm(w->font());
    int need = fm.size(Qt::TextShowMnemonic, text).width();
    if (qobject_cast<QCheckBox*>(w))
        need += w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
    else if (qobject_cast<QAbstractButton*>(w))
        need += 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
    return need;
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
    void translatedWindowShowsEveryCaptionWhole_data();
    void translatedWindowShowsEveryCaptionWhole();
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

void CatalogueTest::translatedWindowShowsEveryCaptionWhole_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QByteArray>("locale");
    for (const char* locale : {"en_US.UTF-8", "zh_TW.UTF-8"}) {
        QTest::addRow("%s, 1366 x 768", locale) << QRect(0, 0, 1366, 768) << QByteArray(locale);
        QTest::addRow("%s, 1920 x 1040", locale) << QRect(0, 0, 1920, 1040) << QByteArray(locale);
    }
}

void CatalogueTest::translatedWindowShowsEveryCaptionWhole() {
    QFETCH(QRect, area);
    QFETCH(QByteArray, locale);
    const bool english = locale.startsWith("en");
    guitest::Workspace ws(locale.constData());
    QVERIFY(ws.ok);
    QCOMPARE(velmora::CLanguage::Instance().current(), english ? 2 : 1);
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    velmora::CVelmoraDlg w(ws.app, scheduler, sdk, guitest::QuietWindow(area));
    w.show();
    w.Open();
    QStringList cut, chinese;
    const QWidget* caption = w.control(velmora::Ctl::TemplateCaption);  // the stored template's name
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (c == caption || c->parentWidget() == caption) continue;
        const QString text = Caption(c);
        if (text.contains(kHan)) chinese << QStringLiteral("%1 \"%2\"").arg(c->objectName(), text);
        if (!c->toolTip().isEmpty() && c->toolTip().contains(kHan)) chinese << "tooltip " + c->toolTip();
        if (auto* g = qobject_cast<QGroupBox*>(c); g && g->title().contains(kHan)) chinese << "group " + g->title();
        if (text.isEmpty() || c->isHidden()) continue;
        if (WidthNeeded(c) > c->width())
            cut << QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(c->objectName(), text).arg(WidthNeeded(c)).arg(c->width());
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w.control(velmora::Ctl::GroupTab)))
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i).contains(kHan)) chinese << "tab " + tabs->tabText(i);
    if (auto* head = w.deviceListView()->headerItem())
        for (int i = 0; i < head->columnCount(); ++i)
            if (head->text(i).contains(kHan)) chinese << "column " + head->text(i);
    if (english) QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join("\n")));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
}

QTEST_MAIN(CatalogueTest)
#include "catalogue_test.moc"

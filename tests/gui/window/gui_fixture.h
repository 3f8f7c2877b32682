#pragma once
// A fresh workspace and application object for a console test, a recorder of the prompts the
// console would show, a quiet window, a driver for modal dialogs, and whole-file reads and writes.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QRect>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/color_list_box.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/test_config_dlg.h"
#include "app/velmora_app.h"

namespace guitest {

struct Workspace {
    QTemporaryDir dir;
    velmora::CVelmoraApp app;
    // `locale` other than Simplified Chinese: the texts of the shipped language files.
    explicit Workspace(const char* locale = "zh_CN.UTF-8") {
        velmora::StartupPlan plan;
        plan.workspace_root = dir.path().toStdString();
        plan.locale = locale;
        if (std::string(locale) != "zh_CN.UTF-8") plan.shipped_language_dirs = {VELMORA_SOURCE_DIR "/lang"};
        plan.language_choice_path = (dir.path() + "/language-choice").toStdString();
        std::string error;
        ok = app.Init(plan, &error);
    }
    bool ok = false;
};

// Records every prompt instead of showing it; questions get `answer`.
struct Prompts {
    std::vector<velmora::Prompt> seen;
    bool answer = true;
    Prompts() {
        velmora::SetPromptHandler([this](QWidget*, const velmora::Prompt& p) {
            seen.push_back(p);
            return answer;
        });
    }
    ~Prompts() { velmora::SetPromptHandler({}); }
    QString last() const { return seen.empty() ? QString() : seen.back().text; }
};

// A window laid out on a fixed area at a fixed scale (the same on every machine) that neither
// opens the start-up dialogs nor searches for cameras: nothing happens unless the test does it.
inline velmora::MainWindowOptions QuietWindow(QRect area = QRect(0, 0, 1920, 1040), double scale = 1.0) {
    velmora::MainWindowOptions o;
    o.area = area;
    o.dpiScale = scale;
    o.startupDialogs = false;
    o.startDiscovery = false;
    return o;
}

// A modal dialog blocks whoever opened it, so a test acts on it from inside the dialog's own
// event loop: `act` runs once on the first modal dialog of type D. Polling ends after 30 s, so
// a dialog that never comes fails the test's checks instead of hanging it.
template <class D>
class OnModal {
public:
    explicit OnModal(std::function<void(D&)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

private:
    void Poll() {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (++tries_ > 3000) timer_.stop();
            return;
        }
        timer_.stop();
        act_(*dialog);
    }
    std::function<void(D&)> act_;
    QTimer timer_;
    int tries_ = 0;
};

// Answers the test configuration's super-password dialog with `typed`, through the dialog's own
// check.
inline void AnswerPassword(velmora::CTestConfigDlg& dlg, const QString& typed) {
    dlg.runDialog = [typed](QDialog& d) {
        auto* pass = d.findChild<QLineEdit*>("pass");
        if (!pass) return int(QDialog::Rejected);
        pass->setText(typed);
        d.accept();
        return d.result();
    };
}

// How high `text` stands when wrapped at `width` in the information list's font, laid out by
// Qt's text engine line by line (not by the list's own measure).
inline int WrappedHeight(const QString& text, int width) {
    QTextLayout layout(text, velmora::LineFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return int(height + 0.5);
}

// The rows of the information list whose height does not hold their wrapped text, or that
// overlap the row above; empty when every row is whole.
inline QStringList ClippedRows(const velmora::CColorListBox& list) {
    QStringList clipped;
    const int width = list.viewport()->width() - 2 * velmora::CColorListBox::kTextInset;
    for (int i = 0; i < list.count(); ++i) {
        const QRect row = list.visualItemRect(list.item(i));
        const int need = std::max(WrappedHeight(list.item(i)->text(), width), int(velmora::CColorListBox::kLineHeight));
        const bool overlaps = i > 0 && row.top() < list.visualItemRect(list.item(i - 1)).bottom();
        if (row.height() < need || overlaps)
            clipped << QStringLiteral("row %1: %2 px for %3 px of text%4: %5")
                           .arg(i).arg(row.height()).arg(need).arg(overlaps ? ", overlaps the row above" : "")
                           .arg(list.item(i)->text());
    }
    return clipped;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace guitest

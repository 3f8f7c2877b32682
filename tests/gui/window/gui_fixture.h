#pragma once
// A fresh workspace and application object for a console test, a recorder of the prompts the
// console would show, a quiet window, a driver for modal dialogs, and whole-file reads and writes.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QRect>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/test_config_dlg.h"
#include "app/velmora_app.h"

namespace guitest {

struct Workspace {
    QTemporaryDir dir;
    velmora::CVelmoraApp app;
    Workspace() {
        velmora::StartupPlan plan;
        plan.workspace_root = dir.path().toStdString();
        plan.locale = "zh_CN.UTF-8";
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

#pragma once
// A fresh workspace and application object for a console test, and a recorder of the prompts
// the console would show.
#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "dialogs.h"
#include "velmora_app.h"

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

}  // namespace guitest

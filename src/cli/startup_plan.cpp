/*
 * Boils the start-up inputs (option, environment, program folder, system locale) down to one plan,
 * so that its users need not look them up again.
 */
#include "cli/startup_plan.h"

#include <cstdlib>
#include <filesystem>

#include "app/language.h"
#include "app/workspace.h"

namespace velmora {

StartupPlan MakeStartupPlan(const std::string& workspace_option) {
    std::string root = workspace_option;
    if (root.empty())
        if (const char* home = std::getenv("VELMORA_HOME"); home && *home) root = home;
    const std::string program_dir = ProgramDir();
    if (root.empty()) root = DefaultWorkspaceRoot(program_dir);
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(root, ec).string();
    // If the path cannot be made absolute, the root stays as it was found.
    if (!ec) root = absolute;

    StartupPlan plan;
    plan.workspace_root = root;
    plan.shipped_language_dirs = ShippedLanguageDirs(program_dir);
    plan.locale = SystemLocaleName();
    plan.language_choice_path = LanguageChoicePath();
    return plan;
}

}  // namespace velmora

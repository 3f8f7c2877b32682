/*
 * Chooses the station's template at start and words the outcome for the operator. The stored name
 * passes through the list of existing templates into the configuration, which is then loaded; the
 * custom configuration follows under the same name. The two text functions read the configuration
 * as the load left it, so they belong after it.
 */
#include "run/current_template.h"

#include <algorithm>

#include "custom/custom_config.h"
#include "app/file_util.h"
#include "run/templates.h"
#include "run/test_config.h"

namespace velmora {

TemplateLoad LoadStartTemplate(TestConfigModel& config, const std::string& stored_name) {
    std::string name(kDefaultTemplateName);
    if (!stored_name.empty() && stored_name != kDefaultTemplateName) {
        const std::vector<std::string> listed = ListTemplates(config.templateDir());
        if (std::find(listed.begin(), listed.end(), stored_name) != listed.end()) name = stored_name;
    }
    config.name = name;
    // Asked before Load, because Load writes a missing file; afterwards a new file and an
    // unreadable one would look alike.
    const bool existed = FileExists(config.path());
    TemplateLoad result = TemplateLoad::Loaded;
    if (!config.Load()) {
        // A missing file has just been written from the defaults; reading it binds its label
        // layout. A file that does not parse is left as it is.
        result = existed ? TemplateLoad::Unreadable : TemplateLoad::Created;
        // The second Load can fail too, for example when the file could not be written; the result
        // then becomes Unreadable.
        if (result == TemplateLoad::Created && !config.Load()) result = TemplateLoad::Unreadable;
    }
    LoadCustomConfig(config.templateDir(), config.name);
    return result;
}

std::string StoredTemplateFallbackText(const TestConfigModel& config, const std::string& stored_name) {
    if (stored_name.empty() || stored_name == config.name) return {};
    // A scratch configuration works out the path the stored name would have, leaving the current
    // one untouched.
    TestConfigModel stored;
    stored.setTemplateDir(config.templateDir());
    stored.name = stored_name;
    return "template: the chosen template " + stored_name + " has no file " + stored.path() +
           "; the default template is used (choose the template again, or put its file back)";
}

std::string TemplateLoadText(const TestConfigModel& config, TemplateLoad result) {
    switch (result) {
        case TemplateLoad::Loaded:
            return "template: " + config.name + " (" + config.path() + ")" +
                   (config.ReadProblem().empty() ? std::string() : ": " + config.ReadProblem());
        case TemplateLoad::Created:
            return "template: " + config.name + ": no file yet, written with the defaults (" + config.path() + ")";
        case TemplateLoad::Unreadable:
            return "template: " + config.name + ": " + config.path() + " cannot be read (" + config.ReadProblem() +
                   "); testing with the defaults, the file is left as it is";
    }
    return {};
}

}  // namespace velmora

#pragma once
// The template that is current when the station starts: the one the stored choice
// `testFormName` names, when it is one of the templates, else the default one. Its name lives
// in the test configuration (TestConfigModel::name) and nowhere else; the test log and the
// settings written at close read it from there.
#include <string>

namespace velmora {

class TestConfigModel;

enum class TemplateLoad {
    Loaded,      // read, label layout bound
    Created,     // the file was missing: written with the values in memory, then read back
    Unreadable,  // the file does not parse: the values in memory are used, the file is untouched
};

// Sets `config.name` from the stored choice and loads it (creating the companion label layout
// when missing), then loads the template's custom configuration.
TemplateLoad LoadStartTemplate(TestConfigModel& config, const std::string& stored_name);

// One line for the operator about what was loaded.
std::string TemplateLoadText(const TestConfigModel& config, TemplateLoad result);

// After LoadStartTemplate: a line naming the stored choice's missing file when the station fell
// back from it to the default template; empty when the stored choice was loaded (or none was
// stored).
std::string StoredTemplateFallbackText(const TestConfigModel& config, const std::string& stored_name);

}  // namespace velmora

/*
 * Names the manual test items and manages the test templates, which are XML files in one folder.
 * ListTemplates supplies the names to choose from, SelectTemplate turns a chosen name into the
 * global theTestConfig and its companion settings, and AddTemplate checks a new name, then writes
 * a label layout and a template file. The default template has a fixed internal name but is shown
 * translated, so names from the display pass through TemplateNameFromDisplay before use. Folder
 * paths are joined to file names directly and must therefore end in a separator.
 */
#include "templates.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "custom_config.h"
#include "file_util.h"
#include "label_layout.h"
#include "language.h"
#include "test_config.h"
#include "text_codec.h"
#include "xml_file.h"

namespace velmora {
namespace {

// Text key and Chinese text handed to GetText. The entry for kind 0 holds null pointers, so it
// must never be looked up; ItemKindName returns before that.
struct KindName {
    const char* key;
    const char* text;
};
// Index = kind. Kinds 4..7 are "云台" followed by the direction.
constexpr KindName kKindNames[kItemKindCount] = {
    {nullptr, nullptr},
    {"ManualTest_Audio", "音频测试"},
    {"WIFITest", "WIFI测试"},
    {"ManualTest_AlarmAudio", "报警语音测试"},
    {"RotateUp", "向上转动"},
    {"RotateDown", "向下转动"},
    {"Turnleft", "向左转动"},
    {"TurnRight", "向右转动"},
    {"ManualTest_IRCutDay", "IRcut 白天"},
    {"ManualTest_IRCutNight", "IRcut 晚上"},
    {"ManualTest_OpenLed", "白光灯测试"},
    {"ManualTest_IRLamp", "红外灯测试"},
    {"ManualTest_RBAlarmLamp", "红蓝警灯测试"},
    {"ManualTest_LeftLens", "双目切换左镜头"},
    {"ManualTest_RightLens", "双目切换右镜头"},
    {"Ptz_Reset", "云台复位检测"},
};

// Lets a unique_ptr close the folder on every way out of the loop. unique_ptr does not call its
// deleter on null, so a failed opendir needs no extra care.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// ".xml" in any case: files copied from Windows often carry ".XML".
bool HasXmlSuffix(std::string_view s) {
    if (s.size() < 4) return false;
    std::string_view suffix = s.substr(s.size() - 4);
    // Setting bit 0x20 folds ASCII capitals to small letters: 'X' is 0x58 and becomes 0x78, 'x'.
    return suffix[0] == '.' && (suffix[1] | 0x20) == 'x' && (suffix[2] | 0x20) == 'm' && (suffix[3] | 0x20) == 'l';
}

// The default template's display name in each shipped language.
constexpr std::string_view kDefaultDisplayNames[] = {"默认", "Default", "默認"};

// Empty, or only spaces, tabs and ideographic spaces (U+3000).
bool IsBlank(std::string_view name) {
    for (size_t i = 0; i < name.size();) {
        if (name[i] == ' ' || name[i] == '\t') {
            // Steps one byte for a space or tab but three for U+3000, which is three bytes long in
            // UTF-8. Near the end substr just returns fewer bytes, so the comparison fails without
            // reading past the name.
            ++i;
        } else if (name.substr(i, 3) == "\u3000") {
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Files with these marks belong to a template and are not templates themselves. ListTemplates
// hides them, and a new name holding a mark anywhere is refused, since its template would never
// show in the list.
bool IsCompanionTitle(std::string_view title) {
    return title.find("_CustomConfig") != std::string_view::npos ||
           title.find("_printFrom") != std::string_view::npos;
}

// A name every station can keep as a file name: no path separator, none of the characters a
// Windows station refuses, no control character, not a dot-only name.
bool IsPortableFileTitle(std::string_view name) {
    if (name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

// Gives the name in the current language, or an empty string for kinds outside the table. The four
// direction kinds share one translated prefix, so kind 4 reads "云台向上转动" in Chinese.
std::string ItemKindName(int type) {
    if (type <= kItemNone || type >= kItemKindCount) return {};
    const KindName& k = kKindNames[type];
    std::string name = GetText(k.key, k.text);
    if (type >= kItemPtzUp && type <= kItemPtzRight) name = GetText("Ptz", "云台") + name;
    return name;
}

// Compares with the names as they read now, so a name made under another language may not be found
// and gives kItemNone. The lowest kind wins if two names are equal.
int ItemKindFromName(std::string_view name) {
    for (int type = 0; type < kItemKindCount; ++type) {
        if (ItemKindName(type) == name) return type;
    }
    return kItemNone;
}

std::string DefaultTemplateText() { return GetText("Default", "默认"); }

std::string TemplateNameFromDisplay(std::string_view display_text) {
    if (display_text.empty() || display_text == DefaultTemplateText()) return std::string(kDefaultTemplateName);
    return std::string(display_text);
}

// The result has at least one entry: a folder that is missing or cannot be opened still yields the
// default template.
std::vector<std::string> ListTemplates(const std::string& template_dir) {
    std::vector<std::string> names;
    if (std::unique_ptr<DIR, DirCloser> dir{opendir(template_dir.c_str())}) {
        while (dirent* entry = readdir(dir.get())) {
            std::string_view file = entry->d_name;
            if (!HasXmlSuffix(file)) continue;
            std::string title(file.substr(0, file.size() - 4));
            // The default template is left out here because its translated name is put in front
            // below; otherwise it would be listed twice.
            if (title.empty() || IsCompanionTitle(title) || title == kDefaultTemplateName) continue;
            // Foo.xml and Foo.XML side by side are one template (Foo.xml is the one loaded).
            if (std::find(names.begin(), names.end(), title) != names.end()) continue;
            struct stat st {};
            std::string path = template_dir + std::string(file);
            // stat follows symbolic links, so a link to a template counts, while a dangling link
            // or a folder named like a template is skipped.
            if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            names.push_back(std::move(title));
        }
    }
    // Windows lists a folder in name order; readdir's order is arbitrary.
    std::sort(names.begin(), names.end());
    // Inserted after the sort, so the default stays at index 0 whatever the other names are.
    names.insert(names.begin(), DefaultTemplateText());
    return names;
}

bool SelectTemplate(std::string_view display_text) {
    // The name is set before loading and stays set when loading fails. The companion settings are
    // then still loaded for the new name, so they do not remain those of the previous template.
    theTestConfig.name = TemplateNameFromDisplay(display_text);
    bool loaded = theTestConfig.Load();
    LoadCustomConfig(theTestConfig.templateDir(), theTestConfig.name);
    return loaded;
}

// Returns the first rule the name breaks. The detail text may be null and is written only together
// with kAddTemplateWriteFailed; for an empty or duplicate name it keeps its old content, so
// callers must go by the result code.
int CheckNewTemplateName(const std::string& template_dir, std::string_view name, std::string* detail) {
    if (IsBlank(name)) return kAddTemplateEmptyName;
    if (name == DefaultTemplateText() || name == kDefaultTemplateName) return kAddTemplateDuplicate;
    // The default's name is refused in every listed language, not just the current one: a template
    // called "Default", made under Chinese, would be taken for the default template once the
    // display text is "Default".
    for (std::string_view shown : kDefaultDisplayNames)
        if (name == shown) return kAddTemplateDuplicate;
    auto refuse = [&](std::string why) {
        if (detail) *detail = std::move(why);
        return kAddTemplateWriteFailed;
    };
    if (!IsPortableFileTitle(name)) return refuse("the name holds a character a file name cannot have");
    if (IsCompanionTitle(name)) return refuse("the name holds the suffix of a companion file");
    // The limit counts UTF-8 bytes, not characters; a common Chinese character uses three of them.
    if (name.size() > kMaxTemplateNameBytes)
        return refuse("the name is longer than " + std::to_string(kMaxTemplateNameBytes) + " bytes");
    std::string gbk, refused;
    if (!Utf8ToGbkExact(name, gbk, &refused)) return refuse("the character " + refused + " cannot be stored in the GBK template files");
    if (std::string bad = XmlForbiddenCharacter(name); !bad.empty()) return refuse("the character " + bad + " is not allowed in XML");
    if (FileExists(template_dir + std::string(name) + ".xml") || FileExists(template_dir + std::string(name) + ".XML"))
        return kAddTemplateDuplicate;
    return kAddTemplateOk;
}

int AddTemplate(const std::string& template_dir, std::string_view name, int dev_type,
                std::string_view app_link, std::string* detail) {
    int check = CheckNewTemplateName(template_dir, name, detail);
    if (check != kAddTemplateOk) return check;
    // Runs only after the name has passed, so a refused name leaves nothing on disk.
    CreateDirectoryPath(template_dir);
    // A fresh model: the new template starts from the defaults, not from the current one.
    TestConfigModel fresh;
    fresh.name = std::string(name);
    fresh.devType = dev_type;
    // The path is derived from the name, which must therefore be set first, and is saved in the
    // template as its link to the layout.
    fresh.printFormwork = LabelLayoutPath(template_dir, fresh.name);
    // The layout first: the template names it, and a template file is what makes a name taken.
    std::string error;
    if (!SaveLabelLayout(DefaultLabelLayout(app_link), fresh.printFormwork, &error)) {
        if (detail) *detail = error;
        return kAddTemplateWriteFailed;
    }
    if (!fresh.SaveTo(template_dir + fresh.name + ".xml", &error)) {
        FileExists(fresh.printFormwork, true);
        if (detail) *detail = error;
        return kAddTemplateWriteFailed;
    }
    return kAddTemplateOk;
}

std::string AddTemplateMessage(int result) {
    switch (result) {
        case kAddTemplateOk: return GetText("Success", "成功");
        case kAddTemplateEmptyName: return GetText("TestInfo_MSG_40", "添加模板失败: 模板名称不能为空");
        case kAddTemplateDuplicate: return GetText("TestInfo_MSG_41", "添加模板失败: 模板名称重复");
        // Covers kAddTemplateWriteFailed and any unknown code with one general text; the exact
        // reason is found only in the detail string of AddTemplate.
        default: return GetText("TestInfo_MSG_42", "添加模板失败: 请检查模板名称");
    }
}

}  // namespace velmora

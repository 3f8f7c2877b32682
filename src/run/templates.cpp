#include "run/templates.h"

#include <dirent.h>
#include <sys/stat.h>

#include <tinyxml2.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "custom/custom_config.h"
#include "app/file_util.h"
#include "label/label_layout.h"
#include "app/language.h"
#include "run/test_config.h"
#include "app/text_codec.h"
#include "app/xml_file.h"

namespace velmora {
namespace {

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

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// ".xml" in any case: files copied from Windows often carry ".XML".
bool HasXmlSuffix(std::string_view s) {
    if (s.size() < 4) return false;
    std::string_view suffix = s.substr(s.size() - 4);
    return suffix[0] == '.' && (suffix[1] | 0x20) == 'x' && (suffix[2] | 0x20) == 'm' && (suffix[3] | 0x20) == 'l';
}

// The default template's display name in each shipped language.
constexpr std::string_view kDefaultDisplayNames[] = {"默认", "Default", "默認"};

// Empty, or only spaces, tabs and ideographic spaces (U+3000).
bool IsBlank(std::string_view name) {
    for (size_t i = 0; i < name.size();) {
        if (name[i] == ' ' || name[i] == '\t') {
            ++i;
        } else if (name.substr(i, 3) == "\u3000") {
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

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

// A folder made comparable (symbolic links and "..", resolved as far as it exists).
std::filesystem::path ComparableFolder(std::filesystem::path folder) {
    if (folder.empty()) folder = ".";
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    std::filesystem::path out = ec ? folder.lexically_normal() : canonical;
    if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();  // "dir/" is "dir"
    return out;
}

std::string FileTitle(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The encodings a station file may be in: what XmlBytesToUtf8 decodes.
bool StationEncoding(const std::string& declared) {
    for (std::string_view known : {"", "utf-8", "utf8", "gb2312", "gbk", "gb18030", "cp936"})
        if (declared == known) return true;
    return false;
}

// One file of an imported set as UTF-8 text, refused unless the station's own files could
// carry every character of it.
int ReadImportText(const std::string& path, std::string* utf8, std::string* detail) {
    auto refuse = [&](int result, const std::string& why) {
        if (detail) *detail = path + ": " + why;
        return result;
    };
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(kImportUnreadable, "not a readable file");
    if (static_cast<unsigned long long>(st.st_size) > kMaxImportFileBytes)
        return refuse(kImportTooLarge, "larger than " + std::to_string(kMaxImportFileBytes) + " bytes");
    std::string error;
    const std::optional<std::string> bytes = ReadFileBytes(path, kMaxImportFileBytes, &error);
    if (!bytes) return refuse(kImportUnreadable, error.empty() ? "cannot be read" : error);
    const std::string_view b = *bytes;
    // UTF-16 and UTF-32 files carry NUL bytes; the GBK reading would turn them into noise.
    if (b.substr(0, 2) == "\xFF\xFE" || b.substr(0, 2) == "\xFE\xFF" || b.find('\0') != std::string_view::npos)
        return refuse(kImportBadEncoding, "UTF-16/UTF-32 or binary content");
    if (const std::string declared = XmlDeclaredEncoding(b); !StationEncoding(declared))
        return refuse(kImportBadEncoding, "declares the encoding " + declared);
    std::string text = XmlBytesToUtf8(b);
    // Bytes that are neither UTF-8 nor GBK come out as U+FFFD, which GBK cannot hold either.
    std::string gbk, refused;
    if (!Utf8ToGbkExact(text, gbk, &refused))
        return refuse(kImportBadEncoding, "the character " + refused + " cannot be stored in the GBK station files");
    *utf8 = std::move(text);
    return kImportTemplateOk;
}

bool RootIs(std::string_view utf8, const char* name) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(utf8.data(), utf8.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = doc.RootElement();
    return root && std::string_view(root->Name()) == name;
}

// Removes the files a failed import or export wrote, so no half set is left.
void RemoveAll(const std::vector<std::string>& written) {
    for (const std::string& path : written) FileExists(path, true);
}

}  // namespace

std::string ItemKindName(int type) {
    if (type <= kItemNone || type >= kItemKindCount) return {};
    const KindName& k = kKindNames[type];
    std::string name = GetText(k.key, k.text);
    if (type >= kItemPtzUp && type <= kItemPtzRight) name = GetText("Ptz", "云台") + name;
    return name;
}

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

std::vector<std::string> ListTemplates(const std::string& template_dir) {
    std::vector<std::string> names;
    if (std::unique_ptr<DIR, DirCloser> dir{opendir(template_dir.c_str())}) {
        while (dirent* entry = readdir(dir.get())) {
            std::string_view file = entry->d_name;
            if (!HasXmlSuffix(file)) continue;
            std::string title(file.substr(0, file.size() - 4));
            if (title.empty() || IsCompanionTitle(title) || title == kDefaultTemplateName) continue;
            // Foo.xml and Foo.XML side by side are one template (Foo.xml is the one loaded).
            if (std::find(names.begin(), names.end(), title) != names.end()) continue;
            struct stat st {};
            std::string path = template_dir + std::string(file);
            if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            names.push_back(std::move(title));
        }
    }
    // Windows lists a folder in name order; readdir's order is arbitrary.
    std::sort(names.begin(), names.end());
    names.insert(names.begin(), DefaultTemplateText());
    return names;
}

bool SelectTemplate(std::string_view display_text) {
    theTestConfig.name = TemplateNameFromDisplay(display_text);
    bool loaded = theTestConfig.Load();
    LoadCustomConfig(theTestConfig.templateDir(), theTestConfig.name);
    return loaded;
}

int CheckNewTemplateName(const std::string& template_dir, std::string_view name, std::string* detail) {
    if (IsBlank(name)) return kAddTemplateEmptyName;
    if (name == DefaultTemplateText() || name == kDefaultTemplateName) return kAddTemplateDuplicate;
    for (std::string_view shown : kDefaultDisplayNames)
        if (name == shown) return kAddTemplateDuplicate;
    auto refuse = [&](std::string why) {
        if (detail) *detail = std::move(why);
        return kAddTemplateWriteFailed;
    };
    if (!IsPortableFileTitle(name)) return refuse("the name holds a character a file name cannot have");
    if (IsCompanionTitle(name)) return refuse("the name holds the suffix of a companion file");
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
    CreateDirectoryPath(template_dir);
    // A fresh model: the new template starts from the defaults, not from the current one.
    TestConfigModel fresh;
    fresh.name = std::string(name);
    fresh.devType = dev_type;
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

TemplateSetFiles TemplateSetFor(const std::string& template_file) {
    TemplateSetFiles set;
    set.base = HasXmlSuffix(template_file) ? template_file.substr(0, template_file.size() - 4) : template_file;
    set.layout = set.base + "_printFrom.xml";
    set.custom = set.base + "_CustomConfig.xml";
    set.name = FileTitle(set.base);
    return set;
}

bool ExportTemplate(const TestConfigModel& model, const std::string& dest, std::string* detail) {
    auto refuse = [&](std::string why) {
        if (detail) *detail = std::move(why);
        return false;
    };
    if (!HasXmlSuffix(dest)) return refuse(dest + ": a template file ends in .xml");
    const TemplateSetFiles set = TemplateSetFor(dest);
    if (IsCompanionTitle(set.name))
        return refuse(dest + ": the name of a label layout or custom configuration file");
    // The template folder's files come from adding and importing, whose name rules an export
    // would pass by; writing the set over the template's own files could also lose them.
    if (!model.templateDir().empty() &&
        ComparableFolder(std::filesystem::path(dest).parent_path()) == ComparableFolder(model.templateDir()))
        return refuse(dest + ": the template folder itself (import the set instead)");

    const std::string dir = model.templateDir();
    const std::string own_layout = LabelLayoutPath(dir, model.name);
    const std::string own_custom = CustomConfigPath(dir, model.name);
    std::vector<std::string> written;
    std::string error;
    TestConfigModel out = model;
    if (FileExists(own_layout)) {
        TipsConfig layout;
        InitLabelLayout(layout);
        if (!LoadLabelLayout(layout, own_layout)) return refuse(own_layout + ": cannot be read");
        if (!SaveLabelLayout(layout, set.layout, &error)) return refuse(error);
        written.push_back(set.layout);
        out.printFormwork = set.layout;
    } else {
        FileExists(set.layout, true);
    }
    if (FileExists(own_custom)) {
        _CUSTOM_CONFIG_PARAM custom;
        ResetCustomConfig(custom);
        if (!ReadCustomConfigFile(custom, own_custom)) {
            RemoveAll(written);
            return refuse(own_custom + ": cannot be read");
        }
        if (!WriteXmlFileGbk(set.custom, CustomConfigXml(custom), &error)) {
            RemoveAll(written);
            return refuse(error);
        }
        written.push_back(set.custom);
    } else {
        FileExists(set.custom, true);
    }
    if (!out.SaveTo(dest, &error)) {
        RemoveAll(written);
        return refuse(error.empty() ? dest + ": cannot be written" : error);
    }
    return true;
}

int ImportTemplate(const std::string& template_dir, const std::string& source, std::string_view name,
                   std::string_view app_link, std::string* detail) {
    const int check = CheckNewTemplateName(template_dir, name, detail);
    if (check != kAddTemplateOk) return check;
    auto refuse = [&](int result, std::string why) {
        if (detail) *detail = std::move(why);
        return result;
    };

    std::string text;
    if (int r = ReadImportText(source, &text, detail); r != kImportTemplateOk) return r;
    // The station's loader takes any root; an import must not turn another kind of XML file
    // (a layout, a custom configuration, anything) into a template of defaults.
    if (!RootIs(text, "TEST_CONFIG")) return refuse(kImportNotTemplate, source + ": the root element is not TEST_CONFIG");
    TestConfigModel model;
    model.setTemplateDir(template_dir);
    model.name = std::string(name);
    if (!model.ReadXml(text)) return refuse(kImportNotTemplate, source + ": does not parse");

    const TemplateSetFiles set = TemplateSetFor(source);
    TipsConfig layout;
    if (FileExists(set.layout)) {
        if (int r = ReadImportText(set.layout, &text, detail); r != kImportTemplateOk) return r;
        InitLabelLayout(layout);
        if (!RootIs(text, "TipsConfig") || !ParseLabelLayout(layout, text))
            return refuse(kImportBadCompanion, set.layout + ": not a label layout (root TipsConfig)");
    } else {
        layout = DefaultLabelLayout(app_link);
    }
    _CUSTOM_CONFIG_PARAM custom{};
    if (FileExists(set.custom)) {
        if (int r = ReadImportText(set.custom, &text, detail); r != kImportTemplateOk) return r;
        if (!RootIs(text, "CUSTOM_CONFIG") || !ParseCustomConfig(custom, text))
            return refuse(kImportBadCompanion, set.custom + ": not a custom configuration (root CUSTOM_CONFIG)");
    } else {
        // Written, not left to the load rules: a file of an earlier template of this name
        // must not become this one's.
        ResetCustomConfig(custom);
    }

    // The companions first: the template names them, and its file is what makes the name taken.
    CreateDirectoryPath(template_dir);
    model.printFormwork = LabelLayoutPath(template_dir, model.name);
    const std::string custom_path = CustomConfigPath(template_dir, model.name);
    std::vector<std::string> written;
    std::string error;
    if (!SaveLabelLayout(layout, model.printFormwork, &error)) return refuse(kImportWriteFailed, error);
    written.push_back(model.printFormwork);
    if (!WriteXmlFileGbk(custom_path, CustomConfigXml(custom), &error)) {
        RemoveAll(written);
        return refuse(kImportWriteFailed, error);
    }
    written.push_back(custom_path);
    if (!model.SaveTo(template_dir + model.name + ".xml", &error)) {
        RemoveAll(written);
        return refuse(kImportWriteFailed, error);
    }
    return kImportTemplateOk;
}

std::string ImportTemplateMessage(int result) {
    switch (result) {
        case kImportTemplateOk: return GetText("Success", "成功");
        case kAddTemplateEmptyName:
        case kAddTemplateDuplicate:
        case kAddTemplateWriteFailed: return AddTemplateMessage(result);
        case kImportNotTemplate: return GetText("TemplateImportNotTemplate", "导入模板失败: 文件不是测试模板");
        case kImportTooLarge: return GetText("TemplateImportTooLarge", "导入模板失败: 文件过大");
        case kImportBadEncoding: return GetText("TemplateImportEncoding", "导入模板失败: 文件的编码或字符不受支持");
        case kImportUnreadable: return GetText("TemplateImportUnreadable", "导入模板失败: 文件无法读取");
        case kImportBadCompanion:
            return GetText("TemplateImportBadCompanion", "导入模板失败: 同名的打印模板或自定义配置文件不正确");
        default: return GetText("Failed", "失败");
    }
}

std::string AddTemplateMessage(int result) {
    switch (result) {
        case kAddTemplateOk: return GetText("Success", "成功");
        case kAddTemplateEmptyName: return GetText("TestInfo_MSG_40", "添加模板失败: 模板名称不能为空");
        case kAddTemplateDuplicate: return GetText("TestInfo_MSG_41", "添加模板失败: 模板名称重复");
        default: return GetText("TestInfo_MSG_42", "添加模板失败: 请检查模板名称");
    }
}

}  // namespace velmora

#pragma once
// Templates: listing, choosing and adding them, and the kinds of timed auto-test items.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class TestConfigModel;

// Auto-test item kinds (the `type` of a _TEST_ITEM). 0 is "no kind": the item player stops there.
enum ItemKind : int {
    kItemNone = 0,
    kItemAudio = 1,
    kItemWifi = 2,
    kItemAlarmAudio = 3,
    kItemPtzUp = 4,
    kItemPtzDown = 5,
    kItemPtzLeft = 6,
    kItemPtzRight = 7,
    kItemIrCutDay = 8,
    kItemIrCutNight = 9,
    kItemWhiteLed = 10,
    kItemIrLamp = 11,
    kItemRedBlueLamp = 12,
    kItemLeftLens = 13,
    kItemRightLens = 14,
    kItemPtzReset = 15,
    kItemKindCount = 16,
};

// The looked-up display name of a kind; empty for a number that is no kind.
std::string ItemKindName(int type);
// How long an item may run, in seconds: the range the item dialog offers ("测试时间(1-15)").
constexpr int kMinItemSeconds = 1;
constexpr int kMaxItemSeconds = 15;
// The kind whose display name equals `name` (0 when none does).
int ItemKindFromName(std::string_view name);

// The looked-up name of the default template ("默认").
std::string DefaultTemplateText();
// The template name behind a display text: the default entry, or an empty one, is "TestConfig".
std::string TemplateNameFromDisplay(std::string_view display_text);

// The default entry followed by every template in the folder: *.xml files (any case of the
// suffix, "*.XML" too) that are not a template's label layout or custom configuration, sorted
// by name. The default template's own file is not listed again.
std::vector<std::string> ListTemplates(const std::string& template_dir);

// Makes the template behind `display_text` current: theTestConfig loads it and the custom
// configuration reloads. The result of the test configuration's load.
bool SelectTemplate(std::string_view display_text);

// Adding a template.
enum AddTemplateResult : int {
    kAddTemplateOk = 0,
    kAddTemplateEmptyName = -1,    // "模板名称不能为空"
    kAddTemplateDuplicate = -2,    // "模板名称重复"
    kAddTemplateWriteFailed = -3,  // "请检查模板名称"
};

// Longest template name in (UTF-8) file-name bytes: the longest companion file name
// (<name>_CustomConfig.xml) with the suffix of its temporary file (".tmp.XXXXXX") must fit
// the 255 bytes a file name may have.
inline constexpr std::size_t kMaxTemplateNameBytes = 255 - 17 - 11;

// Which refusal, if any, a new template name meets before anything is written. A blank name
// is empty; the default template's name in any language ("默认", "Default", "默認") is a
// duplicate. A name that cannot be a file name on every station (a path separator, a character
// Windows refuses, a control character, the suffix of a companion file, longer than
// kMaxTemplateNameBytes, a character the GBK files cannot hold) is refused like a failed write;
// `detail` (when given) then says why.
int CheckNewTemplateName(const std::string& template_dir, std::string_view name, std::string* detail = nullptr);

// Adds a template with the defaults and the given device kind (0, 1 or 2): writes its default
// label layout and then <name>.xml, which names it, so a crash never leaves a template without
// its layout; a failed write removes what this call made. 0 or the refusal that applies;
// `detail` (when given) says why a write failed.
int AddTemplate(const std::string& template_dir, std::string_view name, int dev_type,
                std::string_view app_link, std::string* detail = nullptr);

// The looked-up message for a refusal ("成功" for kAddTemplateOk).
std::string AddTemplateMessage(int result);

// Moving templates between stations. A template travels as a set of files side by side:
// <base>.xml (the template), <base>_printFrom.xml (its label layout) and
// <base>_CustomConfig.xml (its custom configuration), the same suffixes the template folder
// uses, so a set copied into that folder by hand is a template too.

// The set's files for a template file path (".xml" in any case is dropped to make the base);
// `name` is the base's file name, the name an imported set gets.
struct TemplateSetFiles {
    std::string base, layout, custom, name;
};
TemplateSetFiles TemplateSetFor(const std::string& template_file);

// Writes `model` (its values as they would be stored) to `dest` and, when the template has
// them, its label layout and custom configuration next to it; a companion the template does
// not have is removed from the destination, so the set never carries another template's
// file. Companions are written first, every file atomically; on a failed write the files this
// call wrote are removed again. False with `detail` saying why.
bool ExportTemplate(const TestConfigModel& model, const std::string& dest, std::string* detail = nullptr);

// Importing refuses before anything is written: the name's refusals of CheckNewTemplateName
// (kAddTemplateEmptyName, kAddTemplateDuplicate, kAddTemplateWriteFailed) or one of these.
enum ImportTemplateResult : int {
    kImportTemplateOk = 0,
    kImportNotTemplate = -10,     // not XML, or its root is not TEST_CONFIG
    kImportTooLarge = -11,        // over kMaxImportFileBytes
    kImportBadEncoding = -12,     // an encoding or a character the station files cannot hold
    kImportUnreadable = -13,      // missing, not a plain file, or cannot be read
    kImportBadCompanion = -14,    // the layout or custom configuration beside it is not one
    kImportWriteFailed = -15,     // the folder refused a write (nothing of the import is left)
};
inline constexpr std::size_t kMaxImportFileBytes = 4u << 20;

// Imports the template file `source` as template `name` into `template_dir`, with the label
// layout and custom configuration found beside it (see TemplateSetFor). A missing layout gets
// the default one (made with `app_link`), a missing custom configuration the defaults. The
// layout path stored in the file is not followed: it names a file of the other station. The
// companions are written before the template that names them. 0 or the refusal; `detail` says
// which file and why.
int ImportTemplate(const std::string& template_dir, const std::string& source, std::string_view name,
                   std::string_view app_link, std::string* detail = nullptr);

// The looked-up message for an import result (name refusals as for adding).
std::string ImportTemplateMessage(int result);

}  // namespace velmora

/*
 * Runs the built program through a shell and checks the output, exit status and files of its
 * template and label commands. Each test works in a temporary workspace, which it fills either
 * through the program itself or by saving files with the library, and then reads back what the
 * program prints. Lines of the form key=value are split into a map, while items, warnings and
 * errors are compared as text. That text depends on the language, so each run sets its own locale.
 * Several expected values are computed with the library and follow its changes; the literal ones
 * must be updated by hand.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "files_test_support.h"
#include "app/deploy_settings.h"
#include "app/file_util.h"
#include "label/label_layout.h"
#include "label/label_output.h"
#include "app/protect.h"
#include "run/templates.h"
#include "run/test_config.h"
#include "app/xml_values.h"

namespace velmora {
namespace {

using testing::TempDir;

// A status of -1 means that the command could not be started or did not exit normally.
struct ProgramRun {
    int status;
    std::string out;
};

// Runs the program with `args` (already quoted) in `locale` and collects its standard output
// (with `streams` "2>&1 >/dev/null": its standard error instead).
ProgramRun Velmora(const std::string& args, const std::string& locale = "zh_CN.UTF-8",
                   const std::string& streams = "2>/dev/null") {
    // `args` goes to the shell as it is, which is why callers put paths in single quotes. The
    // order in "2>&1 >/dev/null" matters: standard error is first pointed at the pipe and only
    // then is standard output dropped. The other way round both would be lost.
    std::string cmd = "LC_ALL=" + locale + " '" + std::string(VELMORA_PROGRAM) + "' " + args + " " + streams;
    ProgramRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose returns a wait status, from which the exit code can be taken only if the command
    // exited normally.
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Lines containing a colon are left out, which drops the item and component lines but also any
// value with a colon in it, such as a link. Those have to be searched for in the raw output.
std::map<std::string, std::string> KeyValues(const std::string& out) {
    std::map<std::string, std::string> kv;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line.find(':') == std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

TEST(FilesCommand, ShowOfAFreshlyAddedTemplatePrintsTheDefaults) {
    TempDir tmp;
    const std::string ws = "--workspace '" + tmp.dir() + "'";
    ASSERT_EQ(Velmora("template add Line2 --type 1 " + ws).status, 0);
    ProgramRun show = Velmora("template show Line2 " + ws);
    ASSERT_EQ(show.status, 0);
    auto kv = KeyValues(show.out);

    // What a fresh model holds, with the chosen kind and its companion layout.
    TestConfigModel want;
    want.devType = 1;
    want.printFormwork = tmp.dir() + "Data/TestForm/Line2_printFrom.xml";
    // The expected values come from the model's own XML, so a changed default needs no change
    // here.
    const std::string xml = want.ToXml("");
    size_t fields = 0;
    // `at` stands on the =" of an attribute: the name runs back to the space before it and the
    // value on to the next quotation mark. For devType="1" this gives devType and 1. The step of 2
    // moves past the =" just handled, and `count` is the first attribute that is no longer an
    // option.
    for (size_t at = xml.find("CONFIG_OPTIONS "); (at = xml.find("=\"", at)) != std::string::npos; at += 2) {
        size_t name_start = xml.rfind(' ', at) + 1;
        std::string name = xml.substr(name_start, at - name_start);
        if (name == "count") break;
        std::string value = xml.substr(at + 2, xml.find('"', at + 2) - at - 2);
        EXPECT_EQ(kv[name], value) << name;
        ++fields;
    }
    // The fixed number catches a scan that stops early. It has to be raised when an option is
    // added to the model.
    EXPECT_EQ(fields, 36u);
    EXPECT_EQ(kv["name"], "Line2");
    EXPECT_EQ(kv["items"], "0");

    ProgramRun list = Velmora("template list " + ws);
    EXPECT_EQ(list.status, 0);
    // The default entry comes first even though no file for it was created.
    EXPECT_EQ(list.out, "默认\nLine2\n");

    // The default layout's QR code carries the station's app-download link.
    ProgramRun label = Velmora("label show Line2 " + ws);
    ASSERT_EQ(label.status, 0);
    // The whole output is searched because the link contains a colon and KeyValues would skip its
    // line.
    EXPECT_NE(label.out.find("value=" + DeploySettings::Factory().AppDownloadLink() + "\n"), std::string::npos)
        << label.out;
}

TEST(FilesCommand, ShowListsItemsAndHidesTheWifiPassword) {
    TempDir tmp;
    const std::string dir = tmp.dir() + "Data/TestForm/";
    TestConfigModel m;
    m.wifi_pass = "do-not-print";
    m.items = {{4, 3}, {11, 20}};
    CreateDirectoryPath(dir);
    ASSERT_TRUE(m.SaveTo(dir + "P.xml"));
    ProgramRun show = Velmora("template show P --workspace '" + tmp.dir() + "'");
    ASSERT_EQ(show.status, 0);
    // The password must not appear anywhere in the output, not only on its own line.
    EXPECT_EQ(show.out.find("do-not-print"), std::string::npos);
    // Twelve characters are shown as eight asterisks, so the mask does not give away the length.
    EXPECT_NE(show.out.find("wifi_pass=********\n"), std::string::npos);
    // Items are counted from 1 in the output, and the pair {4, 3} is the type followed by the
    // seconds.
    EXPECT_NE(show.out.find("item 1: type=4 sec=3 name=" + ItemKindName(4) + "\n"), std::string::npos);
    EXPECT_NE(show.out.find("item 2: type=11 sec=20 name=" + ItemKindName(11) + "\n"), std::string::npos);
}

TEST(FilesCommand, LabelShowPrintsSizeAndComponents) {
    TempDir tmp;
    const std::string dir = tmp.dir() + "Data/TestForm/";
    CreateDirectoryPath(dir);
    TipsConfig l = DefaultLabelLayout("http://a");
    l.width = 55.5;
    // The default layout has five components, so this one is printed as number 6. The last two
    // arguments are flag and isCuston, in that order.
    AddLabelComponent(l, kLabelText, 1, 4, 5, 6, 7, 2.5, "合格", 0, 1);
    ASSERT_TRUE(SaveLabelLayout(l, dir + "P_printFrom.xml"));
    ProgramRun show = Velmora("label show P --workspace '" + tmp.dir() + "'");
    ASSERT_EQ(show.status, 0);
    auto kv = KeyValues(show.out);
    // Sizes are printed without needless decimals: 55.5 but 40.
    EXPECT_EQ(kv["width"], "55.5");
    EXPECT_EQ(kv["height"], "40");
    EXPECT_EQ(kv["components"], "6");
    EXPECT_NE(show.out.find("component 6: type=0 bShow=1 x=4 y=5 width=6 height=7 font=2.5 flag=0 isCuston=1 "
                            "value=合格\n"),
              std::string::npos)
        << show.out;
}

// `label show` points out what will not scan: a text over a symbol, a box too small for 2 dots
// per module at the resolution asked for; the factory default has neither.
TEST(FilesCommand, LabelShowWarnsOfTextOverSymbolsAndModulesUnderTwoDots) {
    TempDir tmp;
    const std::string dir = tmp.dir() + "Data/TestForm/";
    CreateDirectoryPath(dir);
    ASSERT_TRUE(SaveLabelLayout(DefaultLabelLayout("http://a"), dir + "Clear_printFrom.xml"));
    TipsConfig l = DefaultLabelLayout("http://a");
    AddLabelComponent(l, kLabelText, 1, 5, 12, 0, 0, 3, "合格", 0, 1);            // over the QR code
    // 30 mm are about 239 dots at 203 dpi, or 1.1 for each of the 211 modules, and about 708 dots
    // at 600 dpi, or 3.4 for each. Only the lower resolution falls under 2.
    l.components[kLabelIndexSerial] = {kLabelBarcode, 1, 30, 3, 30, 10, 0, "", 0, 0};  // 30 mm for 211 modules
    ASSERT_TRUE(SaveLabelLayout(l, dir + "Crowded_printFrom.xml"));

    auto warnings = [](const std::string& out) {
        std::vector<std::string> lines;
        // Each warning is taken from its prefix to the end of its line, and the search goes on one
        // character after the last hit.
        for (std::size_t at = out.find("warning: "); at != std::string::npos; at = out.find("warning: ", at + 1))
            lines.push_back(out.substr(at, out.find('\n', at) - at));
        return lines;
    };
    const std::string ws = " --workspace '" + tmp.dir() + "'";
    // The untouched default layout must give no warning at either resolution.
    for (const char* dpi : {"203", "600"}) {
        ProgramRun clear = Velmora(std::string("label show Clear --dpi ") + dpi + ws);
        ASSERT_EQ(clear.status, 0);
        EXPECT_TRUE(warnings(clear.out).empty()) << clear.out;
    }
    // At 203 dpi the 30 mm barcode has 1 dot per module; at 600 dpi it has 3.
    ProgramRun at203 = Velmora("label show Crowded --dpi 203" + ws);
    ASSERT_EQ(at203.status, 0);
    const std::vector<std::string> w203 = warnings(at203.out);
    // The warning about the module size comes first and names the barcode by its sample serial and
    // the resolution. The one about the overlap follows and names both the text and the symbol
    // beneath it.
    ASSERT_EQ(w203.size(), 2u) << at203.out;
    EXPECT_NE(w203[0].find(std::string(kLabelSampleSerial)), std::string::npos) << w203[0];
    EXPECT_NE(w203[0].find("203"), std::string::npos) << w203[0];
    EXPECT_NE(w203[1].find("合格"), std::string::npos) << w203[1];
    EXPECT_NE(w203[1].find(std::string(kLabelSampleCloudId)), std::string::npos) << w203[1];
    ProgramRun at600 = Velmora("label show Crowded --dpi 600" + ws);
    const std::vector<std::string> w600 = warnings(at600.out);
    // The overlap does not depend on the resolution, so it is the one warning that stays.
    ASSERT_EQ(w600.size(), 1u) << at600.out;
    EXPECT_NE(w600[0].find("合格"), std::string::npos) << w600[0];
}

TEST(FilesCommand, NamesFollowTheOperatorsLanguage) {
    TempDir tmp;
    const std::string dir = tmp.dir() + "Data/TestForm/";
    CreateDirectoryPath(dir);
    TestConfigModel m;
    m.items = {{4, 3}, {2, 1}};
    ASSERT_TRUE(m.SaveTo(dir + "Q.xml"));
    TestConfigModel def;
    // The 2 is looked for in the output below, as proof that TestConfig.xml was really read.
    def.devType = 2;
    ASSERT_TRUE(def.SaveTo(dir + "TestConfig.xml"));
    const std::string ws = " --workspace '" + tmp.dir() + "'";
    const struct {
        const char* locale;
        const char* default_entry;
        const char* item1;
        const char* item2;
    } cases[] = {
        {"zh_CN.UTF-8", "默认", "云台向上转动", "WIFI测试"},
        {"zh_TW.UTF-8", "默認", "雲臺向上轉動", "WIFI測試"},
        {"en_US.UTF-8", "Default", "PTZ rotate up", "WiFi test"},
    };
    for (const auto& c : cases) {
        // TestConfig.xml is listed under the name of the default entry in the operator's language
        // and not under its file name.
        EXPECT_EQ(Velmora("template list" + ws, c.locale).out, std::string(c.default_entry) + "\nQ\n") << c.locale;
        std::string show = Velmora("template show Q" + ws, c.locale).out;
        EXPECT_NE(show.find(std::string("item 1: type=4 sec=3 name=") + c.item1 + "\n"), std::string::npos) << show;
        EXPECT_NE(show.find(std::string("item 2: type=2 sec=1 name=") + c.item2 + "\n"), std::string::npos) << show;
        // The default entry of the language selects TestConfig.
        ProgramRun def_show = Velmora(std::string("template show '") + c.default_entry + "'" + ws, c.locale);
        EXPECT_EQ(def_show.status, 0) << c.locale;
        auto kv = KeyValues(def_show.out);
        // The name printed is that of the file, whatever the language of the entry used to select
        // it.
        EXPECT_EQ(kv["name"], "TestConfig") << c.locale;
        EXPECT_EQ(kv["devType"], "2") << c.locale;
    }
}

TEST(FilesCommand, RefusalsAndMissingFiles) {
    TempDir tmp;
    const std::string ws = " --workspace '" + tmp.dir() + "'";
    // Status 1 stands for a name that is refused or a file that is not there, and 2 for a command
    // line that is wrong in itself, such as an unknown type or subcommand. "Default" is refused
    // although these runs use the Chinese locale, where the entry has another name.
    const std::pair<std::string, int> cases[] = {
        {"template show Nope", 1},
        {"template show ../../etc/passwd", 1},
        {"label show Nope", 1},
        {"template add TestConfig", 1},
        {"template add 'a/b'", 1},
        {"template add X --type 3", 2},
        {"template add X --type 7", 2},
        {"template add X --type 1x", 2},
        {"template add '   '", 1},
        {"template add Default", 1},
        {"template add '©'", 1},
        {"template frob", 2},
        {"label", 2},
    };
    for (const auto& [args, status] : cases) EXPECT_EQ(Velmora(args + ws).status, status) << args;
    EXPECT_EQ(Velmora("template list" + ws).out, "默认\n") << "nothing was created by the refusals";
}

// Standard error of a run whose standard output is not wanted, and its exit status.
ProgramRun VelmoraErrors(const std::string& args) {
    return Velmora(args, "zh_CN.UTF-8", "2>&1 >/dev/null");
}

TEST(FilesCommand, BrokenFilesAreNamedWithTheParsersReasonAndLine) {
    TempDir tmp;
    const std::string ws = " --workspace '" + tmp.dir() + "'";
    const std::string form = tmp.dir() + "Data/TestForm/";
    std::filesystem::create_directories(form);
    // Blank space alone counts as empty. In the last case the line reported is 3, where the
    // unclosed element starts, and not 4, where the wrong closing tag stands.
    const struct {
        const char* bytes;
        const char* reason;
    } cases[] = {
        {"", "the file is empty"},
        {"  \r\n", "the file is empty"},
        {"<TEST_CONFIG><CONFIG_OPTIONS devType=", "line 1: XML_ERROR_PARSING_ATTRIBUTE (XMLElement name=CONFIG_OPTIONS)"},
        {"\x89PNG\r\n\x1a\n\x01\x02", "line 1: XML_ERROR_PARSING_TEXT"},
        {"<?xml version=\"1.0\"?>\n<TEST_CONFIG>\n<CONFIG_OPTIONS>\n</TEST_CONFIG>\n",
         "line 3: XML_ERROR_MISMATCHED_ELEMENT (XMLElement name=CONFIG_OPTIONS)"},
    };
    for (const auto& c : cases) {
        // The template and its layout get the same bytes, so both commands must give the same
        // reason and differ only in the words before it.
        testing::WriteBytes(form + "Bad.xml", c.bytes);
        testing::WriteBytes(form + "Bad_printFrom.xml", c.bytes);
        const ProgramRun show = VelmoraErrors("template show Bad" + ws);
        EXPECT_EQ(show.status, 1) << c.reason;
        // The whole of standard error is compared, so a second message would fail the test.
        EXPECT_EQ(show.out, "velmora: cannot read " + form + "Bad.xml: " + c.reason + "\n");
        const ProgramRun label = VelmoraErrors("label show Bad" + ws);
        EXPECT_EQ(label.status, 1) << c.reason;
        EXPECT_EQ(label.out, "velmora: cannot read the label layout " + form + "Bad_printFrom.xml: " + c.reason + "\n");
    }
}

TEST(FilesCommand, ATemplateWithAnotherRootElementIsShownWithAWarning) {
    TempDir tmp;
    const std::string ws = " --workspace '" + tmp.dir() + "'";
    std::filesystem::create_directories(tmp.dir() + "Data/TestForm");
    // The root belongs to a label layout, but the options inside are readable. The command
    // therefore succeeds, prints devType 2 and puts its warning on standard error only.
    testing::WriteBytes(tmp.dir() + "Data/TestForm/Odd.xml", "<TipsConfig width=\"40\"><CONFIG_OPTIONS devType=\"2\"/></TipsConfig>");
    const ProgramRun warned = VelmoraErrors("template show Odd" + ws);
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.out, "velmora: " + tmp.dir() + "Data/TestForm/Odd.xml: the root element is <TipsConfig>, not "
                          "<TEST_CONFIG>: is this a test template? Read as one, missing values take their defaults\n");
    EXPECT_EQ(KeyValues(Velmora("template show Odd" + ws).out)["devType"], "2");
    ASSERT_EQ(Velmora("template add Fine" + ws).status, 0);
    EXPECT_EQ(VelmoraErrors("template show Fine" + ws).out, "");  // a template of ours: no warning
}

}  // namespace
}  // namespace velmora

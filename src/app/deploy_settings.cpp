/*
 * Loads the deployment values from an INI file, or creates that file from the built-in factory
 * values when there is none. One table ties each key to its member, a plain text or a sealed
 * secret, and drives both the creation and the reading. Load fills absent and empty keys from the
 * factory set, leaves an unreadable secret empty, and at the end replaces the base URL, client id
 * or search targets if they are unusable, with a notice. Numbers stay texts until an accessor
 * parses them; one that is malformed or out of range falls back there, without a notice.
 */
#include "app/deploy_settings.h"

#include "app/socket_clock.h"

#include <arpa/inet.h>
#include <unistd.h>

#include "app/file_util.h"
#include "app/ini_document.h"
#include "app/ini_settings.h"
#include "app/protect.h"
#include "app/shown_text.h"

#include <optional>

namespace velmora {
namespace {

// Creation, reading and the adding of missing keys share this name, and the last line of kHeader
// opens the same section; all of them must agree or stored values are not found.
constexpr const char* kSection = "Deploy";

// A key and its member: a text, or a secret (stored protected, kept sealed).
struct Entry {
    // In each row of kEntries exactly one of the two member pointers is set. Get and Set branch on
    // text, Load on secret, so a row with both or neither would be handled inconsistently.
    const char* key;
    std::string DeploySettings::*text;
    SealedSecret DeploySettings::*secret;

    // The value as a text (a secret opened into locked memory for the caller's use).
    LockedSecret Get(const DeploySettings& d) const { return text ? LockedSecret(d.*text) : (d.*secret).Open(); }
    // An empty value clears the member; Load relies on that for a secret it cannot read.
    void Set(DeploySettings& d, std::string_view value) const {
        if (text)
            d.*text = std::string(value);
        else
            d.*secret = SealedSecret(value);
    }
};

// A setting without a row here is neither read from the file nor written to it. Both branches of
// Load walk this table, so a new row also reaches stations that already have a file: its key is
// absent there and is added with the factory value.
constexpr Entry kEntries[] = {
    {"FactoryBaseUrl", &DeploySettings::FactoryBaseUrl, nullptr},
    {"FactoryClientId", &DeploySettings::FactoryClientId, nullptr},
    {"FactoryClientSecret", nullptr, &DeploySettings::FactoryClientSecret},
    {"AppDownloadHost", &DeploySettings::AppDownloadHost, nullptr},
    {"DefaultDevicePassword", nullptr, &DeploySettings::DefaultDevicePassword},
    {"SuperPassword", nullptr, &DeploySettings::SuperPassword},
    {"P2PServerString", &DeploySettings::P2PServerString, nullptr},
    {"SearchTargets", &DeploySettings::SearchTargets, nullptr},
    {"PrintJobWaitSeconds", &DeploySettings::PrintJobWaitSeconds, nullptr},
    {"UpgradeRebootSeconds", &DeploySettings::UpgradeRebootSeconds, nullptr},
    {"StationId", &DeploySettings::StationId, nullptr},
    {"AllowCoreDumps", &DeploySettings::AllowCoreDumps, nullptr},
    {"FailSound", &DeploySettings::FailSound, nullptr},
    {"CloudIdPoolLow", &DeploySettings::CloudIdPoolLow, nullptr},
    {"AnswerLimitMsPtzDirection", &DeploySettings::AnswerLimitMsPtzDirection, nullptr},
    {"AnswerLimitMsPtzStep", &DeploySettings::AnswerLimitMsPtzStep, nullptr},
    {"AnswerLimitMsAlarmList", &DeploySettings::AnswerLimitMsAlarmList, nullptr},
    {"AnswerLimitMsIrCut", &DeploySettings::AnswerLimitMsIrCut, nullptr},
    {"AnswerLimitMsNetwork", &DeploySettings::AnswerLimitMsNetwork, nullptr},
    {"AnswerLimitMsSdCard", &DeploySettings::AnswerLimitMsSdCard, nullptr},
    {"LabelLanguage", &DeploySettings::LabelLanguage, nullptr},
    {"LabelDpi", &DeploySettings::LabelDpi, nullptr},
    {"ResultsServer", &DeploySettings::ResultsServer, nullptr},
    {"ResultsServerPassword", nullptr, &DeploySettings::ResultsServerPassword},
    {"ResultsServerMigrate", &DeploySettings::ResultsServerMigrate, nullptr},
    {"DashboardListen", &DeploySettings::DashboardListen, nullptr},
    {"DashboardToken", nullptr, &DeploySettings::DashboardToken},
    {"TestSockets", &DeploySettings::TestSockets, nullptr},
};

// Each answer limit: its deploy.ini value and where it lands.
struct AnswerLimitEntry {
    std::string DeploySettings::*setting;
    int AnswerLimits::*limit;
};

// Used in both directions: Factory turns the numbers of a default AnswerLimits into texts
// (networkMs 3000 becomes "3000"), and AnswerLimitsMs parses the texts back into the same members.
// A limit without a row would have an empty factory text and keep its built-in number whatever the
// file says.
constexpr AnswerLimitEntry kAnswerLimitEntries[] = {
    {&DeploySettings::AnswerLimitMsPtzDirection, &AnswerLimits::ptzDirectionMs},
    {&DeploySettings::AnswerLimitMsPtzStep, &AnswerLimits::ptzStepMs},
    {&DeploySettings::AnswerLimitMsAlarmList, &AnswerLimits::alarmListMs},
    {&DeploySettings::AnswerLimitMsIrCut, &AnswerLimits::irCutMs},
    {&DeploySettings::AnswerLimitMsNetwork, &AnswerLimits::networkMs},
    {&DeploySettings::AnswerLimitMsSdCard, &AnswerLimits::sdCardMs},
};

// A whole decimal number from lo to hi; nullopt for anything else (signs, fractions, blanks).
std::optional<int> WholeNumberIn(const std::string& s, int lo, int hi) {
    // At most nine digits keep n at or below 999999999, which fits a 32-bit int, so the loop
    // cannot overflow. The cap counts characters, not size: "0000000500" has ten and is refused,
    // while "0500" is read as 500.
    if (s.empty() || s.size() > 9) return std::nullopt;
    int n = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + (ch - '0');
    }
    // Both ends belong to the range: for 500 to 600000, "500" passes and "499" does not.
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

// A factory label printer finishes a page in about a second; the margin covers a printer
// waking up or feeding a new roll without calling a good print unconfirmed.
constexpr int kFactoryPrintJobWaitSeconds = 30;
// This bound and the ones below are also spelled out in kHeader and in the comments of
// deploy_settings.h, so a change here has to be made there as well.
constexpr int kMaxPrintJobWaitSeconds = 600;
// A camera writes its image and restarts in one to two minutes; one that is not back after
// three has not taken the upgrade (or not come back at all) and must not hold the line.
constexpr int kFactoryUpgradeRebootSeconds = 180;
constexpr int kMinUpgradeRebootSeconds = 10;
constexpr int kMaxUpgradeRebootSeconds = 3600;

constexpr int kFactoryCloudIdPoolLow = 20;
constexpr int kMaxCloudIdPoolLow = 100000;

// Whoever provisions a line opens this file first; it says what each value is for. ASCII
// only, so it reads the same in GBK and UTF-8, and no '=' so no line of it can pass for a key.
constexpr const char* kHeader =
    "; Deployment values of this station (not operator choices). Edit them to provision a\r\n"
    "; production line; an empty or missing value takes its factory value. Values in the form\r\n"
    "; enc1:... are secrets protected with this user's key (~/.config/velmora/key); a secret\r\n"
    "; written here in plain text works too and is kept as written.\r\n"
    ";\r\n"
    "; FactoryBaseUrl         scheme and host of the factory server, no trailing slash\r\n"
    "; FactoryClientId        the station's client id at the factory server (32 hex digits)\r\n"
    "; FactoryClientSecret    its client secret (32 hex digits; secret)\r\n"
    "; AppDownloadHost        scheme and host of the app-download link printed on labels\r\n"
    "; DefaultDevicePassword  password of the cameras' default account (secret)\r\n"
    "; SuperPassword          password of the protected dialogs (secret)\r\n"
    "; P2PServerString        P2P server string written to the cameras\r\n"
    "; SearchTargets          where the camera search goes: IPv4 addresses separated by commas.\r\n"
    ";                        The factory value reaches only this computer (loopback); on the\r\n"
    ";                        line set the broadcast address of the camera LAN, for example\r\n"
    ";                        192.168.1.255 for 192.168.1.0/24.\r\n"
    "; PrintJobWaitSeconds    how long a label print waits for the printer to finish the job\r\n"
    ";                        (1 to 600 seconds); a job still queued then is reported as not\r\n"
    ";                        confirmed, a failure.\r\n"
    "; UpgradeRebootSeconds   how long a test waits for a camera to come back after its\r\n"
    ";                        firmware upload (10 to 3600 seconds); a camera not back by then\r\n"
    ";                        fails its firmware check and the line goes on.\r\n"
    "; LabelLanguage          pdf: the label printer's CUPS driver makes the dots (from CUPS\r\n"
    ";                        raster when it reads it, else from PDF); pdf-only: always PDF;\r\n"
    ";                        zpl: the station sends ZPL II raw (Zebra-language printers)\r\n"
    "; LabelDpi               the label printer's dots per inch; 0: what its queue announces\r\n"
    "; StationId              this station's name in its run records; empty: the host name\r\n"
    "; ResultsServer          the line store the run records are copied to, a PostgreSQL address\r\n"
    ";                        postgresql://USER@HOST:PORT/DATABASE?sslmode=verify-full; empty:\r\n"
    ";                        the records stay on this station. Never put a password in it.\r\n"
    "; ResultsServerPassword  its password (secret); set it with velmora results login URL\r\n"
    "; ResultsServerMigrate   1: the station brings the line store's schema up to date when it\r\n"
    ";                        connects; 0 (the factory value): velmora results migrate URL does\r\n"
    ";                        it (see /usr/share/doc/velmora/line-store.md)\r\n"
    "; AllowCoreDumps         1 lets the station write core dumps to debug a crash; 0 (the\r\n"
    ";                        factory value) keeps them off: a core dump holds every secret\r\n"
    ";                        in clear.\r\n"
    "; FailSound              1: the operator window sounds the bell when a camera fails; 0: silent\r\n"
    "; CloudIdPoolLow         the window warns when fewer cloud IDs than this remain (0 to 100000)\r\n"
    "; AnswerLimitMs...       how long a test waits for a camera's answer, in milliseconds\r\n"
    ";                        (500 to 600000) before it takes the request as failed:\r\n"
    ";   AnswerLimitMsPtzDirection  the PTZ direction confirmation; then a counted fail line\r\n"
    ";   AnswerLimitMsPtzStep       each answer of the PTZ step (write, read-back); the same\r\n"
    ";   AnswerLimitMsAlarmList     the alarm-audio file list of an item; the same\r\n"
    ";   AnswerLimitMsIrCut         each IR-cut answer of an item; the same\r\n"
    ";   AnswerLimitMsNetwork       each request of the WiFi and 4G checks; a silent request\r\n"
    ";                              is one failed try (WiFi 11 tries, 4G 21 tries)\r\n"
    ";   AnswerLimitMsSdCard        the SD card state; then a counted fail line\r\n"
    "; DashboardListen        ADDR:PORT where the operator window serves the line dashboard\r\n"
    ";                        beside its runs (127.0.0.1:8090 for this computer only); empty:\r\n"
    ";                        no dashboard\r\n"
    "; DashboardToken         the token every request to the dashboard must carry when it\r\n"
    ";                        listens beyond this computer (secret); empty: loopback only\r\n"
    "; TestSockets            how many cameras auto-video mode tests at once, each in its own\r\n"
    ";                        test socket (1 to 16; 1: one camera after the other)\r\n"
    ";\r\n"
    "; The factory values talk only to this computer (the simulated factory server and cameras).\r\n"
    "; See /usr/share/doc/velmora/deployment.md.\r\n"
    "[Deploy]\r\n";

// The scheme has to be in lower case. A third slash right after it leaves a rest that starts with
// '/', which means an empty host and is refused.
bool IsHttpUrl(std::string_view url) {
    std::string_view rest;
    if (url.substr(0, 7) == "http://") rest = url.substr(7);
    else if (url.substr(0, 8) == "https://") rest = url.substr(8);
    else return false;
    if (rest.empty() || rest.front() == '/') return false;  // no host
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative,
    // count as control characters and get a URL with UTF-8 text refused.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

// Letters of either case pass, and the id is kept as written, not folded to lower case.
bool IsClientId(std::string_view id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Removes spaces and tabs only. A blank text returns early because it has no first or last
// character to measure between; for " ab " the first kept index is 1, the last 2, and the length 2
// - 1 + 1 = 2.
std::string Trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// A value the station cannot use is replaced before anything acts on it: a file:// base URL
// would have the factory client read local files, a client id out of form is refused by the
// server only after the dealer typed the password, and a search target that is no IPv4
// address finds no camera. Each replacement is one notice naming the value and what is used.
void ReplaceUnusable(DeploySettings& d, const DeploySettings& factory, const std::string& path,
                     std::vector<std::string>* notices) {
    // The notice prints the value in clear, so only plain text settings may go through here, not
    // secrets. Callers run it before they overwrite the member, because the value comes in by
    // reference and would otherwise already be the replacement.
    auto tell = [&](const char* key, const std::string& value, const std::string& wrong, const std::string& used) {
        if (notices)
            notices->push_back(std::string("the deployment value ") + key + "=" + VisibleControls(value) + " in " +
                               path + " " + wrong + "; " + used + " is used instead");
    };
    if (!IsHttpUrl(d.FactoryBaseUrl)) {
        tell("FactoryBaseUrl", d.FactoryBaseUrl, "is not an http:// or https:// address with a host",
             "the factory value " + factory.FactoryBaseUrl);
        d.FactoryBaseUrl = factory.FactoryBaseUrl;
    }
    if (!IsClientId(d.FactoryClientId)) {
        tell("FactoryClientId", d.FactoryClientId, "is not 32 hexadecimal digits",
             "the factory value " + factory.FactoryClientId);
        d.FactoryClientId = factory.FactoryClientId;
    }
    // The targets are sorted into two lists, each joined again with commas. For "x,,y" start goes
    // 0, 2, 3, 5: the empty middle part is skipped and unusable ends as "x,y".
    std::string usable, unusable;
    size_t start = 0;
    // With <=, an empty setting still makes one pass and a trailing comma yields one last empty
    // part. After the last part comma equals the size, so start becomes size + 1 and the loop
    // ends.
    while (start <= d.SearchTargets.size()) {
        const size_t comma = std::min(d.SearchTargets.find(',', start), d.SearchTargets.size());
        const std::string target = Trim(std::string_view(d.SearchTargets).substr(start, comma - start));
        in_addr address{};
        if (!target.empty()) {
            // inet_pton returns 1 only for a full dotted IPv4 address. Host names and short forms
            // such as "10.1" give 0 and land in the unusable list.
            std::string& list = ::inet_pton(AF_INET, target.c_str(), &address) == 1 ? usable : unusable;
            list += (list.empty() ? "" : ",") + target;
        }
        start = comma + 1;
    }
    // One usable address is enough to keep the line's own setting: the bad ones are dropped and
    // named in the notice. The factory targets step in only when nothing usable is left, whether
    // the setting was blank or wrong throughout. If every target is usable the text stays as it
    // was written, blanks included.
    if (!unusable.empty() || usable.empty()) {
        const std::string used = usable.empty() ? factory.SearchTargets : usable;
        tell("SearchTargets", d.SearchTargets,
             unusable.empty() ? std::string("names no target")
                              : "holds what is no IPv4 address (" + VisibleControls(unusable) + ")",
             (usable.empty() ? "the factory value " : "") + used);
        d.SearchTargets = used;
    }
}

}  // namespace

// Members not set here, such as StationId, ResultsServer and DashboardListen, stay empty, and
// empty has its own meaning for them: the host name, no copying of records, no dashboard.
DeploySettings DeploySettings::Factory() {
    DeploySettings d;
    // The factory server and the app-download pages of a fresh installation are the local
    // factory-sim; a production line provisions its own values in Data/deploy.ini.
    d.FactoryBaseUrl = "http://127.0.0.1:8088";
    d.FactoryClientId = "5f0c3a9e21d84b7e9a6c0d4f18b2e735";
    d.FactoryClientSecret = "c89ef20acf122120c83683b489d53757";
    d.AppDownloadHost = "http://127.0.0.1:8088";
    d.DefaultDevicePassword = "907382";
    d.SuperPassword = "qm580417";
    d.P2PServerString = "127.0.0.1:8090";
    d.SearchTargets = "127.255.255.255";
    d.PrintJobWaitSeconds = std::to_string(kFactoryPrintJobWaitSeconds);
    d.UpgradeRebootSeconds = std::to_string(kFactoryUpgradeRebootSeconds);
    d.AllowCoreDumps = "0";
    d.FailSound = "0";
    d.CloudIdPoolLow = std::to_string(kFactoryCloudIdPoolLow);
    // The defaults come from the member initializers of AnswerLimits, so they are kept in one
    // place and a new file shows the same numbers the fallback uses.
    const AnswerLimits limits;
    for (const AnswerLimitEntry& e : kAnswerLimitEntries) d.*(e.setting) = std::to_string(limits.*(e.limit));
    d.LabelLanguage = "pdf";
    d.LabelDpi = "0";
    d.ResultsServerMigrate = "0";
    d.TestSockets = "1";
    return d;
}

// Starts from the built-in limits and overwrites only those whose text parses in range, so one bad
// value does not disturb the others. A PTZ step of "400" lies under 500 and leaves 5000; "800"
// gives 800.
AnswerLimits DeploySettings::AnswerLimitsMs() const {
    AnswerLimits limits;
    for (const AnswerLimitEntry& e : kAnswerLimitEntries)
        if (const std::optional<int> ms = WholeNumberIn(this->*(e.setting), kMinAnswerLimitMs, kMaxAnswerLimitMs))
            limits.*(e.limit) = *ms;
    return limits;
}

std::string DeploySettings::StationName() const {
    if (!StationId.empty()) return StationId;
    // The array starts zeroed and the call is told of one byte less than there is, so the name
    // ends in a zero byte even if a long host name is cut off without one.
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "station";
    return host;
}

std::string DeploySettings::Path(const Workspace& ws) { return ws.DataDir + "deploy.ini"; }

std::string DeploySettings::AppDownloadLink() const {
    // Trailing slashes go first, so the link has a single slash where the two parts meet, whether
    // the setting ends in none or in several.
    std::string host = AppDownloadHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/getmobileapp/orvik/index.html";
}

// A value out of range is not clamped to the nearest bound: "601" gives the factory 30 seconds,
// not 600, and "0" gives 30 too.
std::chrono::seconds DeploySettings::PrintJobWait() const {
    return std::chrono::seconds(
        WholeNumberIn(PrintJobWaitSeconds, 1, kMaxPrintJobWaitSeconds).value_or(kFactoryPrintJobWaitSeconds));
}

// The fallback of 1 means one camera after the other, so a mistyped setting does not switch on
// parallel tests.
int DeploySettings::TestSocketCount() const {
    return WholeNumberIn(TestSockets, 1, kMaxTestSockets).value_or(1);
}

// 0 is in range and comes back as 0; a text that is no whole number, or one above 100000, gives
// 20.
int DeploySettings::CloudIdPoolLowMark() const {
    return WholeNumberIn(CloudIdPoolLow, 0, kMaxCloudIdPoolLow).value_or(kFactoryCloudIdPoolLow);
}

// "5" is under the minimum of 10 and gives the factory 180 seconds, while "10" is taken as it is.
std::chrono::seconds DeploySettings::UpgradeRebootWait() const {
    return std::chrono::seconds(WholeNumberIn(UpgradeRebootSeconds, kMinUpgradeRebootSeconds, kMaxUpgradeRebootSeconds)
                                    .value_or(kFactoryUpgradeRebootSeconds));
}

int DeploySettings::LabelPrinterDpi() const {
    int dpi = 0;
    for (char ch : LabelDpi) {
        // The size test comes before the multiplication, so at most 100000 is multiplied and dpi
        // cannot pass 1000009. That keeps it within an int however many digits the text has,
        // without a limit on its length.
        if (ch < '0' || ch > '9' || dpi > 100000) return 0;
        dpi = dpi * 10 + (ch - '0');
    }
    // "203" is returned as 203; "96", "2400" and an empty text all end as 0.
    return dpi >= 100 && dpi <= 1200 ? dpi : 0;
}

DeploySettings DeploySettings::Load(const Workspace& ws, std::vector<std::string>* notices) {
    const DeploySettings factory = Factory();
    const std::string path = Path(ws);
    CIniSettings ini(path);
    if (!ini.fileExists()) {
        // The header and every key in one write. When it cannot be written the factory values
        // are used for this run.
        IniDocument doc = IniDocument::Parse(kHeader);
        for (const Entry& e : kEntries) {
            const LockedSecret value = e.Get(factory);
            std::string stored = e.secret ? ProtectValue(value) : value.str();
            // An empty result for a secret that is not empty means it could not be protected.
            // Returning before the write leaves no file behind, so the next Load enters this
            // branch again and retries the creation.
            if (e.secret && stored.empty() && !value.empty()) return factory;  // no key: never in the clear
            doc.Set(kSection, e.key, stored);
        }
        WriteFileAtomic(path, doc.Serialize());
        return factory;
    }
    DeploySettings d;
    std::vector<IniWrite> missing;
    const std::optional<std::string> bytes = ReadFileBytes(path, 4u << 20);
    // When the read fails, bytes holds nothing and the empty document makes every key look absent,
    // so this run works with factory values.
    const IniDocument file = IniDocument::Parse(bytes.value_or(""));
    for (const Entry& e : kEntries) {
        const std::optional<std::string> stored = file.Get(kSection, e.key);
        // The test on bytes keeps a failed read from counting as missing keys; without it the
        // batch below would write factory values over provisioned ones. A key that is present but
        // empty is not missing either: it takes its factory value in memory and the file is left
        // alone.
        if (!stored && bytes) missing.push_back(IniWrite{kSection, e.key, e.Get(factory).str(), e.secret != nullptr});
        bool unreadable = false;
        const LockedSecret value = e.secret ? UnprotectSecret(stored.value_or(""), &unreadable) : LockedSecret();
        if (unreadable) {
            // Neither the stored text nor the factory value stands in for a provisioned secret.
            e.Set(d, {});
            if (notices) {
                notices->push_back(std::string("the deployment value ") + e.key + " in " + path +
                                   " cannot be read on this station: it was protected with another "
                                   "station's or user's key, or the key file " + ProtectKeyPath() +
                                   " was lost; write the value again in plain text after \"" + e.key + "=\"");
            }
            // Skips the assignment below, which would take the empty value as a request for the
            // factory secret.
            continue;
        }
        // A view, so a secret is not copied into ordinary memory here. It points into value or
        // stored, both of which live until the end of this pass.
        const std::string_view read = e.secret ? value.view() : (stored ? std::string_view(*stored) : std::string_view());
        // The opened factory value is a temporary that lasts until the end of this statement.
        // Storing its view in a variable first would leave it pointing at released memory.
        e.Set(d, read.empty() ? e.Get(factory).view() : read);
    }
    // Collected over the whole loop, so the file is written once however many keys were absent,
    // and not at all when none was.
    if (!missing.empty()) ini.WriteBatch(missing);
    // Runs last because it needs the final texts, after the factory values have filled the gaps.
    // It changes only d: the file keeps the unusable value, so the notice comes back at each Load
    // until someone edits the file.
    ReplaceUnusable(d, factory, path, notices);
    return d;
}

}  // namespace velmora

#include "app/deploy_settings.h"

#include <unistd.h>

#include "app/file_util.h"
#include "app/ini_document.h"
#include "app/ini_settings.h"
#include "app/protect.h"

#include <optional>

namespace velmora {
namespace {

constexpr const char* kSection = "Deploy";

struct Entry {
    const char* key;
    std::string DeploySettings::*member;
    bool secret;
};

constexpr Entry kEntries[] = {
    {"FactoryBaseUrl", &DeploySettings::FactoryBaseUrl, false},
    {"FactoryClientId", &DeploySettings::FactoryClientId, false},
    {"FactoryClientSecret", &DeploySettings::FactoryClientSecret, true},
    {"AppDownloadHost", &DeploySettings::AppDownloadHost, false},
    {"DefaultDevicePassword", &DeploySettings::DefaultDevicePassword, true},
    {"SuperPassword", &DeploySettings::SuperPassword, true},
    {"P2PServerString", &DeploySettings::P2PServerString, false},
    {"SearchTargets", &DeploySettings::SearchTargets, false},
    {"PrintJobWaitSeconds", &DeploySettings::PrintJobWaitSeconds, false},
    {"StationId", &DeploySettings::StationId, false},
};

// A factory label printer finishes a page in about a second; the margin covers a printer
// waking up or feeding a new roll without calling a good print unconfirmed.
constexpr int kFactoryPrintJobWaitSeconds = 30;
constexpr int kMaxPrintJobWaitSeconds = 600;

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
    "; StationId              this station's name in its run records; empty: the host name\r\n"
    ";\r\n"
    "; The factory values talk only to this computer (the simulated factory server and cameras).\r\n"
    "; See /usr/share/doc/velmora/deployment.md.\r\n"
    "[Deploy]\r\n";

}  // namespace

DeploySettings DeploySettings::Factory() {
    DeploySettings d;
    // The factory server and the app-download pages of a fresh installation are the local
    // factory-sim; a production line provisions its own values in Data/deploy.ini.
    d.FactoryBaseUrl = "http://127.0.0.1:8088";
    d.FactoryClientId = "5f0c3a9e21d84b7e9a6c0d4f18b2e735";
    d.FactoryClientSecret = "c81e728d9d4c2f636f067f89cc14862c";
    d.AppDownloadHost = "http://127.0.0.1:8088";
    d.DefaultDevicePassword = "907382";
    d.SuperPassword = "qm580417";
    d.P2PServerString = "127.0.0.1:8090";
    d.SearchTargets = "127.255.255.255";
    d.PrintJobWaitSeconds = std::to_string(kFactoryPrintJobWaitSeconds);
    return d;
}

std::string DeploySettings::StationName() const {
    if (!StationId.empty()) return StationId;
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "station";
    return host;
}

std::string DeploySettings::Path(const Workspace& ws) { return ws.DataDir + "deploy.ini"; }

std::string DeploySettings::AppDownloadLink() const {
    std::string host = AppDownloadHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/getmobileapp/orvik/index.html";
}

std::chrono::seconds DeploySettings::PrintJobWait() const {
    const std::string& s = PrintJobWaitSeconds;
    int seconds = 0;
    bool whole = !s.empty() && s.size() <= 4;
    for (char ch : s) {
        if (ch < '0' || ch > '9') whole = false;
        else if (whole) seconds = seconds * 10 + (ch - '0');
    }
    if (!whole || seconds < 1 || seconds > kMaxPrintJobWaitSeconds) seconds = kFactoryPrintJobWaitSeconds;
    return std::chrono::seconds(seconds);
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
            const std::string& value = factory.*(e.member);
            std::string stored = e.secret ? ProtectValue(value) : value;
            if (e.secret && stored.empty()) return factory;  // no key: never in the clear
            doc.Set(kSection, e.key, stored);
        }
        WriteFileAtomic(path, doc.Serialize());
        return factory;
    }
    DeploySettings d;
    std::vector<IniWrite> missing;
    const std::optional<std::string> bytes = ReadFileBytes(path, 4u << 20);
    const IniDocument file = IniDocument::Parse(bytes.value_or(""));
    for (const Entry& e : kEntries) {
        const std::optional<std::string> stored = file.Get(kSection, e.key);
        if (!stored && bytes) missing.push_back(IniWrite{kSection, e.key, factory.*(e.member), e.secret});
        bool unreadable = false;
        std::string value = e.secret ? UnprotectValue(stored.value_or(""), &unreadable) : stored.value_or("");
        if (unreadable) {
            // Neither the stored text nor the factory value stands in for a provisioned secret.
            (d.*(e.member)).clear();
            if (notices) {
                notices->push_back(std::string("the deployment value ") + e.key + " in " + path +
                                   " cannot be read on this station: it was protected with another "
                                   "station's or user's key, or the key file " + ProtectKeyPath() +
                                   " was lost; write the value again in plain text after \"" + e.key + "=\"");
            }
            continue;
        }
        d.*(e.member) = value.empty() ? factory.*(e.member) : value;
    }
    if (!missing.empty()) ini.WriteBatch(missing);
    return d;
}

}  // namespace velmora

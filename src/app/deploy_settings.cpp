#include "deploy_settings.h"

#include "file_util.h"
#include "ini_settings.h"
#include "protect.h"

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
};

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
    return d;
}

std::string DeploySettings::Path(const Workspace& ws) { return ws.DataDir + "deploy.ini"; }

std::string DeploySettings::AppDownloadLink() const {
    std::string host = AppDownloadHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/getmobileapp/orvik/index.html";
}

DeploySettings DeploySettings::Load(const Workspace& ws, std::vector<std::string>* notices) {
    const DeploySettings factory = Factory();
    CIniSettings ini(Path(ws));
    if (!ini.fileExists()) {
        std::vector<IniWrite> all;
        for (const Entry& e : kEntries) all.push_back(IniWrite{kSection, e.key, factory.*(e.member), e.secret});
        ini.WriteBatch(all);
        return factory;
    }
    DeploySettings d;
    std::vector<IniWrite> protect_now;
    for (const Entry& e : kEntries) {
        if (!e.secret) {
            std::string value = ini.ReadString(kSection, e.key);
            d.*(e.member) = value.empty() ? factory.*(e.member) : value;
            continue;
        }
        const std::string stored = ini.ReadString(kSection, e.key);
        bool unreadable = false;
        std::string value = UnprotectValue(stored, &unreadable);
        if (unreadable) {
            // Neither the stored text nor the factory value stands in for a provisioned secret.
            (d.*(e.member)).clear();
            if (notices) {
                notices->push_back(std::string("the deployment value ") + e.key + " in " + ini.path() +
                                   " cannot be read on this station: it was protected with another "
                                   "station's or user's key, or the key file " + ProtectKeyPath() +
                                   " was lost; write the value again in plain text after \"" + e.key +
                                   "=\" (it is stored protected at the next start)");
            }
            continue;
        }
        d.*(e.member) = value.empty() ? factory.*(e.member) : value;
        if (!stored.empty() && !IsProtectedValue(stored)) protect_now.push_back(IniWrite{kSection, e.key, value, true});
    }
    if (!protect_now.empty()) ini.WriteBatch(protect_now);
    return d;
}

}  // namespace velmora

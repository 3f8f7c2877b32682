#include "deploy_settings.h"

#include "file_util.h"
#include "ini_settings.h"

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

DeploySettings DeploySettings::Load(const Workspace& ws) {
    const DeploySettings factory = Factory();
    CIniSettings ini(Path(ws));
    if (!ini.fileExists()) {
        for (const Entry& e : kEntries) {
            const std::string& value = factory.*(e.member);
            if (e.secret)
                ini.WriteProtected(kSection, e.key, value);
            else
                ini.WriteString(kSection, e.key, value);
        }
        return factory;
    }
    DeploySettings d;
    for (const Entry& e : kEntries) {
        std::string value = e.secret ? ini.ReadProtected(kSection, e.key) : ini.ReadString(kSection, e.key);
        d.*(e.member) = value.empty() ? factory.*(e.member) : value;
    }
    return d;
}

}  // namespace velmora

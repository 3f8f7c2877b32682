#pragma once
// Deployment values provisioned with each installation (not operator choices), kept in
// Data/deploy.ini, section "Deploy". The file is created with the factory values on first
// start; the secret ones are stored protected.
#include <string>
#include <vector>

#include "workspace.h"

namespace velmora {

struct DeploySettings {
    std::string FactoryBaseUrl;         // scheme and host, no trailing '/'
    std::string FactoryClientId;        // 32 lower-case hex characters
    std::string FactoryClientSecret;    // secret
    std::string AppDownloadHost;        // scheme and host of the app-download link
    std::string DefaultDevicePassword;  // secret; factory value "907382"
    std::string SuperPassword;          // secret; factory value "qm580417"
    std::string P2PServerString;

    // The built-in app-download link: AppDownloadHost + "/getmobileapp/orvik/index.html".
    std::string AppDownloadLink() const;

    // The values a fresh installation starts with (written to a new Data/deploy.ini).
    static DeploySettings Factory();

    // Data/deploy.ini of the workspace.
    static std::string Path(const Workspace& ws);

    // Reads Data/deploy.ini, creating it whole with the factory values when missing (one
    // atomic write: a crash never leaves a partial file); missing or empty keys take their
    // factory values. A secret written in plain text (how a value is set again) is stored
    // protected from then on. A secret that cannot be read here stays empty and is never sent
    // anywhere; `notices` (when given) gets one line naming it and how to set it again.
    static DeploySettings Load(const Workspace& ws, std::vector<std::string>* notices = nullptr);
};

}  // namespace velmora

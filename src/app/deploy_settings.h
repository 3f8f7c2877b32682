#pragma once
// Deployment values provisioned with each installation (not operator choices), kept in
// Data/deploy.ini, section "Deploy". The file is created with the factory values on first
// start; the secret ones are stored protected.
#include <chrono>
#include <string>
#include <vector>

#include "app/workspace.h"

namespace velmora {

struct DeploySettings {
    std::string FactoryBaseUrl;         // scheme and host, no trailing '/'
    std::string FactoryClientId;        // 32 lower-case hex characters
    std::string FactoryClientSecret;    // secret
    std::string AppDownloadHost;        // scheme and host of the app-download link
    std::string DefaultDevicePassword;  // secret; factory value "907382"
    std::string SuperPassword;          // secret; factory value "qm580417"
    std::string P2PServerString;
    // Where the camera search is sent: comma-separated IPv4 broadcast or unicast addresses. The
    // factory value stays on loopback; a line sets its LAN's broadcast address. The SDK's
    // environment setting VELMORA_NETSDK_SEARCH_TARGETS, when set, wins (tests).
    std::string SearchTargets;
    // How long a label print waits for the printer to finish its job before it says the job is
    // queued but not confirmed: whole seconds, 1 to 600.
    std::string PrintJobWaitSeconds;
    // The station's name in its run records; empty: the host name.
    std::string StationId;
    std::string StationName() const;

    // PrintJobWaitSeconds as a duration; a value that is not a whole number in range gives the
    // factory value.
    std::chrono::seconds PrintJobWait() const;
    // The built-in app-download link: AppDownloadHost + "/getmobileapp/orvik/index.html".
    std::string AppDownloadLink() const;

    // The values a fresh installation starts with (written to a new Data/deploy.ini).
    static DeploySettings Factory();

    // Data/deploy.ini of the workspace.
    static std::string Path(const Workspace& ws);

    // Reads Data/deploy.ini, creating it with the factory values and a comment block that
    // explains each value when missing, in one atomic write (a crash never leaves a partial
    // file); keys missing from an existing file are added with their factory values in one
    // write; missing or empty keys take their factory values. A secret that cannot be read here
    // (protected with another key) stays empty and is never sent anywhere; `notices` (when
    // given) gets one line naming it and how to set it again.
    static DeploySettings Load(const Workspace& ws, std::vector<std::string>* notices = nullptr);
};

}  // namespace velmora

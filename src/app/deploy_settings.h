#pragma once
// Deployment values provisioned with each installation (not operator choices), kept in
// Data/deploy.ini, section "Deploy". The file is created with the factory values on first
// start; the secret ones are stored protected.
#include <chrono>
#include <string>
#include <vector>

#include "app/sealed_secret.h"
#include "app/answer_limits.h"
#include "app/workspace.h"

namespace velmora {

struct DeploySettings {
    std::string FactoryBaseUrl;         // scheme and host, no trailing '/'
    std::string FactoryClientId;        // 32 lower-case hex characters
    SealedSecret FactoryClientSecret;   // secret
    std::string AppDownloadHost;        // scheme and host of the app-download link
    SealedSecret DefaultDevicePassword;  // secret; factory value "907382"
    SealedSecret SuperPassword;          // secret; factory value "qm580417"
    std::string P2PServerString;
    // Where the camera search is sent: comma-separated IPv4 broadcast or unicast addresses. The
    // factory value stays on loopback; a line sets its LAN's broadcast address. The SDK's
    // environment setting VELMORA_NETSDK_SEARCH_TARGETS, when set, wins (tests).
    std::string SearchTargets;
    // How long a label print waits for the printer to finish its job before it says the job is
    // queued but not confirmed: whole seconds, 1 to 600.
    std::string PrintJobWaitSeconds;
    // How long the run waits for a camera to come back after its firmware upload before the
    // upgrade counts as failed: whole seconds, 10 to 3600.
    std::string UpgradeRebootSeconds;
    // What label printers are sent: "pdf" (their CUPS driver makes the dots) or "zpl" (the
    // station writes ZPL II and sends it raw to a Zebra-language printer).
    std::string LabelLanguage;
    // The label printer's resolution in dots per inch, 0: the one its queue announces.
    std::string LabelDpi;
    // The line store the run records are copied to: a PostgreSQL address
    // (postgresql://USER@HOST[:PORT]/DATABASE[?sslmode=...]); empty: the records stay here.
    // Its password is a secret apart (`velmora results login`); ResultsServerMigrate "1" lets
    // the station bring the server's schema up to date when it first connects.
    std::string ResultsServer;
    SealedSecret ResultsServerPassword;  // secret
    std::string ResultsServerMigrate;
    bool ResultsServerMigrateAllowed() const { return ResultsServerMigrate == "1"; }
    // The station's name in its run records; empty: the host name.
    std::string StationId;
    // "1" lets the station write core dumps (for debugging a crash); anything else keeps them
    // off, since a core dump holds every secret in clear.
    std::string AllowCoreDumps;
    bool CoreDumpsAllowed() const { return AllowCoreDumps == "1"; }
    std::string StationName() const;
    // The operator window: "1" sounds the bell when a camera fails; the cloud-ID pool's
    // remaining count under which the window warns (whole number, 0 to 100000).
    std::string FailSound;
    std::string CloudIdPoolLow;
    bool FailSoundOn() const { return FailSound == "1"; }
    int CloudIdPoolLowMark() const;
    // How long a run waits for a camera's answer before it takes the request as failed, in
    // milliseconds (kMinAnswerLimitMs to kMaxAnswerLimitMs; see AnswerLimits).
    std::string AnswerLimitMsPtzDirection;
    std::string AnswerLimitMsPtzStep;
    std::string AnswerLimitMsAlarmList;
    std::string AnswerLimitMsIrCut;
    std::string AnswerLimitMsNetwork;
    std::string AnswerLimitMsSdCard;

    // The answer limits; a value that is not a whole number in range gives its factory value.
    AnswerLimits AnswerLimitsMs() const;

    // PrintJobWaitSeconds as a duration; a value that is not a whole number in range gives the
    // factory value.
    std::chrono::seconds PrintJobWait() const;
    // UpgradeRebootSeconds as a duration, the same way.
    std::chrono::seconds UpgradeRebootWait() const;
    // LabelDpi as a number: 0 (the queue's) unless it is a whole number from 100 to 1200.
    int LabelPrinterDpi() const;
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

#pragma once
// The station's timer numbers. Behaviour is written in these numbers, so they keep them; the
// names say what each one drives. Discovery owns 10000-10002 and 10040-10041; the rest belong to
// the test run.
namespace velmora {

enum class Timer : int {
    DiscoveryStart = 10000,  // 50 ms, one shot: starts SendSearch and Collect
    SendSearch = 10001,      // 1 s: send a search message
    Collect = 10002,         // 1 s: collection pass over the search results
    VideoWait = 10003,
    NetStatus = 10004,
    RestartDiscovery = 10006,
    OfflineWatch = 10007,
    AlarmAudioQuery = 10008,
    ManualPtzStop = 10009,
    ManualPtzStep = 10010,
    PtzItemStop = 10011,
    WhiteLightOff = 10014,
    IrLampOff = 10015,
    AlarmLampOff = 10016,
    CloudIdWait = 10017,
    WifiResultWait = 10018,
    SimNumberWait = 10019,
    ItemEnd = 10021,
    EndOfTest = 10022,
    Release = 10023,
    // The camera's answer to the 4G binding (1059/1060), 15 s: a camera that never answers must
    // not hold an automatic run forever.
    BindingAnswer = 10024,
    IoOff = 10025,
    // Time limits on camera answers the run would otherwise wait for without end (AnswerLimits):
    // the PTZ direction (1103), the PTZ step write and read-back (1104/1106), the alarm-audio file
    // list of an item (1021), the IR-cut writes of an item (504/524), each request of the WiFi
    // and 4G checks (306, 326, 1027, 1026, 1037) and the SD card state (1014). One shot; the
    // step that started one kills it when the answer comes and on OnReset.
    PtzDirectionAnswer = 10026,
    PtzStepAnswer = 10027,
    AlarmListAnswer = 10028,
    IrCutAnswer = 10029,
    NetworkAnswer = 10030,
    SdCardAnswer = 10031,
    // The firmware phase: how long the camera may take to come back after its firmware upload
    // (deploy.ini UpgradeRebootSeconds). One shot; the camera's return kills it.
    UpgradeReboot = 10035,
    // Discovery's own additions: the sends of a manual address change, 10 ms apart, and one
    // early collection pass after the first search so cameras are listed without waiting a
    // whole period.
    AddressChangeSend = 10040,
    EarlyCollect = 10041,
};

constexpr int TimerId(Timer t) { return static_cast<int>(t); }

}  // namespace velmora

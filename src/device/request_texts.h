#pragma once
// The request texts of the system-control commands. The camera parses these exact bytes
// (spacing, tabs and line breaks included), so they are built in one place and kept
// byte-for-byte. Texts with %s parameters escape XML special characters in the value.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::request {

// System-control and configuration codes.
enum Code : int {
    kSdStatus = 1014,
    kOemMp3List = 1021,
    kWifiLinkStatus = 1026,
    kWifiRestart = 1027,
    kMobileStatus = 1037,
    kIoOutput = 1042,
    kDayNight = 1046,
    kTwoLensWorkMode = 1057,
    kDealerBinding = 1059,
    kBindingFollowUp = 1060,
    kPlayFile = 1083,
    kAttentionSound = 1084,
    kLight = 1101,
    kMicTest = 1102,
    kPtzDirection = 1103,
    kPtzStep = 1104,
    kPtzStepRead = 1106,
    kFlip = 1107,
    kSensor = 1127,
    kLensSwitch = 1130,
    kCapabilities = 1020,
    kWifiConfigRead = 306,
    kWifiConfigWrite = 326,
    kP2PConfigWrite = 335,
    kAudioConfigRead = 502,
    kVideoCaptureRead = 504,
    kAudioConfigWrite = 522,
    kVideoCaptureWrite = 524,
};

std::string Light(int index, bool on);                 // 1101
std::string AttentionSound();                          // 1084
std::string OemMp3Query();                             // 1021
std::string IoOutput(int channel, bool on);            // 1042
std::string TwoLensWorkMode(int mode);                 // 1057
// 1104: the short form when all four corner coordinates are 0.
std::string PtzStep(int hor_step, int vert_step, int left_down_x, int left_down_y, int right_up_x,
                    int right_up_y);
std::string DayNight(bool day);                        // 1046
std::string DealerBinding(std::string_view parter, std::string_view datestr,
                          std::string_view macaddr);   // 1059
std::string PlayFile(std::string_view file_name);      // 1083
std::string PtzDirection(int level_direction, int vert_direction);  // 1103
std::string Flip(bool flipped);                        // 1107: "3" flipped, "0" normal
std::string Sensor(int sensor_id);                     // 1127: 1 or 2
// 524 after the switch to day: the camera keeps its day picture settings.
std::string CaptureIrcutDay();                         // <Capture IrcutMode="0" />
// PTZ reset (PTZControlEx): back to the home position, then the PTZ unit restarts.
std::string PtzRestore();
std::string PtzReboot();
// 335: <P2PConfig Enable="1" Type="10"[ Authcode="..."]/> as the XML printer writes it.
std::string P2PConfig(const std::optional<std::string>& authcode);

// Escapes & < > " for use inside a double-quoted attribute.
std::string EscapeAttribute(std::string_view value);

}  // namespace velmora::request

#pragma once
// A simulated camera's state and its answers. The state is a flat map of named values: a
// profile file gives the initial values, requests change them by the rules of the answer
// table, answers are templates filled from them, and the control interface reads and sets
// them by the same names. No networking here, so the rules are testable on their own.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace camsim {

using State = std::map<std::string, std::string>;

// Default values of every key a camera uses (a profile overrides any of them).
State DefaultState();

// Reads "key = value" lines (# starts a comment). Unknown keys are kept (tests may read them).
// Returns an error message, empty on success.
std::string ParseProfile(std::string_view text, State& state);

// Attributes taken leniently from a request text: name = "value" pairs wherever they occur
// (the station's texts are not always well-formed XML).
std::map<std::string, std::string> RequestAttributes(std::string_view text);

std::string XmlEscape(std::string_view s);
// Replaces {key} by the XML-escaped state value (missing keys become empty).
std::string FillTemplate(std::string_view tmpl, const State& state);

int StateInt(const State& s, const std::string& key, int fallback = 0);

enum class RequestKind { SystemControl = 1, GetConfig = 2, SetConfig = 3 };

struct Answer {
    int status = 0;
    std::string text;
};

// Side effects a request asks of the camera's host (timers, reboot).
struct Effects {
    bool wifi_restart = false;
    bool request_cloud_id = false;
    std::string authcode;
};

// Applies one system-control or configuration request to the state and builds its answer.
// nullopt: the camera does not know the code (the host answers status -1).
std::optional<Answer> HandleRequest(RequestKind kind, int code, std::string_view text, State& state,
                                    Effects& effects);

// The capability-set text sent after login.
std::string CapabilityText(const State& state);

// The cloud ID a camera takes from an authorisation code "VMA1:<sn>:<cloudId>:<check>" (the
// factory server's form: check = FNV-1a-32 of everything before the last ':', 8 lower-case hex
// digits). nullopt when the code is malformed, meant for another serial number or fails its
// check. Without a code (P2P enabled, no Authcode) the camera obtains "VLM9" + 8 digits derived
// from its serial number. Not strict (profile authcode_rule = lenient, the default), a code that
// is not in the VMA1 form at all is taken like that too ("VLM9" + digits derived from the code),
// so hand-written test codes work; a VMA1 code is always checked.
std::optional<std::string> CloudIdFor(const std::string& authcode, const std::string& serial,
                                      bool strict = true);
uint32_t Fnv1a32(std::string_view bytes);

// Firmware image header check: the version string carried by the image, or nullopt (not an
// image, a version of fewer than five fields, or a form-2 image whose payload fails its size or
// SHA-256).
std::optional<std::string> FirmwareVersionOf(std::string_view image);

// --- Factory phases: firmware images, WiFi join, timed lamps and PTZ moves ------------------

// A form-2 image: header with the version string, the payload size and its SHA-256, then the
// payload (docs/protocol.md, "Firmware").
std::string MakeFirmwareImage(const std::string& version, std::string_view payload);

// What a camera running `current_firmware` says to an uploaded image: status 0 and the new
// version, -3 not an image (or an image of another model: the first version field differs), -1
// a damaged image (size or checksum).
struct FirmwareVerdict {
    int status = 0;
    std::string version;
    std::string reason;
};
FirmwareVerdict CheckFirmwareImage(std::string_view image, const std::string& current_firmware);

// Whether the WiFi configuration written to the camera reaches the profile's test router
// (router_ssid / router_key; with no router_ssid any configured network is reached).
bool WifiJoins(const State& state);

// Records when lamps go on and off and how long PTZ moves last, on the camera's clock (ms):
// light<i>_on_at, light<i>_off_at, light<i>_on_ms (length of the last on period), lights_log;
// ptz_move_at, ptz_last_move, ptz_last_move_ms, ptz_log. Called before the request is applied.
void StampLight(std::string_view request, int64_t now_ms, State& state);
void StampPtz(int command, int64_t now_ms, State& state);

// Keys the PTZ and factory channel touch.
void ApplyPtz(int kind, int command, int v1, int v2, std::string_view text, State& state);

}  // namespace camsim

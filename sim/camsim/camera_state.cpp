/*
 * Simulates a camera as a flat map of strings that requests change and answers are filled from.
 * HandleRequest finds the row of kRules for a request, applies its changes from the parsed
 * attributes, calls Derive and fills the answer template; work for the host is only flagged in
 * Effects. Around that table stand the profile reader, cloud ID and firmware image checks, and the
 * functions that record lamp and PTZ activity. The stamping functions compare a request with the
 * state as it was, so they have to run before the change is applied.
 */
#include "camera_state.h"

#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace camsim {
namespace {

constexpr const char* kAck = R"(<RESPONSE_PARAM Result="0" />)";

// One row per code: how a request changes the state, what the answer says, what else happens.
// apply: ';'-separated "key=Attribute" (copy when the attribute is present) or "key+=1"; a key
// may hold {Attribute} to address by request value (io{ChannelNo}). answer: a template over the
// state; {!key} inserts a value unescaped (pre-built XML).
struct Rule {
    RequestKind kind;
    int code;
    const char* apply;
    const char* answer;
    const char* effect;
};

// HandleRequest looks rows up by kind and code together, so a pair should appear once. Attribute
// names in apply must match the request's spelling exactly, case included. Similar keys can be
// separate values: code 1107 writes flip, while 524 writes capture_flip.
const Rule kRules[] = {
    {RequestKind::SystemControl, 1014, "",
     R"(<RESPONSE_PARAM>)"
     R"(<Storage Name="sd1" Mounted="{sd1_mounted}" Total="{sd1_total}" Used="{sd1_used}" Free="{sd1_free}" Percent="{sd1_percent}"/>)"
     R"(<Storage Name="sd2" Mounted="{sd2_mounted}" Total="{sd2_total}" Used="{sd2_used}" Free="{sd2_free}" Percent="{sd2_percent}"/>)"
     R"(<Storage Name="usb" Mounted="{usb_mounted}" Total="{usb_total}" Used="{usb_used}" Free="{usb_free}" Percent="{usb_percent}"/>)"
     R"(</RESPONSE_PARAM>)",
     ""},
    {RequestKind::SystemControl, 1021, "record_queries+=1", R"(<RECORD_LIST Total="{record_count}">{!record_files}</RECORD_LIST>)", ""},
    {RequestKind::SystemControl, 1026, "wifi_status_queries+=1",
     R"(<RESPONSE_PARAM><WifiLink ESSID="{wifi_joined_ssid}" LinkQuality="{wifi_link_quality}" Connected="{wifi_connected}"/></RESPONSE_PARAM>)",
     ""},
    {RequestKind::SystemControl, 1027, "wifi_restarts+=1", kAck, "wifi_restart"},
    {RequestKind::SystemControl, 1037, "g4_queries+=1",
     R"(<Network4GStatus Manufacturer="{g4_manufacturer}" Model="{g4_model}" IMEI="{g4_imei}" IMSI="{g4_imsi}" )"
     R"(Operator="{g4_operator}" ICCID="{g4_iccid}" MSISDN="{g4_msisdn}" nSvrStatus="{g4_svr_status}" )"
     R"(nDialStatus="{g4_dial_status}" nSimStatus="{g4_sim_status}" nSignalLevel="{g4_signal}" )"
     R"(IccidList="{g4_iccid_list}" ImsiList="{g4_imsi_list}"/>)",
     ""},
    {RequestKind::SystemControl, 1042, "io{ChannelNo}=Output;io_writes+=1", kAck, ""},
    {RequestKind::SystemControl, 1046, "day_night=Mode", kAck, ""},
    {RequestKind::SystemControl, 1057, "two_lens_mode=TwoLensWorkMode", kAck, ""},
    {RequestKind::SystemControl, 1059, "dealer_parter=parter;dealer_date=datestr;dealer_mac=macaddr", kAck, ""},
    {RequestKind::SystemControl, 1060, "", R"(<RESPONSE_PARAM Result="0" parter="{dealer_parter}" />)", ""},
    {RequestKind::SystemControl, 1083, "last_played=FileName;plays+=1", kAck, ""},
    {RequestKind::SystemControl, 1084, "last_played=FileName;plays+=1", kAck, ""},
    {RequestKind::SystemControl, 1101, "light{index}=open;light{index}_brightness=brightness;light_writes+=1", kAck, ""},
    {RequestKind::SystemControl, 1102, "mic_tests+=1", kAck, ""},
    {RequestKind::SystemControl, 1103, "ptz_level_direction=level_direction;ptz_vert_direction=vert_direction", kAck, ""},
    {RequestKind::SystemControl, 1104,
     "ptz_level_step=level_step;ptz_vert_step=vert_step;ptz_left_down_x=left_down_x;"
     "ptz_left_down_y=left_down_y;ptz_right_up_x=right_up_x;ptz_right_up_y=right_up_y",
     kAck, ""},
    {RequestKind::SystemControl, 1106, "",
     R"(<RESPONSE_PARAM level_step="{ptz_level_step}" vert_step="{ptz_vert_step}" default_level_step="{ptz_default_level_step}" default_vert_step="{ptz_default_vert_step}" />)",
     ""},
    {RequestKind::SystemControl, 1107, "flip=Flip", kAck, ""},
    {RequestKind::SystemControl, 1127, "sensor=SensorID", kAck, ""},
    {RequestKind::SystemControl, 1130, "mcu_tests+=1", kAck, ""},

    {RequestKind::GetConfig, 306, "",
     R"(<NetworkWIFIConfig Enable="{wifi_enable}" SSID="{wifi_ssid}" Auth="{wifi_auth}" EncryptType="{wifi_encrypt}" Key="{wifi_key}" Channel="{wifi_channel}" />)",
     ""},
    {RequestKind::SetConfig, 326,
     "wifi_enable=Enable;wifi_ssid=SSID;wifi_auth=Auth;wifi_encrypt=EncryptType;wifi_key=Key;wifi_channel=Channel", kAck, ""},
    {RequestKind::SetConfig, 335, "p2p_enable=Enable;p2p_type=Type;p2p_authcode=Authcode", kAck, "p2p"},
    {RequestKind::GetConfig, 502, "",
     R"(<AudioConfig AudioInEnable="{audio_in_enable}" AudioOutEnable="{audio_out_enable}" InVolume="{audio_in_volume}" OutVolume="{audio_out_volume}" EncodeType="{audio_encode}" SampleRate="{audio_sample_rate}" />)",
     ""},
    {RequestKind::SetConfig, 522,
     "audio_in_enable=AudioInEnable;audio_out_enable=AudioOutEnable;audio_in_volume=InVolume;"
     "audio_out_volume=OutVolume;audio_encode=EncodeType;audio_sample_rate=SampleRate",
     kAck, ""},
    {RequestKind::GetConfig, 504, "",
     R"(<Capture Channel="0" IrcutMode="{capture_ircut}" Brightness="{capture_brightness}" Contrast="{capture_contrast}" Saturation="{capture_saturation}" Sharpness="{capture_sharpness}" Flip="{capture_flip}" PowerFrequency="{capture_power_frequency}" />)",
     ""},
    {RequestKind::SetConfig, 524,
     "capture_ircut=IrcutMode;capture_brightness=Brightness;capture_contrast=Contrast;"
     "capture_saturation=Saturation;capture_sharpness=Sharpness;capture_flip=Flip;"
     "capture_power_frequency=PowerFrequency;capture_writes+=1",
     kAck, ""},
};

std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// Keeps empty pieces: "a,,b" gives three, "a," gives two, and empty input gives one empty string.
// Callers that read lists therefore skip blanks themselves, while CloudIdFor relies on the exact
// number of pieces.
std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The <= lets one more pass run when the text ends in a separator, which yields the last empty
    // piece.
    while (pos <= s.size()) {
        size_t e = s.find(sep, pos);
        if (e == std::string_view::npos) e = s.size();
        out.push_back(std::string(s.substr(pos, e - pos)));
        pos = e + 1;
    }
    return out;
}

// Values computed from others just before an answer is built.
void Derive(State& s) {
    for (const char* dev : {"sd1", "sd2", "usb"}) {
        const std::string d(dev);
        const int total = StateInt(s, d + "_total"), used = StateInt(s, d + "_used");
        // Free space stops at 0 when used exceeds total. With the default sd1 values, 30436 - 1024
        // gives 29412 free, and 100 * 1024 / 30436 rounds down to 3 percent.
        s[d + "_free"] = std::to_string(total > used ? total - used : 0);
        // The long long factor keeps 100 * used from overflowing int, and the test on total avoids
        // a division by zero for an absent card.
        s[d + "_percent"] = std::to_string(total > 0 ? static_cast<int>(100LL * used / total) : 0);
    }
    std::string files;
    int count = 0;
    for (const auto& f : Split(s["audio_files"], ',')) {
        const std::string path = Trim(f);
        if (path.empty()) continue;
        // The path is escaped here because the answer template inserts record_files raw with
        // {!record_files}; escaping there would destroy the tags.
        files += "<RECORD_FILE FilePath=\"" + XmlEscape(path) + "\" FileSize=\"4096\"/>";
        ++count;
    }
    s["record_files"] = files;
    s["record_count"] = std::to_string(count);
    // The link state follows wifi_joined_ssid, not the configured wifi_ssid, so writing a WiFi
    // configuration alone does not make the camera report a connection.
    const bool joined = !s["wifi_joined_ssid"].empty();
    s["wifi_connected"] = joined ? "1" : "0";
    s["wifi_link_quality"] = joined ? s["wifi_signal"] : "0";
}

}  // namespace

// Counters such as plays or ptz_moves have no entry here: StateInt reads a missing key as 0, so
// the first increment stores "1". router_ssid is absent too, which WifiJoins takes as no
// restriction on the network.
State DefaultState() {
    return State{
        {"serial", "VLM0000000001"},
        {"device_type", "NVS-IPCAM-X1"},
        {"firmware", "IPC-X1 V1.0.0 build 2025-01-02 10:00:00"},
        {"uuid", "564c4d00000040008000000000000001"},
        {"mac", "02:56:4c:00:00:01"},
        {"user", ""},
        {"password", "admin123"},
        {"announce_password", "0"},
        {"capabilities", "ptz_control,audio_support,wireless_station,storage_support"},
        {"cloud_id", ""},
        {"cloud_id_delay_ms", "1000"},
        {"factory_mode", "1"},
        {"second_channel", "0"},
        {"media_port", "554"},
        {"login_port", "0"},
        {"dhcp", "0"},
        {"netmask", "255.0.0.0"},
        {"gateway", "127.0.0.1"},
        {"dns1", ""},
        {"dns2", ""},
        {"reboot_ms", "2000"},
        {"sd1_mounted", "1"}, {"sd1_total", "30436"}, {"sd1_used", "1024"},
        {"sd2_mounted", "0"}, {"sd2_total", "0"}, {"sd2_used", "0"},
        {"usb_mounted", "0"}, {"usb_total", "0"}, {"usb_used", "0"},
        {"wifi_enable", "0"}, {"wifi_ssid", ""}, {"wifi_auth", "0"}, {"wifi_encrypt", "none"},
        {"wifi_key", ""}, {"wifi_channel", "0"}, {"wifi_joined_ssid", ""}, {"wifi_signal", "75"},
        {"g4_manufacturer", "Quectel"}, {"g4_model", "EC200A"}, {"g4_imei", "860000000000001"},
        {"g4_imsi", "460000000000001"}, {"g4_operator", "CMCC"},
        {"g4_iccid", "89860312345678901234"}, {"g4_msisdn", ""}, {"g4_svr_status", "1"},
        {"g4_dial_status", "1"}, {"g4_sim_status", "1"}, {"g4_signal", "25"},
        {"g4_iccid_list", ""}, {"g4_imsi_list", ""},
        {"ptz_level_direction", "0"}, {"ptz_vert_direction", "0"},
        {"ptz_level_step", "0"}, {"ptz_vert_step", "0"},
        {"ptz_default_level_step", "120"}, {"ptz_default_vert_step", "60"},
        {"ptz_moving", "none"}, {"ptz_presets", ""},
        {"flip", "0"}, {"sensor", "1"}, {"day_night", ""}, {"two_lens_mode", "0"},
        {"light1", "0"}, {"light2", "0"}, {"light3", "0"},
        {"light_mode", "0"}, {"work_mode", "0"},
        {"audio_files", "/opt/ch/alarm1.mp3"},
        {"audio_in_enable", "0"}, {"audio_out_enable", "0"}, {"audio_in_volume", "80"},
        {"audio_out_volume", "80"}, {"audio_encode", "G711A"}, {"audio_sample_rate", "8000"},
        {"capture_ircut", "2"}, {"capture_brightness", "50"}, {"capture_contrast", "50"},
        {"capture_saturation", "50"}, {"capture_sharpness", "50"}, {"capture_flip", "0"},
        {"capture_power_frequency", "50"},
        {"p2p_enable", "0"}, {"p2p_authcode", ""}, {"authcode_rule", "lenient"},
        {"dealer_parter", ""},
    };
}

// Lines are applied as they are read, so on an error the state already holds the values of the
// lines before it. A key given twice keeps its last value.
std::string ParseProfile(std::string_view text, State& state) {
    int line_no = 0;
    for (const auto& raw : Split(text, '\n')) {
        ++line_no;
        std::string line = raw;
        // The cut comes before the split at '=', so a value cannot contain '#'. It can contain
        // '=', because only the first one separates key from value.
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        line = Trim(line);
        if (line.empty()) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) return "line " + std::to_string(line_no) + ": expected key = value";
        std::string key = Trim(std::string_view(line).substr(0, eq));
        std::string value = Trim(std::string_view(line).substr(eq + 1));
        if (key.empty()) return "line " + std::to_string(line_no) + ": empty key";
        // Limiting keys to letters, digits and underscore keeps them usable in templates, where
        // '}' ends a name and a leading '!' asks for raw output.
        for (char c : key)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                return "line " + std::to_string(line_no) + ": bad key '" + key + "'";
        state[key] = value;
    }
    return {};
}

// Scans for a name, then '=', then a quoted value, with optional spaces around the '='. A word
// that lacks these, such as an element name, is passed over and the scan goes on right after it.
// In <Light index="2" open="1"/> the word Light is dropped, and index and open are kept.
std::map<std::string, std::string> RequestAttributes(std::string_view t) {
    std::map<std::string, std::string> out;
    size_t i = 0;
    while (i < t.size()) {
        if (!(std::isalpha(static_cast<unsigned char>(t[i])) || t[i] == '_')) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_')) ++i;
        std::string name(t.substr(start, i - start));
        size_t j = i;
        while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j]))) ++j;
        if (j >= t.size() || t[j] != '=') continue;
        ++j;
        while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j]))) ++j;
        if (j >= t.size() || (t[j] != '"' && t[j] != '\'')) continue;
        const char q = t[j++];
        // The value ends at the same kind of quote that opened it, so the other kind may occur
        // inside. With no closing quote the scan stops and returns what it has found so far.
        size_t end = t.find(q, j);
        if (end == std::string_view::npos) break;
        std::string raw(t.substr(j, end - j));
        // Undo the five predefined entities; the rest is passed through.
        std::string v;
        // A single pass, so decoded text is not decoded again: "&amp;lt;" becomes "&lt;" and not
        // "<".
        for (size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] == '&') {
                static const std::pair<const char*, char> ents[] = {
                    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
                bool done = false;
                for (auto& [e, c] : ents) {
                    if (raw.compare(k, std::strlen(e), e) == 0) {
                        v.push_back(c);
                        // Moves to the last character of the entity; the loop's own ++k then steps
                        // past it.
                        k += std::strlen(e) - 1;
                        done = true;
                        break;
                    }
                }
                if (done) continue;
            }
            v.push_back(raw[k]);
        }
        out.emplace(name, v);  // first occurrence wins
        i = end + 1;
    }
    return out;
}

std::string XmlEscape(std::string_view s) {
    std::string o;
    for (char c : s) {
        switch (c) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"': o += "&quot;"; break;
            case '\'': o += "&apos;"; break;
            default: o.push_back(c);
        }
    }
    return o;
}

// Inserted values are not scanned again, so braces inside a state value come out as plain text. A
// '{' with no '}' after it is copied as it stands.
std::string FillTemplate(std::string_view t, const State& s) {
    std::string out;
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] == '{') {
            size_t e = t.find('}', i);
            if (e != std::string_view::npos) {
                std::string key(t.substr(i + 1, e - i - 1));
                const bool raw = !key.empty() && key[0] == '!';
                if (raw) key.erase(0, 1);
                auto it = s.find(key);
                const std::string v = it == s.end() ? std::string() : it->second;
                out += raw ? v : XmlEscape(v);
                i = e + 1;
                continue;
            }
        }
        out.push_back(t[i++]);
    }
    return out;
}

// Reads a leading decimal number and ignores what follows it, so "75%" gives 75. The fallback is
// used for a missing key, an empty value or text that does not start with a number.
int StateInt(const State& s, const std::string& key, int fallback) {
    auto it = s.find(key);
    if (it == s.end() || it->second.empty()) return fallback;
    char* end = nullptr;
    long v = std::strtol(it->second.c_str(), &end, 10);
    return end == it->second.c_str() ? fallback : static_cast<int>(v);
}

// Applies the items of a rule in order and answers from the state after all of them, so an answer
// shows the request's own changes. An unknown code returns before the state is touched. Effects
// are only ever switched on here, so the caller should pass a fresh object for each request.
std::optional<Answer> HandleRequest(RequestKind kind, int code, std::string_view text, State& s,
                                    Effects& fx) {
    const Rule* rule = nullptr;
    for (const auto& r : kRules)
        if (r.kind == kind && r.code == code) rule = &r;
    if (!rule) return std::nullopt;
    const auto attrs = RequestAttributes(text);
    for (const auto& item : Split(rule->apply, ';')) {
        const std::string a = Trim(item);
        if (a.empty()) continue;
        // Counters must be recognised before the search for '=', since "plays+=1" contains one as
        // well and would be read as an assignment to "plays+".
        if (a.size() > 3 && a.compare(a.size() - 3, 3, "+=1") == 0) {
            const std::string key = a.substr(0, a.size() - 3);
            s[key] = std::to_string(StateInt(s, key) + 1);
            continue;
        }
        const auto eq = a.find('=');
        std::string key = a.substr(0, eq);
        const std::string attr = a.substr(eq + 1);
        auto it = attrs.find(attr);
        // An attribute that the request leaves out keeps its old value, so a partial configuration
        // changes only what it names.
        if (it == attrs.end()) continue;
        // {Attribute} inside a key addresses by request value (light{index}); only plain
        // numbers are accepted there so a request cannot invent arbitrary keys.
        bool ok = true;
        // For "light{index}_brightness" and index="2", the braces and the name between them are
        // replaced by 2, giving light2_brightness. The inserted text is digits only, so it cannot
        // bring in a new '{' and the loop ends.
        for (size_t b = key.find('{'); b != std::string::npos; b = key.find('{')) {
            const size_t e = key.find('}', b);
            auto v = attrs.find(key.substr(b + 1, e - b - 1));
            if (v == attrs.end() || v->second.empty() || v->second.size() > 3 ||
                v->second.find_first_not_of("0123456789") != std::string::npos) {
                ok = false;
                break;
            }
            key.replace(b, e - b + 1, v->second);
        }
        // A rejected index drops this one assignment; the remaining items still run and the answer
        // is still status 0.
        if (ok) s[key] = it->second;
    }
    const std::string effect = rule->effect;
    if (effect == "wifi_restart") fx.wifi_restart = true;
    // Only Enable="1" asks for a cloud ID. A missing Authcode is passed on as an empty string, the
    // case in which CloudIdFor derives the ID from the serial number.
    if (effect == "p2p" && attrs.count("Enable") && attrs.at("Enable") == "1") {
        fx.request_cloud_id = true;
        fx.authcode = attrs.count("Authcode") ? attrs.at("Authcode") : std::string();
    }
    // Has to come after the changes and before the template is filled, or the answer would carry
    // derived values from an earlier request.
    Derive(s);
    return Answer{0, FillTemplate(rule->answer, s)};
}

// Only keywords in kKeywords are sent, in that order whatever the order in the state. Unknown
// names in the capabilities value are ignored, and absent capabilities are left out instead of
// being sent as 0.
std::string CapabilityText(const State& s) {
    static const char* const kKeywords[] = {"ptz_control",     "audio_support", "wireless_station",
                                            "mobile_net",      "storage_support", "ele_zoom",
                                            "alarm_led",       "twolens_stitch", "device_report",
                                            "dual4gswitch"};
    std::set<std::string> have;
    auto it = s.find("capabilities");
    if (it != s.end())
        for (const auto& k : Split(it->second, ',')) have.insert(Trim(k));
    std::string out = "<CAPABILITY_SET";
    for (const char* k : kKeywords)
        if (have.count(k)) out += std::string(" ") + k + "=\"1\"";
    out += " />";
    return out;
}

uint32_t Fnv1a32(std::string_view bytes) {
    uint32_t h = 2166136261u;
    // The unsigned char matters: a signed char above 127 would be sign-extended and alter the
    // upper bits of the hash. The multiplication is meant to wrap modulo 2^32.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::optional<std::string> CloudIdFor(const std::string& authcode, const std::string& serial,
                                      bool strict) {
    if (authcode.empty() || (!strict && authcode.rfind("VMA1:", 0) != 0)) {
        char digits[16];
        // The remainder keeps at most eight digits and %08u pads to exactly eight, so the length
        // is constant. A hash of 4200000042 leaves 42 and gives VLM900000042.
        std::snprintf(digits, sizeof digits, "%08u", Fnv1a32(authcode.empty() ? serial : authcode) % 100000000u);
        return "VLM9" + std::string(digits);
    }
    const auto parts = Split(authcode, ':');
    // Four pieces exactly, so neither the serial number nor the cloud ID can contain a colon. In
    // strict mode a code of another form also reaches this test and is refused.
    if (parts.size() != 4 || parts[0] != "VMA1" || parts[1] != serial || parts[2].empty() ||
        parts[2].size() > 127 || parts[3].size() != 8)
        return std::nullopt;
    char check[9];
    // The hash covers the prefix, serial number and cloud ID with the colons between them, but not
    // the last colon. The comparison is on text, so upper-case hex digits do not match.
    std::snprintf(check, sizeof check, "%08x", Fnv1a32(std::string_view(authcode).substr(0, authcode.rfind(':'))));
    if (parts[3] != check) return std::nullopt;
    for (char c : parts[2])
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    return parts[2];
}

namespace {

std::string HexOf(const unsigned char* d, size_t n) {
    static const char* h = "0123456789abcdef";
    std::string o;
    for (size_t i = 0; i < n; ++i) {
        o.push_back(h[d[i] >> 4]);
        o.push_back(h[d[i] & 15]);
    }
    return o;
}

std::string Sha256Hex(std::string_view data) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return HexOf(d, sizeof d);
}

int FieldCount(const std::string& s) {
    std::istringstream fields(s);
    std::string f;
    int n = 0;
    while (fields >> f) ++n;
    return n;
}

std::string FirstField(const std::string& s) {
    std::istringstream fields(s);
    std::string f;
    fields >> f;
    return f;
}

// Splits the header lines off an image: "key: value" lines up to the first empty line.
struct ImageHeader {
    int form = 0;
    std::map<std::string, std::string> fields;
    size_t payload_at = 0;
};

// The first line must match one of two 19-byte markers, newline included. After it come at most 15
// field lines and the empty line, each no longer than 500 bytes, so a search through arbitrary
// data ends early. A repeated field keeps its last value.
std::optional<ImageHeader> ReadHeader(std::string_view image) {
    ImageHeader h;
    if (image.substr(0, 19) == "VELMORA-FIRMWARE 1\n") h.form = 1;
    else if (image.substr(0, 19) == "VELMORA-FIRMWARE 2\n") h.form = 2;
    else return std::nullopt;
    size_t pos = 19;
    for (int lines = 0; lines < 16; ++lines) {
        const size_t end = image.find('\n', pos);
        if (end == std::string_view::npos || end - pos > 500) return std::nullopt;
        const std::string line(image.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) {
            // The payload starts right after the empty line's newline and may be empty, in which
            // case this equals the image size.
            h.payload_at = pos;
            return h;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return std::nullopt;
        h.fields[line.substr(0, colon)] = Trim(std::string_view(line).substr(colon + 1));
    }
    return std::nullopt;
}

}  // namespace

// Form 1 is accepted on its header alone; only form 2 has its payload checked. The default
// firmware string "IPC-X1 V1.0.0 build 2025-01-02 10:00:00" has exactly the five fields required.
std::optional<std::string> FirmwareVersionOf(std::string_view image) {
    auto h = ReadHeader(image);
    if (!h) return std::nullopt;
    const std::string version = h->fields["version"];
    if (FieldCount(version) < 5 || version.size() > 415) return std::nullopt;
    if (h->form == 2) {
        const std::string_view payload = image.substr(h->payload_at);
        // Both fields are compared as text, so the size must be plain decimal without leading
        // zeros and the digest lower-case hex, as MakeFirmwareImage writes them.
        if (h->fields["size"] != std::to_string(payload.size()) || h->fields["sha256"] != Sha256Hex(payload))
            return std::nullopt;
    }
    return version;
}

// Does not check the version: one with fewer than five fields produces an image that
// FirmwareVersionOf refuses. The version must also stay on one line, because a newline would end
// its header field.
std::string MakeFirmwareImage(const std::string& version, std::string_view payload) {
    std::string out = "VELMORA-FIRMWARE 2\nversion: " + version + "\nsize: " + std::to_string(payload.size()) +
                      "\nsha256: " + Sha256Hex(payload) + "\n\n";
    out.append(payload);
    return out;
}

FirmwareVerdict CheckFirmwareImage(std::string_view image, const std::string& current_firmware) {
    auto h = ReadHeader(image);
    // The header is read here first, so that data which is no image at all gets -3.
    // FirmwareVersionOf alone returns nullopt for that case and for a bad checksum alike.
    if (!h || FieldCount(h->fields["version"]) < 5) return {-3, "", "not a firmware image"};
    auto version = FirmwareVersionOf(image);
    if (!version) return {-1, "", "damaged image (size or checksum)"};
    // The model is compared only after the payload check, so a damaged image of another model is
    // reported as damaged.
    if (FirstField(*version) != FirstField(current_firmware)) return {-3, "", "image of another model"};
    return {0, *version, ""};
}

// Missing keys read as empty, so a profile that sets router_ssid without router_key describes a
// network that is joined only with an empty wifi_key.
bool WifiJoins(const State& s) {
    auto get = [&](const char* k) {
        auto it = s.find(k);
        return it == s.end() ? std::string() : it->second;
    };
    if (get("wifi_enable") != "1" || get("wifi_ssid").empty()) return false;
    if (get("router_ssid").empty()) return true;
    return get("wifi_ssid") == get("router_ssid") && get("wifi_key") == get("router_key");
}

void StampLight(std::string_view request, int64_t now, State& s) {
    const auto attrs = RequestAttributes(request);
    auto idx = attrs.find("index");
    auto open = attrs.find("open");
    // Same index test as in HandleRequest, so both accept the same lamps and build the same key
    // for them.
    if (idx == attrs.end() || open == attrs.end() || idx->second.empty() || idx->second.size() > 3 ||
        idx->second.find_first_not_of("0123456789") != std::string::npos)
        return;
    const std::string k = "light" + idx->second;
    // This is the lamp's value before the request, and comparing it with the new one finds real
    // switches. Repeating "on" for a lit lamp neither restarts its period nor adds to the log.
    const bool was_on = s[k] == "1";
    const bool on = open->second == "1";
    const std::string t = std::to_string(now);
    if (on && !was_on) s[k + "_on_at"] = t;
    if (!on && was_on) {
        s[k + "_off_at"] = t;
        // A lamp 1 switched on at 1000 and off at 3500 gets light1_on_ms 2500, and lights_log
        // reads "light1:on@1000,light1:off@3500".
        s[k + "_on_ms"] = std::to_string(now - std::atoll(s[k + "_on_at"].c_str()));
    }
    if (on != was_on) {
        std::string& log = s["lights_log"];
        log += (log.empty() ? "" : ",") + k + (on ? ":on@" : ":off@") + t;
    }
}

// On a stop it needs the direction still held in ptz_moving, which ApplyPtz resets to "none". Up
// at 1000 and stop at 1800 give ptz_last_move_ms 800 and the log "up@1000,up:stop@1800".
void StampPtz(int command, int64_t now, State& s) {
    static const std::map<int, const char*> kMoves = {{17, "up"}, {18, "down"}, {19, "left"}, {20, "right"}};
    const std::string moving = s["ptz_moving"];
    if (command == 26) {
        // A stop with nothing moving is not logged and leaves the last move's values alone.
        if (moving == "none" || moving.empty()) return;
        s["ptz_last_move"] = moving;
        s["ptz_last_move_ms"] = std::to_string(now - std::atoll(s["ptz_move_at"].c_str()));
        std::string& log = s["ptz_log"];
        log += (log.empty() ? "" : ",") + moving + ":stop@" + std::to_string(now);
        return;
    }
    auto it = kMoves.find(command);
    if (it == kMoves.end()) return;
    s["ptz_move_at"] = std::to_string(now);
    std::string& log = s["ptz_log"];
    log += (log.empty() ? "" : ",") + std::string(it->second) + "@" + std::to_string(now);
}

// kind selects the meaning of the other arguments: 4 is movement with v1 as speed, 5 looks for
// words in the text, 6 is presets with v1 as the preset number. Other kinds and unknown movement
// commands change nothing.
void ApplyPtz(int kind, int command, int v1, int v2, std::string_view text, State& s) {
    (void)v2;
    if (kind == 4) {
        static const std::map<int, const char*> kMoves = {
            {17, "up"}, {18, "down"}, {19, "left"}, {20, "right"},
            {11, "zoom_in"}, {12, "zoom_out"}, {13, "focus_near"}, {14, "focus_far"}};
        if (command == 26) {
            s["ptz_moving"] = "none";
            // Stops are counted even when nothing was moving, unlike the entries StampPtz makes.
            s["ptz_stops"] = std::to_string(StateInt(s, "ptz_stops") + 1);
        } else if (auto it = kMoves.find(command); it != kMoves.end()) {
            s["ptz_moving"] = it->second;
            s["ptz_speed"] = std::to_string(v1);
            s["ptz_moves"] = std::to_string(StateInt(s, "ptz_moves") + 1);
        }
    } else if (kind == 5) {
        if (text.find("PtzRestore") != std::string_view::npos)
            s["ptz_restores"] = std::to_string(StateInt(s, "ptz_restores") + 1);
        if (text.find("PtzReboot") != std::string_view::npos)
            s["ptz_reboots"] = std::to_string(StateInt(s, "ptz_reboots") + 1);
    } else if (kind == 6) {
        if (v1 < 1 || v1 > 255) return;
        // Going through a set keeps the stored list sorted and free of duplicates: adding 3 to
        // "5,2" stores "2,3,5". Adding a preset twice or erasing one that is absent does no harm.
        std::set<int> presets;
        for (const auto& p : Split(s["ptz_presets"], ','))
            if (!Trim(p).empty()) presets.insert(std::atoi(p.c_str()));
        if (command == 8) presets.insert(v1);
        if (command == 9) presets.erase(v1);
        // Recorded without looking the number up in ptz_presets, so it shows what was asked for
        // and not that the preset exists.
        if (command == 39) s["ptz_last_preset"] = std::to_string(v1);
        std::string list;
        for (int p : presets) list += (list.empty() ? "" : ",") + std::to_string(p);
        s["ptz_presets"] = list;
    }
}

}  // namespace camsim

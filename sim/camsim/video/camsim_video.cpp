#include "camsim_video.h"

#include <cstdio>
#include <cstdlib>

#include "velmora/wire/stream.h"

namespace camsim::video {

namespace media = velmora::media;
using velmora::wire::Message;
using velmora::wire::Tag;

namespace {
std::string Get(const StateMap& s, const std::string& key, const std::string& fallback) {
    auto it = s.find(key);
    return it == s.end() || it->second.empty() ? fallback : it->second;
}
int GetInt(const StateMap& s, const std::string& key, int fallback) {
    return std::atoi(Get(s, key, std::to_string(fallback)).c_str());
}
void Size(const std::string& text, int& w, int& h) {
    int a = 0, b = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &a, &b) == 2 && a >= 16 && b >= 16 && a <= 4096 && b <= 2304) {
        w = a & ~1;
        h = b & ~1;
    }
}
}  // namespace

MediaCamera CamsimVideo::configFrom(const StateMap& s) {
    MediaCamera c;
    c.serial = Get(s, "serial", "");
    c.user = Get(s, "user", "admin");
    c.password = Get(s, "password", "");
    c.channels = GetInt(s, "second_channel", 0) ? 2 : 1;
    Size(Get(s, "video_size", "1280x720"), c.width[0], c.height[0]);
    Size(Get(s, "video_size2", "640x360"), c.width[1], c.height[1]);
    c.loop.fps = std::max(1, std::min(60, GetInt(s, "video_fps", 25)));
    c.loop.keyInterval = std::max(1, GetInt(s, "video_key_interval", 25));
    c.loop.seconds = std::max(1, std::min(20, GetInt(s, "video_loop_s", 4)));
    c.loop.codec = Get(s, "video_codec", "h264") == "h265" ? media::VideoCodec::H265 : media::VideoCodec::H264;
    std::string audio = Get(s, "audio", "none");
    c.audio = audio == "g711a" ? media::AudioCodec::G711ALaw
              : audio == "g711u" ? media::AudioCodec::G711MuLaw
                                 : media::AudioCodec::None;
    return c;
}

int CamsimVideo::addCamera(StateMap& state, in_addr addr) {
    uint16_t bound = 0;
    int id = hub_.addCamera(configFrom(state), addr, uint16_t(GetInt(state, "media_port", 554)), &bound);
    if (id) state["media_port"] = std::to_string(bound);
    state["talk_open"] = "0";
    state["talk_frames"] = "0";
    return id;
}

void CamsimVideo::sync(int id, const StateMap& state) {
    MediaCamera c = configFrom(state);
    hub_.setAccount(id, c.user, c.password);
    hub_.setAudio(id, c.audio);
}

std::string CamsimVideo::fault(int id, const std::string& name, const std::string& a1, const std::string& a2) {
    FaultPlan f = hub_.faults(id);
    if (name == "clear") f = FaultPlan{};
    else if (name == "no_video") f.noVideo = a1 == "on" || a1 == "1";
    else if (name == "corrupt_frames") f.corruptEvery = std::max(0, std::atoi(a1.c_str()));
    else if (name == "truncate_frames") f.truncateEvery = std::max(0, std::atoi(a1.c_str()));
    else if (name == "stall") {
        f.stallAfter = std::max(0, std::atoi(a1.c_str()));
        f.stallMs = std::max(0, std::atoi(a2.c_str()));
    } else {
        return "unknown fault " + name;
    }
    hub_.setFaults(id, f);
    return "";
}

bool CamsimVideo::talkMessage(StateMap& state, const Message& m) {
    namespace ws = velmora::wire::stream;
    if (m.type() == ws::kTalkOpen) {
        state["talk_open"] = "1";
    } else if (m.type() == ws::kTalkAudio) {
        auto data = m.getBytes(Tag::Data);
        if (state["talk_open"] == "1" && data && data->size() == size_t(ws::kTalkFrameBytes))
            state["talk_frames"] = std::to_string(std::atoll(state["talk_frames"].c_str()) + 1);
    } else if (m.type() == ws::kTalkClose) {
        state["talk_open"] = "0";
    } else {
        return false;
    }
    return true;
}

Message CamsimVideo::TalkEvent(int event) {
    Message m(velmora::wire::stream::kTalkEvent, 0);
    m.setInt(Tag::Event, event);
    return m;
}

}  // namespace camsim::video

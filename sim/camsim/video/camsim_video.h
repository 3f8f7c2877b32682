#pragma once
// What camsim's main loop calls for live video and talk. Each camera's video settings come from
// its state values (profile keys):
//   media_port [554; 0 = any free port, the bound one is written back], second_channel [0],
//   video_size [1280x720], video_size2 [640x360], video_fps [25], video_codec [h264|h265],
//   video_key_interval [25], video_loop_s [4], audio [none|g711a|g711u]
// and it keeps talk_open (0/1) and talk_frames (count of 20 ms frames heard) in the state.
// Faults: no_video on|off, corrupt_frames N, truncate_frames N, stall AFTER_FRAMES MS (MS 0:
// for good), clear.
#include <netinet/in.h>

#include <map>
#include <string>

#include "media_hub.h"
#include "velmora/wire/message.h"

namespace camsim::video {

using StateMap = std::map<std::string, std::string>;

class CamsimVideo {
public:
    // Opens the camera's media port; 0 when it cannot be bound.
    int addCamera(StateMap& state, in_addr addr);
    // State values changed (account, audio): applies them to new streams.
    void sync(int id, const StateMap& state);
    void keyFrame(int id, int channel) { hub_.requestKeyFrame(id, channel); }
    void setSilent(int id, bool silent) { hub_.setSilent(id, silent); }
    // "" when handled, otherwise an error text for the control answer.
    std::string fault(int id, const std::string& name, const std::string& arg1, const std::string& arg2);
    // A talk frame of a login connection (stream range on the control connection); true when it
    // was one.
    bool talkMessage(StateMap& state, const velmora::wire::Message& m);
    // The talk status event camsim sends on every login of the camera: 6 ready, 7 ended.
    static velmora::wire::Message TalkEvent(int event);

    int streams(int id) { return hub_.streams(id); }

private:
    MediaCamera configFrom(const StateMap& state);
    MediaHub hub_;
};

}  // namespace camsim::video

/*
 * Keeps the talk state as strings in the caller's map: open and close flip a flag, and audio
 * frames count only in between, with the total carrying over a reopen.
 */
#include "camsim_video.h"

#include <cstdlib>

#include "velmora/wire/stream.h"

namespace camsim::video {

using velmora::wire::Message;
using velmora::wire::Tag;
namespace ws = velmora::wire::stream;

bool TalkMessage(StateMap& state, const Message& m) {
    if (m.type() == ws::kTalkOpen) {
        state["talk_open"] = "1";
    } else if (m.type() == ws::kTalkAudio) {
        auto data = m.getBytes(Tag::Data);
        // Audio before an open or of another size goes uncounted, yet still returns true.
        if (state["talk_open"] == "1" && data && data->size() == size_t(ws::kTalkFrameBytes))
            state["talk_frames"] = std::to_string(std::atoll(state["talk_frames"].c_str()) + 1);
    } else if (m.type() == ws::kTalkClose) {
        state["talk_open"] = "0";
    } else {
        return false;
    }
    return true;
}

Message TalkEvent(int event) {
    Message m(ws::kTalkEvent, 0);
    m.setInt(Tag::Event, event);
    return m;
}

}  // namespace camsim::video

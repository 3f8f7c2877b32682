#pragma once
// Talk on the camera side of camsim: the frames of the talk channel that arrive on a login's
// control connection, and the talk status event the camera sends. The camera's state keeps
// talk_open (0/1) and talk_frames (20 ms frames heard).
#include <map>
#include <string>

#include "velmora/wire/message.h"

namespace camsim::video {

using StateMap = std::map<std::string, std::string>;

// True when `m` was a talk frame (and the state has been updated).
bool TalkMessage(StateMap& state, const velmora::wire::Message& m);

// Talk status event 6 (ready) or 7 (ended), sent on every login of the camera.
velmora::wire::Message TalkEvent(int event);

}  // namespace camsim::video

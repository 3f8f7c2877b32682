#pragma once
// Turning decoded pictures into QImages, for the snapshot tool and for tests that save what
// the decoder delivered.
#include <QImage>

#include "kv_player.h"
#include "loop.h"

namespace camsim::video {

// A deep copy of a sink picture (the sink's data is only valid during the call).
QImage ToQImage(const KV_PLAYER_IMAGE& image);

// Decodes the loop through a KV_PLAYER player up to the frame shown at `atMs` and returns that
// picture; null when decoding fails.
QImage DecodeLoopPicture(const VideoLoop& loop, int64_t atMs);

}  // namespace camsim::video

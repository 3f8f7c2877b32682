#include "stream.h"

#include <algorithm>
#include <limits>

namespace camsim::video {

namespace media = velmora::media;

StreamSource::StreamSource(StreamConfig config) : config_(std::move(config)) {
    if (config_.audio != media::AudioCodec::None) tone_ = ToneSecond(config_.audio);
}

std::vector<uint8_t> StreamSource::header() const {
    std::vector<uint8_t> h(media::kHeaderSize);
    media::VideoInfo video = config_.loop ? config_.loop->info() : media::VideoInfo{};
    media::AudioInfo audio{config_.audio, kAudioRate, 1, 8};
    media::WriteHeader(h.data(), uint32_t(config_.channel), video,
                       config_.audio != media::AudioCodec::None ? &audio : nullptr);
    return h;
}

bool StreamSource::stalled(int64_t nowMs) const {
    if (stallStartMs_ < 0) return false;  // -1 not yet, -2 over
    return config_.faults.stallMs == 0 || nowMs < stallStartMs_ + config_.faults.stallMs;
}

int64_t StreamSource::msUntilNext(int64_t nowMs) const {
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    int64_t due = kNever;
    if (config_.loop && !config_.faults.noVideo && !config_.loop->frames.empty()) {
        if (!stalled(nowMs)) due = nextVideoMs_;
        else if (config_.faults.stallMs > 0) due = stallStartMs_ + config_.faults.stallMs;
    }
    if (!tone_.empty()) due = std::min(due, nextAudioMs_);
    if (due == kNever) return 1000;
    return std::max<int64_t>(0, due - nowMs);
}

bool StreamSource::next(int64_t nowMs, OutFrame& out) {
    const FaultPlan& faults = config_.faults;
    if (stallStartMs_ >= 0 && !stalled(nowMs)) {
        // The stall is over: carry on from now instead of catching up with a burst.
        stallStartMs_ = -2;
        nextVideoMs_ = std::max(nextVideoMs_, nowMs);
    }
    bool haveVideo = config_.loop && !faults.noVideo && !config_.loop->frames.empty();
    bool videoDue = haveVideo && nowMs >= nextVideoMs_ && !stalled(nowMs);
    bool audioDue = !tone_.empty() && nowMs >= nextAudioMs_;
    if (videoDue && (!audioDue || nextVideoMs_ <= nextAudioMs_)) {
        const auto& frames = config_.loop->frames;
        if (keyRequested_.exchange(false)) {
            // Jump forward to the next key frame of the loop (the loop starts with one).
            while (!frames[cursor_].key) cursor_ = (cursor_ + 1) % frames.size();
        }
        const EncodedFrame& f = frames[cursor_];
        cursor_ = (cursor_ + 1) % frames.size();
        out = OutFrame{};
        out.kind = media::kKindVideo;
        out.type = f.key ? media::FrameType::Key : media::FrameType::Delta;
        out.sequence = ++videoSent_;
        out.dueMs = nextVideoMs_;
        out.data = f.data.data();
        out.size = f.data.size();
        if (faults.corruptEvery > 0 && videoSent_ % uint32_t(faults.corruptEvery) == 0 && f.data.size() > 16) {
            // Overwrite the middle third with a fixed pattern; the start code and NAL header stay,
            // so the frame still looks like a frame to the receiver.
            scratch_ = f.data;
            size_t from = scratch_.size() / 3, to = 2 * scratch_.size() / 3;
            for (size_t i = from; i < to; ++i) scratch_[i] = uint8_t(0xA5 ^ (i * 31));
            out.data = scratch_.data();
        } else if (faults.truncateEvery > 0 && videoSent_ % uint32_t(faults.truncateEvery) == 0) {
            out.size = std::max<size_t>(1, f.data.size() / 2);
        }
        nextVideoMs_ += 1000 / std::max(1, config_.loop->spec.fps);
        // A viewer that falls far behind does not get a burst of stale frames.
        if (nextVideoMs_ < nowMs - 1000) nextVideoMs_ = nowMs;
        if (faults.stallAfter > 0 && videoSent_ == uint32_t(faults.stallAfter)) stallStartMs_ = nowMs;
        return true;
    }
    if (audioDue) {
        size_t offset = (size_t(audioSent_) * kAudioFrameBytes) % tone_.size();
        out = OutFrame{};
        out.kind = media::kKindAudio;
        out.type = media::FrameType::Audio;
        out.sequence = ++audioSent_;
        out.dueMs = nextAudioMs_;
        out.data = tone_.data() + offset;
        out.size = kAudioFrameBytes;
        nextAudioMs_ += 20;
        if (nextAudioMs_ < nowMs - 1000) nextAudioMs_ = nowMs;
        return true;
    }
    return false;
}

}  // namespace camsim::video

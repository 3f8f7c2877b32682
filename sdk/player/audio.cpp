/*
 * Turns G.711 bytes into 16-bit samples on the calling thread and plays them through one
 * QAudioSink on the Qt application's thread. An AudioDecoder has to be opened before it decodes.
 * AudioOutput::play hands each block over as a queued call, so the sink needs no lock; the threads
 * share only the atomics for the active player, the queued bytes and the dropped samples.
 */
#include "audio.h"

#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>

#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace velmora::player {

bool AudioDecoder::open(const media::AudioInfo& info) {
    AVCodecID id;
    if (info.codec == media::AudioCodec::G711ALaw) id = AV_CODEC_ID_PCM_ALAW;
    else if (info.codec == media::AudioCodec::G711MuLaw) id = AV_CODEC_ID_PCM_MULAW;
    else return false;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return false;
    ctx_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!ctx_ || !packet_ || !frame_) return false;
    // A zero rate or channel count falls back to 8000 Hz or mono.
    rate_ = info.sampleRate ? int(info.sampleRate) : 8000;
    channels_ = info.channels ? int(info.channels) : 1;
    if (rate_ > 192000 || channels_ > 8) return false;
    // Raw G.711 carries no header, so the context must hold the rate and channel layout before
    // avcodec_open2.
    ctx_->sample_rate = rate_;
    av_channel_layout_default(&ctx_->ch_layout, channels_);
    return avcodec_open2(ctx_, codec, nullptr) == 0;
}

AudioDecoder::~AudioDecoder() {
    avcodec_free_context(&ctx_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
}

bool AudioDecoder::decode(const uint8_t* data, size_t len, std::vector<int16_t>& pcm) {
    if (!ctx_ || len == 0) return false;
    // av_new_packet adds the zeroed padding that libavcodec may read past the end, which the
    // caller's buffer need not have.
    if (av_new_packet(packet_, int(len)) < 0) return false;
    std::memcpy(packet_->data, data, len);
    int rc = avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    if (rc < 0) return false;
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
        const auto* s = reinterpret_cast<const int16_t*>(frame_->data[0]);
        // nb_samples counts per channel: 160 bytes of stereo give 80, and 80 * 2 channels is 160
        // values to append.
        pcm.insert(pcm.end(), s, s + size_t(frame_->nb_samples) * channels_);
        av_frame_unref(frame_);
    }
    return true;
}

AudioOutput& AudioOutput::instance() {
    static AudioOutput output;
    return output;
}

namespace {
// Lives on the Qt application's thread; touched only from queued calls.
struct QtSound {
    std::unique_ptr<QAudioSink> sink;
    QPointer<QIODevice> device;
    int rate = 0;
    int channels = 0;
    bool noDevice = false;

    void stop() {
        if (sink) sink->stop();
        device = nullptr;
        sink.reset();
    }
    void write(const std::vector<int16_t>& pcm, int r, int ch) {
        if (noDevice) return;
        // The sink is kept from block to block and rebuilt only for the first block or a changed
        // format.
        if (!sink || rate != r || channels != ch) {
            stop();
            QAudioDevice out = QMediaDevices::defaultAudioOutput();
            if (out.isNull()) {
                noDevice = true;
                return;
            }
            QAudioFormat format;
            format.setSampleRate(r);
            format.setChannelCount(ch);
            format.setSampleFormat(QAudioFormat::Int16);
            sink = std::make_unique<QAudioSink>(out, format);
            device = sink->start();
            rate = r;
            channels = ch;
        }
        if (device) device->write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2));
    }
};
QtSound& Sound() {
    static QtSound sound;
    return sound;
}
}  // namespace

void AudioOutput::setActivePlayer(int player) {
    active_.store(player);
    // active_ is already 0 here, so blocks still queued are skipped while the stop waits its turn
    // behind them.
    if (player == 0 && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { Sound().stop(); }, Qt::QueuedConnection);
}

void AudioOutput::play(int player, std::vector<int16_t> pcm, int rate, int channels) {
    // Up to half a second may wait for the sound thread; beyond that the newest is dropped so a
    // blocked application thread cannot make us hoard memory.
    int64_t bytes = int64_t(pcm.size() * 2);
    // The limit is in bytes: 8000 Hz mono allows 8000, which is 4000 two-byte samples.
    if (player != active_.load() || !QCoreApplication::instance() ||
        queuedBytes_.load() + bytes > int64_t(rate) * channels) {
        dropped_ += pcm.size();
        return;
    }
    queuedBytes_ += bytes;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, pcm = std::move(pcm), rate, channels, player, bytes] {
            // The bytes are given back before the check, so a skipped block frees its share too.
            // The player is compared again because it may have been switched off while the block
            // waited.
            queuedBytes_ -= bytes;
            if (player == active_.load()) Sound().write(pcm, rate, channels);
        },
        Qt::QueuedConnection);
}

}  // namespace velmora::player

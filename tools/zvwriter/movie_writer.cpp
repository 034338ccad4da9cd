/*
 * Encodes a short MPEG program stream into memory for test clips. The video is MPEG-1 or MPEG-2
 * and shows either solid colours or a moving gradient, and a stereo MP2 sine tone can be added.
 * Encoder owns every libav object and frees them in its destructor, so each early return in
 * encode_movie_clip cleans up. encode_movie_clip sets up video, then the optional audio, then a
 * dynamic memory buffer and the header. For each picture it sends the video frame, then the audio
 * frames that fit up to the end of that picture. It then flushes both encoders, writes the trailer
 * and returns the buffer's bytes; on failure it returns an empty string and sets why_not.
 */
#include "movie_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace zv::writer {

namespace {

// Also used as the audio time base, so audio timestamps count samples.
constexpr int AUDIO_RATE = 44100;

struct Encoder {
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    // On error paths out->pb is still the open dynamic buffer, which must be closed for its memory
    // to be freed. The success path sets pb to null first, so this step is skipped there.
    ~Encoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (out) {
            if (out->pb) {
                uint8_t* data = nullptr;
                avio_close_dyn_buf(out->pb, &data);
                av_free(data);
            }
            avformat_free_context(out);
        }
    }

    // Sends a frame (null: the end) and writes every packet that comes out.
    bool send(AVCodecContext* c, AVStream* stream, AVFrame* f)
    {
        // packet is reused for every call. Receiving stops at EAGAIN, when the encoder needs more
        // input, or at EOF, after a null flush frame. Timestamps are rescaled because writing the
        // header may change the stream's time base from the codec's.
        if (avcodec_send_frame(c, f) < 0)
            return false;
        for (;;) {
            const int r = avcodec_receive_packet(c, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0)
                return false;
        }
    }
};

// BT.601 studio range; for example, white 0xFFFFFF gives y 235 and cb = cr = 128, because each
// chroma row's coefficients sum to zero. The chroma planes are half width and half height for
// 4:2:0, which is why the caller requires even sizes.
void fill_colour(AVFrame* f, uint32_t rgb)
{
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // BT.601 studio range, which the decoder's conversion assumes.
    const auto y = uint8_t(std::lround(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256));
    const auto cb = uint8_t(std::lround(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256));
    const auto cr = uint8_t(std::lround(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256));
    for (int row = 0; row < f->height; ++row)
        std::memset(f->data[0] + row * f->linesize[0], y, size_t(f->width));
    for (int row = 0; row < f->height / 2; ++row) {
        std::memset(f->data[1] + row * f->linesize[1], cb, size_t(f->width / 2));
        std::memset(f->data[2] + row * f->linesize[2], cr, size_t(f->width / 2));
    }
}

// Each frame shifts the pattern so successive pictures differ. Luma moves by 4 per frame, cb by +1
// and cr by -1, and all values wrap at 256.
void fill_gradient(AVFrame* f, int n)
{
    for (int row = 0; row < f->height; ++row)
        for (int x = 0; x < f->width; ++x)
            f->data[0][row * f->linesize[0] + x] = uint8_t((x + row + 4 * n) & 0xFF);
    for (int row = 0; row < f->height / 2; ++row)
        for (int x = 0; x < f->width / 2; ++x) {
            f->data[1][row * f->linesize[1] + x] = uint8_t((x * 2 + n) & 0xFF);
            f->data[2][row * f->linesize[2] + x] = uint8_t((row * 2 - n) & 0xFF);
        }
}

}  // namespace

std::string encode_movie_clip(const MovieClip& clip, std::string& why_not)
{
    av_log_set_level(AV_LOG_QUIET);
    Encoder e;
    // A gradient uses clip.frames. Otherwise each colour lasts one second: 3 colours at 25 fps
    // give 75 frames, and frame n shows colour n / 25.
    const int frames = clip.gradient ? clip.frames : int(clip.colours.size()) * clip.frames_per_second;
    if (clip.width <= 0 || clip.height <= 0 || clip.width % 2 || clip.height % 2 || frames <= 0) {
        why_not = "no clip of that size";
        return {};
    }
    if (avformat_alloc_output_context2(&e.out, nullptr, clip.mpeg2 ? "vob" : "mpeg", nullptr) < 0 || !e.out) {
        why_not = "no MPEG program stream muxer";
        return {};
    }
    const AVCodec* vcodec = avcodec_find_encoder(clip.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
    if (!vcodec || !(e.video = avcodec_alloc_context3(vcodec))) {
        why_not = "no MPEG video encoder";
        return {};
    }
    e.video->width = clip.width;
    e.video->height = clip.height;
    e.video->time_base = AVRational{1, clip.frames_per_second};
    e.video->framerate = AVRational{clip.frames_per_second, 1};
    e.video->pix_fmt = AV_PIX_FMT_YUV420P;
    // There are no B-frames, so packets come out in picture order. The quality is fixed at
    // quantiser 2 through QSCALE and global_quality.
    e.video->gop_size = 12;
    e.video->max_b_frames = 0;
    e.video->flags |= AV_CODEC_FLAG_QSCALE;
    e.video->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(e.video, vcodec, nullptr) < 0) {
        why_not = "the video encoder refused the settings";
        return {};
    }
    e.video_stream = avformat_new_stream(e.out, nullptr);
    // Parameters are copied after avcodec_open2, so the stream gets the encoder's final settings.
    avcodec_parameters_from_context(e.video_stream->codecpar, e.video);
    e.video_stream->time_base = e.video->time_base;

    const bool sound = clip.tone_amplitude > 0;
    if (sound) {
        const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_MP2);
        if (!acodec || !(e.audio = avcodec_alloc_context3(acodec))) {
            why_not = "no MPEG audio encoder";
            return {};
        }
        e.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        e.audio->sample_rate = AUDIO_RATE;
        e.audio->bit_rate = 192000;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&e.audio->ch_layout, &stereo);
        e.audio->time_base = AVRational{1, AUDIO_RATE};
        if (avcodec_open2(e.audio, acodec, nullptr) < 0) {
            why_not = "the audio encoder refused the settings";
            return {};
        }
        e.audio_stream = avformat_new_stream(e.out, nullptr);
        avcodec_parameters_from_context(e.audio_stream->codecpar, e.audio);
        e.audio_stream->time_base = e.audio->time_base;
    }
    if (avio_open_dyn_buf(&e.out->pb) < 0 || avformat_write_header(e.out, nullptr) < 0) {
        why_not = "the header could not be written";
        return {};
    }
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet) {
        why_not = "out of memory";
        return {};
    }

    int64_t samples_done = 0;
    for (int n = 0; n < frames; ++n) {
        // One frame serves both video and audio. Unreferencing drops the old buffers before the
        // format is set again.
        av_frame_unref(e.frame);
        e.frame->format = AV_PIX_FMT_YUV420P;
        e.frame->width = clip.width;
        e.frame->height = clip.height;
        if (av_frame_get_buffer(e.frame, 0) < 0) {
            why_not = "out of memory";
            return {};
        }
        if (clip.gradient)
            fill_gradient(e.frame, n);
        else
            fill_colour(e.frame, clip.colours[size_t(n / clip.frames_per_second)]);
        e.frame->pts = n;
        if (!e.send(e.video, e.video_stream, e.frame)) {
            why_not = "the video could not be encoded";
            return {};
        }
        // The sound up to the end of this picture.
        const int64_t until = int64_t(n + 1) * AUDIO_RATE / clip.frames_per_second;
        while (sound && samples_done + e.audio->frame_size <= until) {
            av_frame_unref(e.frame);
            e.frame->format = AV_SAMPLE_FMT_S16;
            e.frame->sample_rate = AUDIO_RATE;
            e.frame->nb_samples = e.audio->frame_size;
            av_channel_layout_copy(&e.frame->ch_layout, &e.audio->ch_layout);
            if (av_frame_get_buffer(e.frame, 0) < 0) {
                why_not = "out of memory";
                return {};
            }
            auto* pcm = reinterpret_cast<int16_t*>(e.frame->data[0]);
            for (int i = 0; i < e.frame->nb_samples; ++i) {
                const double t = double(samples_done + i) / AUDIO_RATE;
                // The phase comes from the absolute sample index, so the tone runs on unbroken
                // across frames. Both channels get the same value.
                const auto v = int16_t(std::lround(clip.tone_amplitude * 32767.0 * std::sin(2 * M_PI * clip.tone_hz * t)));
                pcm[2 * i] = pcm[2 * i + 1] = v;
            }
            e.frame->pts = samples_done;
            samples_done += e.frame->nb_samples;
            if (!e.send(e.audio, e.audio_stream, e.frame)) {
                why_not = "the sound could not be encoded";
                return {};
            }
        }
    }
    // Null frames flush the encoders. Audio is flushed only when a tone was encoded.
    if (!e.send(e.video, e.video_stream, nullptr) || (sound && !e.send(e.audio, e.audio_stream, nullptr)) ||
        av_write_trailer(e.out) < 0) {
        why_not = "the clip could not be finished";
        return {};
    }
    uint8_t* data = nullptr;
    // Returns the size and frees the buffer context. Clearing pb keeps the destructor from closing
    // it again.
    const int size = avio_close_dyn_buf(e.out->pb, &data);
    e.out->pb = nullptr;
    std::string bytes(reinterpret_cast<const char*>(data), size_t(std::max(size, 0)));
    av_free(data);
    return bytes;
}

}  // namespace zv::writer

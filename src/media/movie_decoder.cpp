// The FFmpeg side of movies: container, decoders, the scaler into BGRA and
// the resampler into the mixer's format. FFmpeg's libraries are opened when
// the first movie is.
#include "media/movie_decoder.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/audio.h"
#include "platform/ffmpeg_api.h"

namespace zv {

// FFmpeg is opened with the first movie (MovieDecoder::open).
using namespace ffmpeg_api;

namespace {

// The size of the buffer handed to avio_alloc_context; FFmpeg pulls bytes through State::read in
// pieces of at most this many.
constexpr int IO_BUFFER_BYTES = 32 * 1024;
// Limits on the video packets feed_sound holds while it looks for sound. Once the held packets
// pass 64 MiB or 4096 packets, feed_sound stops reading, and next without want_video answers
// Waiting.
constexpr size_t MAX_HELD_BYTES = 64u << 20;
constexpr size_t MAX_HELD_PACKETS = 4096;

}  // namespace

struct MovieDecoder::State {
    MovieSource source;
    // The byte offset the next read callback starts at; read advances it and seek sets it, so both
    // callbacks share this one cursor over the source.
    uint64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    // Each is -1 when the stream is missing; read_packet keeps only packets of these two indices
    // and drops all others.
    int video_index = -1, audio_index = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // The input layout, rate and format the current resampler was built for; resample compares
    // each frame against them to decide whether it must rebuild.
    AVChannelLayout resampler_layout{};
    int resampler_rate = 0, resampler_format = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Set by set_output; while either side is 0, convert skips the conversion.
    int out_width = 0, out_height = 0;
    // Spaces frames that carry no timestamp. It stays 25 unless open finds a stream rate between 1
    // and 1000.
    double rate = 25.0;
    AVRational video_time_base{1, 25};
    // The first timestamp seen, subtracted from the later ones so that frame times start at 0.
    int64_t first_pts = AV_NOPTS_VALUE;
    // -1 until the first frame is timed; frame_seconds uses it to keep times from running
    // backwards.
    double last_seconds = -1.0;
    // Set once av_read_frame fails, after which read_packet returns false without reading.
    bool input_ended = false;
    // Counts feeds that found nothing to send; it is never reset, and next and decode_video_only
    // give up on the third.
    int passes_after_end = 0;
    // Video packets read ahead while looking for sound: containers may
    // hold seconds of pictures before the sound that goes with them.
    std::deque<AVPacket*> held_video;
    // The sum of the sizes of the packets in held_video, checked against MAX_HELD_BYTES.
    size_t held_bytes = 0;
    // Ensures the null packet that drains the video decoder is sent once only.
    bool video_flushed = false;
    // audio_done starts true, and open clears it only when a sound decoder opened.
    bool video_done = false, audio_done = true;

    // The held packets are freed first, then the converters and the decoders. The format is closed
    // before the I/O context that it points to. The I/O buffer is freed on its own because
    // avio_context_free leaves it.
    ~State()
    {
        for (AVPacket* p : held_video)
            av_packet_free(&p);
        sws_freeContext(scaler);
        swr_free(&resampler);
        av_channel_layout_uninit(&resampler_layout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Returns AVERROR_EOF at or past the end of the source, or when the source reads nothing.
    // Otherwise it returns the count read and advances position. Example: with size 100 and
    // position 90, a memory source returns 10 and leaves position at 100, so the next call gives
    // EOF.
    static int read(void* opaque, uint8_t* buf, int n)
    {
        auto* s = static_cast<State*>(opaque);
        if (n <= 0 || s->position >= s->source.size)
            return AVERROR_EOF;
        const size_t got = s->source.read_at(s->position, buf, size_t(n));
        if (got == 0)
            return AVERROR_EOF;
        s->position += got;
        return int(got);
    }

    // AVSEEK_SIZE answers with the size without moving, and the AVSEEK_FORCE bit is ignored. A
    // target outside 0..size is refused with EINVAL and leaves position unchanged. Example: with
    // size 1000, SEEK_END with offset -10 moves to 990.
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* s = static_cast<State*>(opaque);
        const int64_t size = int64_t(s->source.size);
        if (whence & AVSEEK_SIZE)
            return size;
        int64_t target;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = int64_t(s->position) + offset; break;
        case SEEK_END: target = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (target < 0 || target > size)
            return AVERROR(EINVAL);
        s->position = uint64_t(target);
        return target;
    }

    // Returns an opened decoder context or null; a context that fails to take the stream's
    // parameters or to open is freed here, so callers only check for null.
    static AVCodecContext* open_decoder(AVStream* stream)
    {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            return nullptr;
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c)
            return nullptr;
        if (avcodec_parameters_to_context(c, stream->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
            avcodec_free_context(&c);
            return nullptr;
        }
        return c;
    }

    // A null buffer or an unset output size counts as success, so the frame is still timed and
    // reported. sws_getCachedContext keeps the scaler while the source size and format stay the
    // same. Only the first plane is given because BGRA is packed. The call succeeds only when
    // sws_scale reports all out_height rows.
    bool convert(uint8_t* bgra, size_t pitch)
    {
        if (!bgra || out_width <= 0 || out_height <= 0)
            return true;
        if (frame->width <= 0 || frame->height <= 0 || frame->format < 0)
            return false;
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), out_width,
                                      out_height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler)
            return false;
        uint8_t* planes[4] = {bgra, nullptr, nullptr, nullptr};
        const int strides[4] = {int(pitch), 0, 0, 0};
        return sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) == out_height;
    }

    // Frames without samples, rate or channels are passed over as success. The resampler is
    // rebuilt whenever the frame's rate, format or layout differs from the ones it was built for,
    // and it always yields interleaved 16-bit stereo at AUDIO_OUTPUT_RATE.
    bool resample(std::vector<int16_t>& pcm)
    {
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
            return true;
        const bool same = resampler && resampler_rate == frame->sample_rate && resampler_format == frame->format &&
                          av_channel_layout_compare(&resampler_layout, &frame->ch_layout) == 0;
        if (!same) {
            swr_free(&resampler);
            av_channel_layout_uninit(&resampler_layout);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, int(AUDIO_OUTPUT_RATE), &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler) < 0) {
                // resampler_layout was already cleared above, so the next frame finds no resampler
                // and tries to build one again.
                swr_free(&resampler);
                return false;
            }
            av_channel_layout_copy(&resampler_layout, &frame->ch_layout);
            resampler_rate = frame->sample_rate;
            resampler_format = frame->format;
        }
        // An upper bound on the output for this frame plus what the resampler still holds. pcm
        // grows by room*2 values and is cut back to what was written. Example: room 1200 reserves
        // 2400 values, and got 1102 keeps 2204.
        const int room = swr_get_out_samples(resampler, frame->nb_samples);
        if (room <= 0)
            return true;
        const size_t at = pcm.size();
        pcm.resize(at + size_t(room) * 2);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data() + at)};
        const int got = swr_convert(resampler, out, room, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        pcm.resize(at + size_t(std::max(got, 0)) * 2);
        return got >= 0;
    }

    // Converts best_effort_timestamp to seconds from first_pts by the video time base. A frame
    // without a timestamp gets the previous time plus 1/rate, or 0 for the first frame. Example:
    // with time base 1/90000 and first pts 3600, pts 7200 gives 0.04.
    double frame_seconds()
    {
        const int64_t pts = frame->best_effort_timestamp;
        double seconds;
        if (pts == AV_NOPTS_VALUE) {
            seconds = last_seconds < 0 ? 0.0 : last_seconds + 1.0 / rate;
        } else {
            if (first_pts == AV_NOPTS_VALUE)
                first_pts = pts;
            seconds = double(pts - first_pts) * av_q2d(video_time_base);
        }
        // Times never run backwards, whatever the stream says.
        if (seconds < last_seconds)
            seconds = last_seconds + 1.0 / rate;
        last_seconds = seconds;
        return seconds;
    }

    // Gives the video decoder its next packet, held or read, sending any
    // sound read on the way to its decoder. False when there is none.
    bool feed_video()
    {
        // Held packets go first and in the order they were read, so pictures held by feed_sound
        // reach the decoder before newer ones.
        if (!held_video.empty()) {
            AVPacket* p = held_video.front();
            held_video.pop_front();
            held_bytes -= size_t(p->size);
            avcodec_send_packet(video, p);  // a damaged packet is skipped
            av_packet_free(&p);
            return true;
        }
        // A sound packet sent on the way also returns true, so next tries the sound decoder before
        // reading further.
        for (;;) {
            if (!read_packet())
                break;
            if (packet->stream_index == video_index) {
                avcodec_send_packet(video, packet);
                av_packet_unref(packet);
                return true;
            }
            const bool sound = send_sound();
            if (sound)
                return true;
        }
        // At the end of the input the null packet drains frames still inside the decoder; after
        // that there is nothing to give.
        if (!video_flushed) {
            video_flushed = true;
            avcodec_send_packet(video, nullptr);
            return true;
        }
        return false;
    }

    // Gives the sound decoder its next packet, holding the pictures read on
    // the way; false at the end of the input or when too much is held.
    bool feed_sound()
    {
        // The limits are checked before each read. Video packets are cloned into held_video unless
        // the video has ended; such packets instead go through send_sound, which drops them.
        for (;;) {
            if (held_bytes > MAX_HELD_BYTES || held_video.size() > MAX_HELD_PACKETS || !read_packet())
                return false;
            if (packet->stream_index == video_index && !video_done) {
                AVPacket* p = av_packet_clone(packet);
                av_packet_unref(packet);
                if (!p)
                    return false;
                held_bytes += size_t(p->size);
                held_video.push_back(p);
                continue;
            }
            if (send_sound())
                return true;
        }
    }

    // Reads the next packet of ours; false at the end of the input (the
    // sound decoder is then told so).
    bool read_packet()
    {
        // Packets of other streams are dropped here. On a failed read the sound decoder gets its
        // draining null packet, and input_ended keeps that from being sent twice.
        for (;;) {
            if (input_ended)
                return false;
            if (av_read_frame(format, packet) < 0) {
                // A damaged tail ends the movie like its end does.
                input_ended = true;
                if (audio)
                    avcodec_send_packet(audio, nullptr);
                return false;
            }
            if (packet->stream_index == video_index || packet->stream_index == audio_index)
                return true;
            av_packet_unref(packet);
        }
    }

    // Sends the packet read to the sound decoder when it is sound.
    bool send_sound()
    {
        // The packet is always unreferenced, so packet is free for the next read. Sound is dropped
        // once audio_done is set.
        const bool sound = packet->stream_index == audio_index && !audio_done;
        if (sound)
            avcodec_send_packet(audio, packet);
        av_packet_unref(packet);
        return sound;
    }
};

MovieSource memory_movie_source(const uint8_t* data, size_t size)
{
    MovieSource s;
    s.size = size;
    // The lambda holds the pointer and size. A read is cut at the end, and an offset at or past
    // the end gives 0. Example: with size 10, offset 8 and n 5, it copies 2 bytes.
    s.read_at = [data, size](uint64_t offset, void* out, size_t n) -> size_t {
        if (offset >= size)
            return 0;
        const size_t count = std::min<size_t>(n, size_t(size - offset));
        std::memcpy(out, data + offset, count);
        return count;
    };
    return s;
}

MovieDecoder::MovieDecoder(std::unique_ptr<State> s) : s_(std::move(s)) {}
MovieDecoder::~MovieDecoder() = default;

// FFmpeg must be loaded before any av call. After that, the steps set up the I/O, open and probe
// the container, open the video decoder and then, if possible, the sound decoder. Each failure
// returns null with why_not set, and the State destructor frees whatever was made by then.
std::unique_ptr<MovieDecoder> MovieDecoder::open(MovieSource source, std::string& why_not)
{
    if (!load_ffmpeg()) {
        why_not = "FFmpeg cannot be loaded";
        return nullptr;
    }
    // Damaged input makes FFmpeg talk on stderr; what failed is reported by
    // the engine instead.
    av_log_set_level(AV_LOG_QUIET);
    auto s = std::make_unique<State>();
    s->source = std::move(source);
    if (!s->source.read_at) {
        why_not = "no input";
        return nullptr;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER_BYTES));
    if (!buffer || !(s->io = avio_alloc_context(buffer, IO_BUFFER_BYTES, 0, s.get(), &State::read, nullptr,
                                                &State::seek))) {
        // The I/O context does not exist yet to own the buffer, so it is freed here.
        av_free(buffer);
        why_not = "out of memory";
        return nullptr;
    }
    s->format = avformat_alloc_context();
    if (!s->format) {
        why_not = "out of memory";
        return nullptr;
    }
    s->format->pb = s->io;
    // With this flag, closing the input leaves pb to the State destructor, which frees it itself.
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s->format->probesize = MOVIE_PROBE_BYTES;
    s->format->format_probesize = int(MOVIE_PROBE_BYTES);
    s->format->max_analyze_duration = MOVIE_ANALYZE_MICROSECONDS;
    s->format->max_streams = 64;
    if (avformat_open_input(&s->format, nullptr, nullptr, nullptr) < 0) {
        s->format = nullptr;  // freed by the failed open
        why_not = "no container FFmpeg reads";
        return nullptr;
    }
    if (avformat_find_stream_info(s->format, nullptr) < 0) {
        why_not = "the streams cannot be read";
        return nullptr;
    }
    s->video_index = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s->video_index < 0) {
        why_not = "no video stream";
        return nullptr;
    }
    AVStream* vs = s->format->streams[s->video_index];
    s->video = State::open_decoder(vs);
    // A decoder reporting no size is refused, as width and height are handed out as the picture
    // size.
    if (!s->video || s->video->width <= 0 || s->video->height <= 0) {
        why_not = "no decoder for the video";
        return nullptr;
    }
    s->video_time_base = vs->time_base;
    // avg_frame_rate is used first and r_frame_rate as the fallback, and a rate outside 1 to 1000
    // keeps 25. Example: 30000/1001 gives about 29.97.
    AVRational fr = vs->avg_frame_rate;
    if (fr.num <= 0 || fr.den <= 0)
        fr = vs->r_frame_rate;
    if (fr.num > 0 && fr.den > 0 && av_q2d(fr) >= 1.0 && av_q2d(fr) <= 1000.0)
        s->rate = av_q2d(fr);
    // The video stream is passed as the related stream, so the chosen sound belongs with the
    // picture.
    s->audio_index = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, s->video_index, nullptr, 0);
    if (s->audio_index >= 0) {
        s->audio = State::open_decoder(s->format->streams[s->audio_index]);
        if (!s->audio)
            s->audio_index = -1;  // the picture plays without its sound
    }
    // Without a sound decoder, next never asks one for frames.
    s->audio_done = !s->audio;
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame) {
        why_not = "out of memory";
        return nullptr;
    }
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(s)));
}

int MovieDecoder::width() const { return s_->video->width; }
int MovieDecoder::height() const { return s_->video->height; }
double MovieDecoder::frame_rate() const { return s_->rate; }
bool MovieDecoder::has_audio() const { return s_->audio != nullptr; }

bool MovieDecoder::set_output(int width, int height)
{
    // 0 is allowed and means frames are decoded without conversion.
    if (width < 0 || height < 0 || width > MOVIE_MAX_SIDE || height > MOVIE_MAX_SIDE)
        return false;
    s_->out_width = width;
    s_->out_height = height;
    return true;
}

MovieDecoder::Item MovieDecoder::next(uint8_t* bgra, size_t pitch, std::vector<int16_t>& pcm, double& seconds,
                                      bool want_video)
{
    State& s = *s_;
    // Sound frames waiting in the decoder are always taken first, and each returns Audio with
    // samples appended, even when resampling failed and ended the sound. EAGAIN means the decoder
    // needs more packets.
    for (;;) {
        if (!s.audio_done) {
            const int r = avcodec_receive_frame(s.audio, s.frame);
            if (r == 0) {
                const bool ok = s.resample(pcm);
                av_frame_unref(s.frame);
                if (!ok)
                    s.audio_done = true;
                return Item::Audio;
            }
            if (r != AVERROR(EAGAIN))
                s.audio_done = true;
        }
        // Without want_video only sound is fed. When the sound has ended or feed_sound stops, the
        // answer is Waiting unless both streams are done.
        if (!want_video) {
            if (s.audio_done || !s.feed_sound())
                return s.video_done && s.audio_done ? Item::End : Item::Waiting;
            continue;
        }
        if (!s.video_done) {
            const int r = avcodec_receive_frame(s.video, s.frame);
            if (r == 0) {
                seconds = s.frame_seconds();
                const bool ok = s.convert(bgra, pitch);
                av_frame_unref(s.frame);
                return ok ? Item::Video : Item::Error;
            }
            if (r != AVERROR(EAGAIN))
                s.video_done = true;  // the end, or a decoder that gave up
        }
        if (s.video_done && s.audio_done)
            return Item::End;
        // A decoder that neither gives a frame nor ends once everything
        // was sent is given up on.
        const bool fed = s.video_done ? s.feed_sound() : s.feed_video();
        if (!fed && ++s.passes_after_end > 2)
            return Item::End;
    }
}

// Marks the sound as done for the decoder's remaining life, so sound packets are dropped from then
// on. Each decoded frame is thrown away at once and counts as true; a receive error other than
// EAGAIN ends the video.
bool MovieDecoder::decode_video_only()
{
    State& s = *s_;
    s.audio_done = true;  // sound packets are passed over
    for (;;) {
        if (s.video_done)
            return false;
        const int r = avcodec_receive_frame(s.video, s.frame);
        if (r == 0) {
            av_frame_unref(s.frame);
            return true;
        }
        if (r != AVERROR(EAGAIN)) {
            s.video_done = true;
            return false;
        }
        if (!s.feed_video() && ++s.passes_after_end > 2)
            return false;
    }
}

}  // namespace zv

// The movie player over FFmpeg. A thread decodes ahead into a small queue
// of BGRA frames (converted straight into the queue's buffers) and a queue
// of sound; the frame thread takes the frame due at the movie's time and
// keeps the sound buffer filled a little ahead of the mixer.
//
// On a frame clock (headless) the frame thread waits for the decoder, so a
// run shows the same frames and records the same sound every time. In real
// time the sound sets the pace: frames that are late are passed over, and
// the sound is never held back for them.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "media/media.h"
#include "media/movie_decoder.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "sound/sound.h"

namespace zv {

namespace {

constexpr size_t QUEUE_FRAMES = 6;
// How far ahead of the mixer the sound buffer is kept, and its size.
constexpr uint64_t SOUND_LEAD_FRAMES = AUDIO_OUTPUT_RATE / 6;
constexpr uint32_t SOUND_RING_FRAMES = AUDIO_OUTPUT_RATE;
constexpr size_t SOUND_AHEAD_FRAMES = AUDIO_OUTPUT_RATE;
// A margin for frame times that are whole fractions of a second.
constexpr double TIME_EPSILON = 1e-6;
// The decoder's first picture must come within this many pieces.
constexpr int FIRST_FRAME_ITEMS = 4096;

class FfmpegMoviePlayer final : public MoviePlayer {
public:
    ~FfmpegMoviePlayer() override { stop(); }

    bool play(const std::string& native_path, const MovieOutput& out, int32_t volume) override
    {
        stop();
        auto file = std::make_shared<RandomAccessFile>();
        if (!file->open(native_path))
            return false;
        MovieSource source;
        source.size = file->size();
        source.read_at = [file](uint64_t offset, void* buf, size_t n) { return file->read_at(offset, buf, n); };
        std::string why;
        decoder_ = MovieDecoder::open(std::move(source), why);
        if (!decoder_)
            return false;
        const int w = out.width > 0 && out.height > 0 ? out.width : 0;
        const int h = w > 0 ? out.height : 0;
        if (!decoder_->set_output(w, h)) {
            decoder_.reset();
            return false;
        }
        pitch_ = size_t(w) * 4;
        frame_bytes_ = pitch_ * size_t(h);
        frame_clock_ = out.frame_clock;
        rate_ = decoder_->frame_rate();

        // The first picture is decoded here, so that a movie whose video
        // cannot be decoded fails now.
        std::vector<uint8_t> first(frame_bytes_);
        double seconds = 0;
        bool got = false;
        for (int i = 0; i < FIRST_FRAME_ITEMS && !got; ++i) {
            const MovieDecoder::Item item = decoder_->next(first.data(), pitch_, pcm_, seconds);
            if (item == MovieDecoder::Item::End || item == MovieDecoder::Item::Error)
                break;
            got = item == MovieDecoder::Item::Video;
        }
        if (!got) {
            decoder_.reset();
            pcm_.clear();
            return false;
        }
        current_ = std::move(first);
        has_current_ = true;
        last_shown_ = seconds;
        for (size_t i = 0; i < QUEUE_FRAMES; ++i)
            free_.emplace_back(frame_bytes_);

        if (out.mixer && decoder_->has_audio()) {
            sound_ = out.mixer->create_buffer(2, AUDIO_OUTPUT_RATE, 16, SOUND_RING_FRAMES * 4);
            if (sound_) {
                std::vector<uint8_t> silence(size_t(SOUND_RING_FRAMES) * 4, 0);
                sound_->write(0, silence.data(), uint32_t(silence.size()));
            }
        }
        stopping_ = false;
        decoder_ended_ = false;
        has_sound_ = sound_ != nullptr;
        if (!has_sound_)
            pcm_.clear();
        sound_exhausted_ = false;
        thread_ = std::thread([this] { decode_loop(); });
        if (sound_) {
            set_volume(volume);
            fill_sound();
            sound_->play();
        }
        ended_ = false;
        return true;
    }

    void set_volume(int32_t volume) override
    {
        if (sound_)
            sound_->set_volume(volume_attenuation(volume));
    }

    void stop() override
    {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(lock_);
                stopping_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        if (sound_)
            sound_->stop();
        sound_.reset();
        decoder_.reset();
        ready_.clear();
        free_.clear();
        pcm_.clear();
        pcm_read_ = 0;
        current_.clear();
        has_current_ = false;
        written_ = consumed_ = 0;
        last_cursor_ = 0;
        ended_ = true;
    }

    bool advance(double ms) override
    {
        if (ended_ || !decoder_)
            return true;
        double clock = ms / 1000.0;
        if (sound_ && !frame_clock_) {
            // The sound sets the pace; a stalled output does not hold the
            // picture back for more than a second.
            take_cursor();
            clock = std::max(double(consumed_) / AUDIO_OUTPUT_RATE, clock - 1.0);
        }
        {
            std::unique_lock lock(lock_);
            for (;;) {
                while (!ready_.empty() && ready_.front().seconds <= clock + TIME_EPSILON) {
                    // Frames passed over on the way are dropped.
                    free_.push_back(std::move(current_));
                    current_ = std::move(ready_.front().bgra);
                    last_shown_ = ready_.front().seconds;
                    ready_.pop_front();
                    has_current_ = true;
                    changed_.notify_all();
                }
                if (!frame_clock_ || !ready_.empty() || decoder_ended_)
                    break;
                changed_.wait(lock);
            }
            if (decoder_ended_ && ready_.empty() && clock + TIME_EPSILON >= last_shown_ + 1.0 / rate_)
                ended_ = true;
        }
        if (ended_) {
            if (sound_)
                sound_->stop();
            return true;
        }
        fill_sound();
        return false;
    }

    const uint8_t* frame() const override { return has_current_ && frame_bytes_ ? current_.data() : nullptr; }
    bool ended() override { return ended_; }

private:
    struct Ready {
        std::vector<uint8_t> bgra;
        double seconds;
    };

    // Sound decoded ahead of the mixer; while there is less, the decoder
    // reads on for sound even when the picture queue is full.
    bool sound_wanted() const
    {
        return has_sound_ && !sound_exhausted_ && (pcm_.size() - pcm_read_) / 2 < SOUND_AHEAD_FRAMES;
    }

    void decode_loop()
    {
        std::vector<int16_t> pcm;
        for (;;) {
            std::vector<uint8_t> buffer;
            bool want_video;
            {
                std::unique_lock lock(lock_);
                if (!stopping_ && free_.empty() && !sound_wanted()) {
                    decoder_waiting_ = true;
                    changed_.notify_all();
                    changed_.wait(lock, [this] { return stopping_ || !free_.empty() || sound_wanted(); });
                    decoder_waiting_ = false;
                }
                if (stopping_)
                    return;
                want_video = !free_.empty();
                if (want_video) {
                    buffer = std::move(free_.back());
                    free_.pop_back();
                }
            }
            double seconds = 0;
            pcm.clear();
            const MovieDecoder::Item item =
                decoder_->next(want_video && frame_bytes_ ? buffer.data() : nullptr, pitch_, pcm, seconds, want_video);
            std::lock_guard lock(lock_);
            // Without a sound buffer the sound is dropped, not kept.
            if (has_sound_)
                pcm_.insert(pcm_.end(), pcm.begin(), pcm.end());
            if (item == MovieDecoder::Item::Video)
                ready_.push_back({std::move(buffer), seconds});
            else if (want_video)
                free_.push_back(std::move(buffer));
            // Taking a picture may let more sound through.
            sound_exhausted_ = item == MovieDecoder::Item::Waiting;
            changed_.notify_all();
            if (item == MovieDecoder::Item::End || item == MovieDecoder::Item::Error) {
                decoder_ended_ = true;
                return;
            }
        }
    }

    void take_cursor()
    {
        const uint32_t cursor = sound_->play_cursor();
        const uint32_t size = sound_->size();
        consumed_ += ((cursor + size - last_cursor_) % size) / 4;
        last_cursor_ = cursor;
    }

    // Writes the decoded sound up to the lead ahead of the mixer; silence
    // where none is there yet, so that the ring never plays old sound.
    void fill_sound()
    {
        if (!sound_)
            return;
        take_cursor();
        if (written_ < consumed_)
            written_ = consumed_;
        const uint64_t target = consumed_ + SOUND_LEAD_FRAMES;
        if (written_ >= target)
            return;
        std::vector<int16_t> chunk;
        {
            std::unique_lock lock(lock_);
            auto available = [&] { return (pcm_.size() - pcm_read_) / 2; };
            if (frame_clock_)
                changed_.wait(lock, [&] {
                    return available() >= target - written_ || decoder_ended_ || decoder_waiting_;
                });
            const size_t frames = std::min<uint64_t>(available(), target - written_);
            chunk.assign(pcm_.begin() + ptrdiff_t(pcm_read_), pcm_.begin() + ptrdiff_t(pcm_read_ + frames * 2));
            pcm_read_ += frames * 2;
            if (pcm_read_ > (1u << 16)) {
                pcm_.erase(pcm_.begin(), pcm_.begin() + ptrdiff_t(pcm_read_));
                pcm_read_ = 0;
            }
        }
        // Past the decoded sound the ring is kept silent.
        chunk.resize(size_t(target - written_) * 2, 0);
        write_ring(chunk);
    }

    void write_ring(const std::vector<int16_t>& samples)
    {
        const uint32_t size = sound_->size();
        const auto offset = uint32_t((written_ * 4) % size);
        const auto bytes = uint32_t(samples.size() * 2);
        sound_->write(offset, reinterpret_cast<const uint8_t*>(samples.data()), bytes);
        written_ += samples.size() / 2;
    }

    std::unique_ptr<MovieDecoder> decoder_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    // Shared with the decoder thread, under lock_.
    std::deque<Ready> ready_;
    std::vector<std::vector<uint8_t>> free_;
    std::vector<int16_t> pcm_;
    size_t pcm_read_ = 0;
    bool stopping_ = false, decoder_ended_ = false, decoder_waiting_ = false;
    bool has_sound_ = false, sound_exhausted_ = false;
    // The frame thread's own.
    std::vector<uint8_t> current_;
    bool has_current_ = false;
    double last_shown_ = 0;
    double rate_ = 25.0;
    size_t pitch_ = 0, frame_bytes_ = 0;
    bool frame_clock_ = false;
    bool ended_ = true;
    std::unique_ptr<AudioBuffer> sound_;
    uint64_t written_ = 0, consumed_ = 0;
    uint32_t last_cursor_ = 0;
};

}  // namespace

std::unique_ptr<MoviePlayer> create_ffmpeg_movie_player() { return std::make_unique<FfmpegMoviePlayer>(); }

}  // namespace zv

// The mixer behind the sound output: samples at the output rate pass
// unchanged, gains follow 10^(a / 2000), pan attenuates one side only,
// other rates are resampled to the right pitch, and the virtual device
// records exactly the time it is told.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

#include "platform/audio.h"
#include "support/temp_dir.h"

using namespace zv;

namespace {

// Lays the samples out as raw bytes in host order, two per sample, the form the 16-bit buffers
// take through write().
std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// Turns a mixed float back into a 16-bit sample by scaling by 32768 and rounding to nearest, then
// clamping, so 1.0 gives 32767 instead of wrapping.
int16_t to16(float v) { return int16_t(std::clamp<long>(std::lrint(double(v) * 32768.0), -32768, 32767)); }

}  // namespace

TEST(Mixer, SourceAtTheOutputRatePassesSampleForSample)
{
    Mixer m;
    std::vector<int16_t> src;
    // Stepping by 7919 modulo 65536 spreads the 1000 samples over the whole 16-bit range, so an
    // error in any bit shows; they make 500 stereo frames, or 2000 bytes.
    for (int i = 0; i < 1000; ++i)
        src.push_back(int16_t((i * 7919) % 65536 - 32768));
    auto b = m.create_buffer(2, AUDIO_OUTPUT_RATE, 16, 2000);  // 500 frames
    ASSERT_TRUE(b);
    const auto bytes = pcm16(src);
    b->write(0, bytes.data(), 2000);
    // Volume 0 is unit gain (see the gain cases), so the output must match the source to within
    // rounding.
    b->set_volume(0);
    b->play();
    std::vector<float> out(2 * 700);
    m.render(out.data(), 700);
    int worst = 0;
    // 700 output frames are more than the buffer's 500, so output frame i is checked against
    // source frame i % 500, as the playing buffer wraps to its start.
    for (int i = 0; i < 700; ++i)
        for (int c = 0; c < 2; ++c)
            worst = std::max(worst, std::abs(to16(out[size_t(i * 2 + c)]) - src[size_t((i % 500) * 2 + c)]));
    EXPECT_LE(worst, 2);
    // The cursor went round the ring once and 200 frames on.
    EXPECT_EQ(b->play_cursor(), 200u * 4);
}

TEST(Mixer, VolumeAndPanGains)
{
    struct Case {
        int32_t volume, pan;
        double left, right;
    };
    // Gain is 10^(v / 2000), so volume is in hundredths of a decibel, and a pan of p lowers only
    // the opposite side by a further |p|. Volume -600 with pan -2000 gives 10^-0.3 left and
    // 10^-1.3 right. At -10000 the expected output is zero within 1e-6, not 10^-5.
    for (const Case& c : {Case{0, 0, 1.0, 1.0}, Case{-1204, 0, std::pow(10.0, -0.602), std::pow(10.0, -0.602)}, Case{0, -10000, 1.0, 0.0},
                          Case{0, 10000, 0.0, 1.0}, Case{-600, -2000, std::pow(10.0, -0.3), std::pow(10.0, -1.3)},
                          Case{-10000, 0, 0.0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
        Mixer m;
        // Mono 8-bit: full level on both sides at centre.
        auto b = m.create_buffer(1, AUDIO_OUTPUT_RATE, 8, 100);
        std::vector<uint8_t> full(100, 255);
        b->write(0, full.data(), 100);
        b->set_volume(c.volume);
        b->set_pan(c.pan);
        b->play();
        float out[2 * 10];
        m.render(out, 10);
        // Unsigned 8-bit samples centre on 128, so 255 becomes (255 - 128) / 128 = 127/128.
        const double level = 127.0 / 128.0;
        EXPECT_NEAR(out[0], level * c.left, 1e-6);
        EXPECT_NEAR(out[1], level * c.right, 1e-6);
    }
}

TEST(Mixer, OtherRatesAreResampledToTheirPitch)
{
    // A 1 kHz tone at 22050 Hz played at 33075 Hz (frequency 512 of a
    // 22050 Hz source) sounds at 1.5 kHz.
    Mixer m;
    const uint32_t rate = 22050;
    std::vector<int16_t> src;
    for (uint32_t i = 0; i < rate; ++i)
        src.push_back(int16_t(16000 * std::sin(2 * M_PI * 1000.0 * i / rate)));
    auto b = m.create_buffer(1, rate, 16, rate * 2);
    const auto bytes = pcm16(src);
    b->write(0, bytes.data(), uint32_t(bytes.size()));
    // Playing at 1.5 times the source rate raises the 1 kHz tone to 1.5 kHz and uses up the source
    // 1.5 times as fast.
    b->set_frequency(rate * 3 / 2);
    b->play();
    std::vector<float> out(2 * AUDIO_OUTPUT_RATE / 2);
    m.render(out.data(), out.size() / 2);
    int crossings = 0;
    size_t first = 0, last = 0;
    double sum = 0;
    // Measurement starts at output frame 4410 and reads the left channel only. Each step from
    // negative to non-negative is one upward zero crossing, and crossings - 1 whole periods lie
    // between the first and the last.
    for (size_t i = 4410; i < out.size() / 2; ++i) {
        sum += double(out[i * 2]) * out[i * 2];
        if (out[(i - 1) * 2] < 0 && out[i * 2] >= 0) {
            if (!crossings)
                first = i;
            last = i;
            ++crossings;
        }
    }
    EXPECT_NEAR((crossings - 1) * double(AUDIO_OUTPUT_RATE) / double(last - first), 1500.0, 2.0);
    // A sine of amplitude 16000/32768 has a root mean square of that amplitude over √2, so the
    // level must come through resampling within 0.01.
    EXPECT_NEAR(std::sqrt(sum / double(out.size() / 2 - 4410)), 16000 / 32768.0 / std::sqrt(2.0), 0.01);
    // Three quarters of a second of source went by in half a second.
    EXPECT_NEAR(double(b->play_cursor()) / 2, rate * 0.75, 300);
}

TEST(Mixer, StoppedAndReleasedBuffersAreSilent)
{
    Mixer m;
    auto a = m.create_buffer(1, AUDIO_OUTPUT_RATE, 16, 200);
    auto b = m.create_buffer(1, AUDIO_OUTPUT_RATE, 16, 200);
    // Bytes of 0x40 make every 16-bit sample 0x4040, so any leak of either buffer into the mix
    // would show as nonzero.
    std::vector<uint8_t> loud(200, 0x40);
    a->write(0, loud.data(), 200);
    b->write(0, loud.data(), 200);
    a->set_volume(0);
    b->set_volume(0);
    a->play();
    b->play();
    a->stop();
    // a is stopped and b released before anything is rendered, so a's cursor never leaves 0.
    b.reset();
    float out[2 * 50];
    m.render(out, 50);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(a->play_cursor(), 0u);
    // Three channels and 24-bit samples are refused, and create_buffer returns an empty handle.
    EXPECT_FALSE(m.create_buffer(3, AUDIO_OUTPUT_RATE, 16, 600));
    EXPECT_FALSE(m.create_buffer(1, AUDIO_OUTPUT_RATE, 24, 600));
}

TEST(VirtualAudioDevice, RecordsExactlyTheTimeItIsGiven)
{
    zv::test::TempDir dir("mixer_record");
    const std::string path = dir / "out.wav";
    {
        auto d = create_virtual_audio_device();
        std::string why;
        auto r = AudioRecorder::create(path, why);
        ASSERT_TRUE(r) << why;
        d->record_to(std::move(r));
        // 882 bytes hold 441 mono 16-bit frames of the value 1000, a ring that wraps many times in
        // 1.5 s.
        auto b = d->mixer().create_buffer(1, AUDIO_OUTPUT_RATE, 16, 882);
        std::vector<int16_t> one(441, 1000);
        b->write(0, pcm16(one).data(), 882);
        b->set_volume(0);
        b->play();
        // The times are absolute, so rendering to 250 and then to 1500 records 1.5 s in all. That
        // leaves the cursor (1.5 × rate) mod 441 frames into the ring.
        d->render_until(250);
        d->render_until(1500);
        EXPECT_EQ(b->play_cursor(), (uint32_t(1.5 * AUDIO_OUTPUT_RATE) % 441) * 2);
    }
    // The device and the recorder went out of scope above, which finishes the file before it is
    // read here.
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<uint8_t> file(100000 * 4 + 44);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    // The file holds a 44-byte header and 4 bytes per output frame, for two 16-bit channels. The
    // data size sits at byte 40 of that header, and the first left sample is the source's 1000 at
    // unit gain.
    ASSERT_EQ(file.size(), 44u + size_t(1.5 * AUDIO_OUTPUT_RATE) * 4);
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    uint32_t data_size;
    std::memcpy(&data_size, file.data() + 40, 4);
    EXPECT_EQ(data_size, file.size() - 44);
    int16_t first;
    std::memcpy(&first, file.data() + 44, 2);
    EXPECT_EQ(first, 1000);
}

/*
 * Tests a NullSoundDevice that records what it plays into a WAV file. Each test makes a device
 * that writes into a fresh temporary folder and fills the device's ring through lock and unlock.
 * It then plays and advances the manual clock, and reads the file back with readWav to check the
 * header and every sample. Time moves only when a test advances the clock, so the number of
 * samples recorded follows exactly from the milliseconds passed. Further tests cover numbered file
 * names, used when the format changes or a second device asks for the same path, and the case of a
 * file that cannot be created.
 */
#include "platform/sound/NullSoundDevice.h"

#include "platform/Clock.h"

#include "common/ChildProcess.h"
#include "common/WavContents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace plat;
using trvtest::readWav;
using trvtest::WavContents;

// One channel at 8000 Hz with 16-bit samples: 2 bytes a frame and 16000 bytes a second, so the
// 16000-byte rings below hold one second.
constexpr SoundFormat kMono8k{1, 8000, 16};

// A well-formed header of `format` whose sizes match the file's length.
void expectValidHeader(const WavContents& w, const SoundFormat& format)
{
    EXPECT_EQ(w.riff, "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and size, and the data size is the file less
    // a 44-byte header, so no chunk other than fmt and data may be written.
    EXPECT_EQ(w.riffSize, w.fileBytes - 8);
    EXPECT_EQ(w.wave, "WAVE");
    EXPECT_EQ(w.fmt, "fmt ");
    EXPECT_EQ(w.fmtSize, 16u);
    EXPECT_EQ(w.encoding, 1u);  // integer PCM
    EXPECT_EQ(w.channels, format.channels);
    EXPECT_EQ(w.rate, format.rateHz);
    EXPECT_EQ(w.byteRate, format.bytesPerSecond());
    EXPECT_EQ(w.blockAlign, format.blockAlign());
    EXPECT_EQ(w.bits, 16u);
    EXPECT_EQ(w.data, "data");
    EXPECT_EQ(w.dataSize, w.fileBytes - 44);
}

// Writes 16-bit samples at the start of the ring.
void writeSamples(SoundDevice& device, const std::vector<int16_t>& samples)
{
    // Locks two bytes per sample from offset 0; the region's second part would hold any wrap past
    // the ring's end, and the next line requires it empty, so the samples must fit before the end.
    std::optional<SoundRegion> region = device.lock(0, static_cast<uint32_t>(samples.size() * 2));
    ASSERT_TRUE(region);
    ASSERT_TRUE(region->second().empty());
    for (size_t i = 0; i < samples.size(); ++i) {
        // Little-endian order, low byte first; the high byte is taken from the value cast to
        // uint16_t so a negative sample gives its two's-complement byte, e.g. -2930 gives 0x8E
        // then 0xF4.
        region->first()[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        region->first()[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    // An ASSERT in this void helper only returns from the helper; the test itself goes on after a
    // failure here.
    ASSERT_TRUE(device.unlock(std::move(*region)));
}

// Each test records into a fresh folder on the manual clock.
class WavRecording : public ::testing::Test {
protected:
    std::string pathOf(const std::string& name) const { return m_dir.path() + "/" + name; }
    // Returns null when the file cannot be made; EXPECT records the failure but lets the caller
    // decide with its own ASSERT.
    std::unique_ptr<NullSoundDevice> record(const std::string& name)
    {
        auto device = NullSoundDevice::recordingTo(pathOf(name));
        EXPECT_TRUE(device) << name;
        return device;
    }

    trvtest::TempDir m_dir;
    // Keeps time still between advance calls, so 100 ms is always exactly 800 samples of kMono8k.
    ScopedManualClock m_clock;
};

TEST_F(WavRecording, FileHoldsExactlyThePassedSamplesAtTheVolumeOfTheirTime)
{
    std::string path = pathOf("show.wav");
    auto device = record("show.wav");
    ASSERT_TRUE(device);
    EXPECT_STREQ(device->name(), "wav");
    ASSERT_TRUE(device->createBuffer(16000, kMono8k));
    // The header is written as soon as the ring exists, with no data yet: dataSize 0 and a 44-byte
    // file.
    expectValidHeader(readWav(path), kMono8k);  // the ring's format, before anything played

    // Multiples of ten, so that a tenth of each is exact.
    std::vector<int16_t> ring(8000);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<int16_t>((static_cast<int>(i * 7 % 601) - 300) * 10);
    writeSamples(*device, ring);
    ASSERT_TRUE(device->play());
    m_clock->advance(100);  // 800 samples at full volume
    // The expected samples below are this stretch's samples divided by ten.
    device->setVolume(-2000);
    m_clock->advance(100);  // 800 at a tenth
    device->setVolume(kVolumeSilent);
    m_clock->advance(100);  // 800 of silence
    ASSERT_TRUE(device->stop());
    m_clock->advance(100);  // stopped: nothing

    // The file is complete while the device is still open.
    WavContents w = readWav(path);
    expectValidHeader(w, kMono8k);
    ASSERT_EQ(w.samples.size(), 2400u);
    for (size_t i = 0; i < 2400; ++i) {
        // The cursor keeps moving through the ring while the volume changes, so sample i of the
        // file comes from ring[i]: full for the first 800, a tenth for the next 800, then zero.
        int16_t expected = i < 800 ? ring[i] : i < 1600 ? static_cast<int16_t>(ring[i] / 10) : 0;
        ASSERT_EQ(w.samples[i], expected) << i;
    }
    device.reset();
    // Closing the device leaves the samples as they were read while it was open.
    EXPECT_EQ(readWav(path).samples, w.samples);
}

TEST_F(WavRecording, HeaderStaysValidAsTheFileGrows)
{
    std::string path = pathOf("grow.wav");
    auto device = record("grow.wav");
    ASSERT_TRUE(device);
    const SoundFormat stereo{2, 44100, 16};
    // 1764000 bytes is ten seconds of 16-bit stereo at 44100 Hz (176400 bytes a second), so the
    // five 37 ms steps never wrap.
    ASSERT_TRUE(device->createBuffer(1764000, stereo));
    ASSERT_TRUE(device->play());
    for (uint32_t step = 1; step <= 5; ++step) {
        m_clock->advance(37);
        ASSERT_TRUE(device->playCursor());
        WavContents w = readWav(path);
        expectValidHeader(w, stereo);
        // Whole frames counted from the start of play: step 1 gives 37 * 44100 / 1000 = 1631
        // frames, 6524 bytes; step 2 gives 3263 frames, 13052 bytes, not twice 1631, so the test
        // expects no rounding loss to build up across steps.
        EXPECT_EQ(w.dataSize, uint64_t{step} * 37 * 44100 / 1000 * 4) << step;
    }
}

TEST_F(WavRecording, AStalledWriterRecordsSilenceNotTheLastLap)
{
    std::string path = pathOf("stall.wav");
    auto device = record("stall.wav");
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->createBuffer(16000, kMono8k));
    writeSamples(*device, std::vector<int16_t>(8000, 1234));
    ASSERT_TRUE(device->play());
    // 2500 ms at 8000 Hz is 20000 samples; only the first 8000 were written, and the test expects
    // the rest to be zeros rather than the ring played again.
    m_clock->advance(2500);  // two and a half laps of a 1 s ring
    device.reset();
    WavContents w = readWav(path);
    ASSERT_EQ(w.samples.size(), 20000u);
    EXPECT_EQ(std::vector<int16_t>(w.samples.begin(), w.samples.begin() + 8000), std::vector<int16_t>(8000, 1234));
    EXPECT_EQ(std::vector<int16_t>(w.samples.begin() + 8000, w.samples.end()), std::vector<int16_t>(12000, 0));
}

TEST_F(WavRecording, ARingOfAnotherFormatGoesToANewFile)
{
    std::string path = pathOf("show.wav");
    auto device = record("show.wav");
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->createBuffer(16000, kMono8k));
    ASSERT_TRUE(device->play());
    m_clock->advance(10);
    // A second ring with the same format keeps adding to the same file: two 10 ms stretches of 80
    // samples give 320 bytes.
    ASSERT_TRUE(device->createBuffer(16000, kMono8k));  // same format: the same file goes on
    ASSERT_TRUE(device->play());
    m_clock->advance(10);
    const SoundFormat stereo{2, 22050, 16};
    // 88200 bytes is one second of 16-bit stereo at 22050 Hz; a different format opens a new file
    // named with -2 before the extension.
    ASSERT_TRUE(device->createBuffer(88200, stereo));
    ASSERT_TRUE(device->play());
    m_clock->advance(10);
    device->stop();

    ASSERT_EQ(device->recorder()->paths(), std::vector<std::string>({path, pathOf("show-2.wav")}));
    WavContents first = readWav(path);
    expectValidHeader(first, kMono8k);
    EXPECT_EQ(first.dataSize, 320u);
    WavContents second = readWav(pathOf("show-2.wav"));
    expectValidHeader(second, stereo);
    // 10 ms at 22050 Hz is 220.5 frames; only the 220 whole frames, 4 bytes each, are written.
    EXPECT_EQ(second.dataSize, 880u);  // 220 whole frames in 10 ms
}

TEST_F(WavRecording, TwoDevicesRecordIntoFilesOfTheirOwn)
{
    std::string path = pathOf("both");
    auto music = record("both");
    auto movie = record("both");
    ASSERT_TRUE(music && movie);
    EXPECT_EQ(music->recorder()->paths().back(), path);
    // The second device asking for the same path gets a numbered one; with no extension, -2 goes
    // at the end.
    EXPECT_EQ(movie->recorder()->paths().back(), path + "-2");
    ASSERT_TRUE(music->createBuffer(16000, kMono8k));
    ASSERT_TRUE(movie->createBuffer(16000, kMono8k));
    writeSamples(*music, std::vector<int16_t>(100, 1000));
    writeSamples(*movie, std::vector<int16_t>(100, -1000));
    ASSERT_TRUE(music->play());
    ASSERT_TRUE(movie->play());
    m_clock->advance(10);
    music.reset();
    movie.reset();
    // 100 samples were written, but 10 ms at 8000 Hz plays only 80 of them.
    EXPECT_EQ(readWav(path).samples, std::vector<int16_t>(80, 1000));
    EXPECT_EQ(readWav(path + "-2").samples, std::vector<int16_t>(80, -1000));
}

TEST(WavRecorder, NumberedNamesGoBeforeTheExtension)
{
    struct Case {
        const char* path;
        unsigned n;
        const char* named;
    };
    const Case cases[] = {
        {"/tmp/show.wav", 1, "/tmp/show.wav"},  {"/tmp/show.wav", 3, "/tmp/show-3.wav"},
        {"/tmp/show", 2, "/tmp/show-2"},        {"/tmp/a.b/show", 2, "/tmp/a.b/show-2"},
        {"/tmp/.hidden", 2, "/tmp/.hidden-2"},  {"out.wav", 2, "out-2.wav"},
    };
    // Number 1 keeps the path as it is. The number goes before the last dot of the file name only;
    // a dot in a folder name or a leading dot does not count as an extension.
    for (const Case& c : cases)
        EXPECT_EQ(WavRecorder::numberedPath(c.path, c.n), c.named) << c.path;
}

TEST_F(WavRecording, AFileThatCannotBeCreatedGivesNoDevice)
{
    // The folder does not exist, so no file can be opened and recordingTo gives no device.
    EXPECT_FALSE(NullSoundDevice::recordingTo(pathOf("missing/show.wav")));
}

}  // namespace

// The sound of a media file as PCM in the format asked for: resampled, remixed, looped, and every bad file
// refused with a reason.
#include "common/ChildProcess.h"
#include "media/MediaFileAudioReader.h"
#include "media/MediaFileTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace {

using trv::MediaFileAudioReader;

// Everything the reader gives, read in pieces of an odd size so that pieces and decoded frames never line up.
std::vector<int16_t> readAll(MediaFileAudioReader& reader, size_t limitFrames = 10 * 48000)
{
    std::vector<int16_t> all;
    // The piece holds 777 frames; read returns frames, so each result is multiplied by the channel
    // count to get samples.
    std::vector<int16_t> piece(777 * reader.channels());
    // The limit counts frames; the default is ten seconds at 48 kHz.
    while (all.size() / reader.channels() < limitFrames) {
        const size_t got = reader.read(piece);
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(got * reader.channels()));
        // A piece shorter than 777 frames ends the loop, so the reader is expected to fill every
        // piece fully until its sound runs out.
        if (got < 777)
            break;
    }
    return all;
}

// The frames of [fromSeconds, toSeconds).
std::span<const int16_t> between(const std::vector<int16_t>& samples, unsigned channels, uint32_t rateHz,
                                 double fromSeconds, double toSeconds)
{
    // Seconds become frames, then samples: 0.05 s at 8000 Hz is 400 frames, 800 samples in stereo.
    const auto from = static_cast<size_t>(fromSeconds * rateHz) * channels;
    const auto to = std::min(samples.size(), static_cast<size_t>(toSeconds * rateHz) * channels);
    // When the clamped end falls at or before the start, the span is empty.
    return std::span<const int16_t>(samples).subspan(from, to > from ? to - from : 0);
}

struct FormatCase {
    const char* name;
    bool au;  // else WAV
    uint16_t fileChannels;
    uint32_t fileRateHz;
    uint16_t channels;  // asked for
    uint32_t rateHz;
};

// Lets gtest show the case's name in failure messages instead of its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class MediaFileAudioReaderFormats : public ::testing::TestWithParam<FormatCase> {};

// A 440 Hz tone, half a second of silence, a 1000 Hz tone: each where it was, at the rate and channels asked for.
TEST_P(MediaFileAudioReaderFormats, GivesTheFilesSoundInTheFormatAskedFor)
{
    const FormatCase& c = GetParam();
    trvtest::TempDir dir;
    const std::string path = dir.path() + (c.au ? "/sound.au" : "/sound.wav");
    // 0.5 s each of 440 Hz, silence and 1000 Hz, 1.5 s in all; soundOf writes the same sample to
    // every channel.
    const auto source = trvtest::soundOf(c.fileChannels, c.fileRateHz, {{440, 0.5}, {0, 0.5}, {1000, 0.5}});
    ASSERT_TRUE(c.au ? trvtest::writeAu(path, c.fileChannels, c.fileRateHz, source)
                     : trvtest::writeWav(path, c.fileChannels, c.fileRateHz, source));

    std::string why;
    auto reader = MediaFileAudioReader::open(path, c.channels, c.rateHz, &why);
    ASSERT_TRUE(reader) << why;
    EXPECT_FALSE(reader->atEnd());
    const std::vector<int16_t> pcm = readAll(*reader);
    EXPECT_TRUE(reader->atEnd());
    std::vector<int16_t> more(64 * c.channels);
    // Once at the end, a further read gives no frames.
    EXPECT_EQ(reader->read(more), 0u) << "nothing after the end";

    // Within 0.002 s of 1.5 s; at 8000 Hz that is 12000 frames, give or take 16.
    EXPECT_NEAR(static_cast<double>(pcm.size()) / c.channels / c.rateHz, 1.5, 0.002);
    for (unsigned ch = 0; ch < c.channels; ++ch) {
        // The windows keep 0.05 s clear of each border between stretches, so resampling at the
        // joins stays out of the measurement.
        auto first = between(pcm, c.channels, c.rateHz, 0.05, 0.45);
        auto last = between(pcm, c.channels, c.rateHz, 1.05, 1.45);
        EXPECT_NEAR(trvtest::crossingHz(first, c.channels, ch, c.rateHz), 440, 440 * 0.01) << ch;
        EXPECT_NEAR(trvtest::crossingHz(last, c.channels, ch, c.rateHz), 1000, 1000 * 0.01) << ch;
        // The source's amplitude is 16000, half of full scale; 8000 is 6 dB below it and 32000 is
        // close to clipping.
        auto peak = std::ranges::max(first, {}, [](int16_t s) { return std::abs(int{s}); });
        EXPECT_GT(std::abs(int{peak}), 8000) << "the tone keeps its level, within 6 dB";
        EXPECT_LT(std::abs(int{peak}), 32000) << "and is not clipped";
    }
    auto quiet = between(pcm, c.channels, c.rateHz, 0.55, 0.95);
    // Resampling and remixing must not add noise or dither where the source was zero.
    EXPECT_TRUE(std::ranges::all_of(quiet, [](int16_t s) { return s == 0; })) << "silence stays exactly silent";
    // Both source channels were identical, so the output's two channels must match in every frame.
    for (size_t f = 0; c.channels == 2 && f < pcm.size() / 2; ++f)
        ASSERT_EQ(pcm[2 * f], pcm[2 * f + 1]) << "the same sound on both channels, frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Table, MediaFileAudioReaderFormats,
    ::testing::Values(FormatCase{"Wav48kStereoToQuality0", false, 2, 48000, 1, 8000},
        FormatCase{"Wav8kMonoToQuality9", false, 1, 8000, 2, 44100},
        FormatCase{"Au22kMonoToQuality2", true, 1, 22050, 1, 32000},
        FormatCase{"Wav44kStereoUnchanged", false, 2, 44100, 2, 44100}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(MediaFileAudioReader, ChannelsKeepTheirPlaces)
{
    trvtest::TempDir dir;
    const std::string path = dir.path() + "/left.wav";
    // The tone on the left only.
    std::vector<int16_t> source = trvtest::soundOf(2, 48000, {{440, 0.5}});
    // Zeroes every odd sample, the right channel of each interleaved frame.
    for (size_t f = 0; f < source.size() / 2; ++f)
        source[2 * f + 1] = 0;
    ASSERT_TRUE(trvtest::writeWav(path, 2, 48000, source));
    auto reader = MediaFileAudioReader::open(path, 2, 22050);
    ASSERT_TRUE(reader);
    const std::vector<int16_t> pcm = readAll(*reader);
    EXPECT_NEAR(trvtest::crossingHz(pcm, 2, 0, 22050), 440, 440 * 0.01);
    for (size_t f = 0; f < pcm.size() / 2; ++f)
        ASSERT_EQ(pcm[2 * f + 1], 0) << "the right channel stays silent, frame " << f;
}

TEST(MediaFileAudioReader, RewindGivesTheSameSoundAgain)
{
    trvtest::TempDir dir;
    const std::string path = dir.path() + "/sound.wav";
    // The content does not tell which extension it came with: FFmpeg knows the file by its bytes.
    const std::string misnamed = dir.path() + "/sound.dat";
    const auto source = trvtest::soundOf(2, 48000, {{440, 0.3}, {0, 0.2}, {1000, 0.3}});
    ASSERT_TRUE(trvtest::writeWav(path, 2, 48000, source));
    // std::rename returns 0 on success.
    ASSERT_EQ(std::rename(path.c_str(), misnamed.c_str()), 0);
    // Asks for 8 kHz mono from a 48 kHz stereo file.
    auto reader = MediaFileAudioReader::open(misnamed, 1, 8000);
    ASSERT_TRUE(reader);
    const std::vector<int16_t> once = readAll(*reader);
    ASSERT_TRUE(reader->atEnd());
    ASSERT_TRUE(reader->rewind());
    EXPECT_FALSE(reader->atEnd());
    const std::vector<int16_t> again = readAll(*reader);
    EXPECT_EQ(once.size(), again.size());
    // The whole sound must repeat sample for sample, so decoding after a rewind gives the same
    // result as the first pass.
    EXPECT_TRUE(once == again) << "the second time is the first, sample for sample";
    // A rewind halfway through starts from the beginning too.
    std::vector<int16_t> part(1000);
    // 1000 frames of mono output; when rewind fails the expression gives 0 and the assertion fails
    // without a read.
    ASSERT_EQ(reader->rewind() ? reader->read(part) : 0u, 1000u);
    ASSERT_TRUE(reader->rewind());
    EXPECT_TRUE(readAll(*reader) == once);
}

struct BadFile {
    const char* name;
    std::string file;                         // the name in the test's folder
    // A null function leaves nothing at the path, as in the Missing case.
    std::function<bool(const std::string&)> make;  // none: nothing there
    const char* inReason;                     // part of the reason, besides the file's name
};

void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name;
}

// Seeded, so each case gets the same bytes on every run.
std::vector<uint8_t> randomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

bool writeText(const std::string& path)
{
    std::string text;
    for (int line = 0; line < 40; ++line)
        text += "Line " + std::to_string(line) + " of a note that is no sound at all.\n";
    return trvtest::writeBytes(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

class MediaFileAudioReaderRefuses : public ::testing::TestWithParam<BadFile> {};

TEST_P(MediaFileAudioReaderRefuses, WithAReason)
{
    const BadFile& c = GetParam();
    trvtest::TempDir dir;
    const std::string path = dir.path() + "/" + c.file;
    if (c.make) {
        // A failing setup stops the case before open is tried.
        ASSERT_TRUE(c.make(path));
    }
    std::string why;
    EXPECT_FALSE(MediaFileAudioReader::open(path, 1, 8000, &why));
    // The reason must name the full path and contain the case's phrase; the missing-file and
    // folder phrases read like the C library's error texts for those conditions.
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_NE(why.find(c.inReason), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Table, MediaFileAudioReaderRefuses,
    ::testing::Values(BadFile{"Missing", "missing.wav", nullptr, "No such file"},
        BadFile{"Empty", "empty.wav", [](const std::string& p) { return trvtest::writeBytes(p, {}); }, "cannot be read"},
        BadFile{"RandomBytesAsWav", "noise.wav",
            [](const std::string& p) { return trvtest::writeBytes(p, randomBytes(65536, 1)); }, "cannot be read"},
        BadFile{"RandomBytesAsMp3", "noise.mp3",
            [](const std::string& p) { return trvtest::writeBytes(p, randomBytes(65536, 2)); }, "cannot be read as media"},
        BadFile{"RandomBytesAsBin", "noise.bin",
            [](const std::string& p) { return trvtest::writeBytes(p, randomBytes(200000, 3)); }, "no audio stream"},
        BadFile{"TextFile", "notes.txt", writeText, "no audio stream"},
        BadFile{"Folder", "folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, "Is a directory"},
        BadFile{"WavWithoutSamples", "none.wav",
            [](const std::string& p) { return trvtest::writeWav(p, 2, 48000, {}); }, "none of its sound decodes"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

// Every cut of a WAV file, and the file with any one byte of its header spoilt: read to the end or refused with
// a reason, never a fault.
TEST(MediaFileAudioReader, AnyCutOrSpoiltHeaderIsReadOrRefused)
{
    trvtest::TempDir dir;
    const std::string whole = dir.path() + "/whole.wav";
    // 0.05 s of mono at 8000 Hz is 400 frames, 800 bytes after a 44-byte header, which the size
    // check confirms.
    ASSERT_TRUE(trvtest::writeWav(whole, 1, 8000, trvtest::soundOf(1, 8000, {{440, 0.05}})));
    std::ifstream in(whole, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 44u + 800u);

    std::vector<std::vector<uint8_t>> variants;
    // Lengths 0..63 cut through the header and into the first 20 bytes of sample data.
    for (size_t length = 0; length < 64; ++length)
        variants.emplace_back(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
    // Each of the 44 header bytes is set to 0x00, 0xFF and 0x80 in turn: 132 variants, 196 with
    // the cuts.
    for (size_t at = 0; at < 44; ++at)
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
            variants.push_back(bytes);
            variants.back()[at] = value;
        }
    size_t opened = 0;
    for (size_t k = 0; k < variants.size(); ++k) {
        // Every variant reuses one path; writeBytes truncates the file before writing.
        const std::string path = dir.path() + "/variant.wav";
        ASSERT_TRUE(trvtest::writeBytes(path, variants[k]));
        std::string why;
        auto reader = MediaFileAudioReader::open(path, 1, 8000, &why);
        if (!reader) {
            // A refusal must always come with a reason.
            EXPECT_FALSE(why.empty()) << k;
            continue;
        }
        ++opened;
        // A spoilt header may claim far more data than the file holds, so reading stops after 60 s
        // of frames; the samples are discarded, as only getting through without a fault matters.
        readAll(*reader, 60 * 8000);
        if (reader->rewind())
            readAll(*reader, 60 * 8000);
    }
    // At least one variant must open, since some header bytes do not affect whether the file can
    // be read.
    EXPECT_GT(opened, 0u) << "spoilt bytes that do not matter leave a readable file";
}

}  // namespace

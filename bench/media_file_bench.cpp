// What one piece (a second) of a file's sound costs the producer's network thread: decoding and converting it,
// and encoding it into audio messages, at the largest audio quality.
#include "media/AudioMessageWriter.h"
#include "media/MediaFileAudioReader.h"
#include "media/VorbisQuality.h"
#include "platform/sound/WavFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Ten seconds of a 440 Hz tone, 48000 Hz stereo: another rate than the quality's, so the resampler works.
class ToneFile {
public:
    ToneFile()
        : m_path("/tmp/trevolan-bench-" + std::to_string(::getpid()) + ".wav")
    {
        auto wav = plat::WavFile::create(m_path, plat::SoundFormat{2, 48000});
        std::vector<int16_t> samples(2 * 48000 * 10);
        for (size_t i = 0; i < samples.size() / 2; ++i)
            samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(
                16000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000));
        if (wav)
            wav->append({reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2});
    }
    ~ToneFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// One second of sound a call, the file started again when it ends, as the producer reads it.
void readSecond(trv::MediaFileAudioReader& reader, std::vector<int16_t>& piece)
{
    size_t got = reader.read(piece);
    if (got * reader.channels() < piece.size() && reader.rewind())
        reader.read(std::span<int16_t>(piece).subspan(got * reader.channels()));
}

void BM_ReadOneSecond(benchmark::State& state)
{
    ToneFile file;
    const trv::VorbisQuality& quality = *trv::VorbisQuality::find(9);
    auto reader = trv::MediaFileAudioReader::open(file.path(), quality.channels, quality.rateHz);
    if (!reader) {
        state.SkipWithError("the file cannot be read");
        return;
    }
    std::vector<int16_t> piece(size_t{quality.rateHz} * quality.channels);
    for (auto _ : state)
        readSecond(*reader, piece);
}
BENCHMARK(BM_ReadOneSecond)->Unit(benchmark::kMillisecond);

void BM_ReadAndEncodeOneSecond(benchmark::State& state)
{
    ToneFile file;
    const trv::VorbisQuality& quality = *trv::VorbisQuality::find(9);
    auto reader = trv::MediaFileAudioReader::open(file.path(), quality.channels, quality.rateHz);
    trv::AudioMessageWriter writer(quality);
    if (!reader || !writer.ready()) {
        state.SkipWithError("the file cannot be read or the quality has no encoder");
        return;
    }
    std::vector<int16_t> piece(size_t{quality.rateHz} * quality.channels);
    for (auto _ : state) {
        readSecond(*reader, piece);
        benchmark::DoNotOptimize(writer.write(piece));
    }
}
BENCHMARK(BM_ReadAndEncodeOneSecond)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state)
{
    ToneFile file;
    for (auto _ : state)
        benchmark::DoNotOptimize(trv::MediaFileAudioReader::open(file.path(), 2, 44100));
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

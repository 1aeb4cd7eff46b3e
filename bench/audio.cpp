// bench_audio: what the viewer's sound costs and how its player behaves in time.
//   decode  CPU per second of audio decoded, for each quality: a music-like signal encoded once by the
//           producer's message writer, its payloads then decoded again and again.
//   start   from the first message to the first audible sample, against the history window D: messages arrive
//           as a parent relays a live show, one every message length, and the player ticks every 16 ms.
//   stall   a parent that stalls, then delivers everything it missed at once: underflows, catch-up drops,
//           and the latency afterwards.
// The player runs on a manual clock with the null sound device, so start and stall take no real time.
//   bench_audio [decode] [start] [stall] [--quality Q] [--passes N] [--seconds S] [--stalls MS,MS,...]
// (no section: all three; --quality, --passes and --seconds apply to decode, --stalls to stall)
// For a repeatable figure, count the instructions of one quality's decoding under callgrind:
//   valgrind --tool=callgrind --toggle-collect='*decodePass*' bench_audio decode --quality Q --passes 1

#include "Percentile.h"
#include "ProcessTimes.h"
#include "media/AudioMessage.h"
#include "media/AudioMessageWriter.h"
#include "media/AudioPlayer.h"
#include "media/AudioStatus.h"
#include "media/AudioTestSupport.h"
#include "media/VorbisDecoder.h"
#include "media/VorbisQuality.h"
#include "platform/Clock.h"
#include "platform/sound/NullSoundDevice.h"
#include "session/ShowState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace trv;

using Messages = std::vector<std::vector<uint8_t>>;

// `seconds` of something like music in the quality's format: a steady bass, a note that changes every half
// second (a root from a pentatonic scale with its fifth and octave, decaying after each attack), the channels
// detuned a little from each other, and white noise 30 dB below full scale. The same on every run.
std::vector<int16_t> musicLike(const VorbisQuality& quality, double seconds)
{
    static constexpr double kScaleHz[] = {220.0, 246.9, 277.2, 329.6, 370.0, 440.0};
    uint32_t seed = 20240607;
    auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    const double twoPi = 2 * std::numbers::pi;
    const auto frames = static_cast<size_t>(seconds * quality.rateHz);
    const size_t noteFrames = quality.rateHz / 2;
    std::vector<int16_t> samples(frames * quality.channels);
    double rootHz = kScaleHz[0];
    for (size_t i = 0; i < frames; ++i) {
        if (i % noteFrames == 0)
            rootHz = kScaleHz[random() % std::size(kScaleHz)];
        const double t = static_cast<double>(i) / quality.rateHz;
        const double envelope = std::exp(-3.0 * static_cast<double>(i % noteFrames) / quality.rateHz);
        for (unsigned c = 0; c < quality.channels; ++c) {
            const double hz = rootHz * (1.0 + 0.002 * c);
            double v = 0.25 * std::sin(twoPi * 55.0 * t) +
                       envelope * (0.3 * std::sin(twoPi * hz * t) + 0.15 * std::sin(twoPi * 1.5 * hz * t) +
                                   0.1 * std::sin(twoPi * 2 * hz * t));
            v += 0.03 * (static_cast<double>(random() >> 8) / (1u << 24) * 2 - 1);
            samples[i * quality.channels + c] = static_cast<int16_t>(std::lround(v * 0.8 * 32767));
        }
    }
    return samples;
}

Messages encode(const VorbisQuality& quality, double seconds)
{
    AudioMessageWriter writer(quality);
    if (!writer.ready()) {
        std::fprintf(stderr, "bench_audio: no encoder for quality %u\n", quality.index);
        std::exit(1);
    }
    // In pieces of 100 ms as the producer's tick gives them; libvorbis also takes working space on the stack
    // for all of its first write, which a minute of 44.1 kHz overflows.
    const std::vector<int16_t> samples = musicLike(quality, seconds);
    const size_t piece = quality.rateHz / 10 * quality.channels;
    Messages messages;
    for (size_t at = 0; at < samples.size(); at += piece) {
        const auto part = std::span(samples).subspan(at, std::min(piece, samples.size() - at));
        for (auto& m : writer.write(part))
            messages.push_back(std::move(m));
    }
    for (auto& last : writer.finish())
        messages.push_back(std::move(last));
    return messages;
}

// ---- decode ----

// Kept out of line under this name: callgrind's --toggle-collect counts exactly one pass with it.
[[gnu::noinline]] size_t decodePass(VorbisDecoder& decoder, const std::vector<std::span<const uint8_t>>& payloads)
{
    size_t samples = 0;
    for (std::span<const uint8_t> payload : payloads)
        if (std::optional<std::span<const int16_t>> pcm = decoder.decode(payload))
            samples += pcm->size();
    return samples;
}

struct DecodeOptions {
    std::optional<unsigned> quality;  // all when none
    std::optional<int> passes;        // one round of exactly this many; else timed rounds
    double seconds = 10;
};

constexpr int kRounds = 7;
constexpr double kRoundCpuSeconds = 0.3;
constexpr int kOpensTimed = 20;

void openOrExit(VorbisDecoder& decoder, unsigned quality)
{
    if (!decoder.open(quality)) {
        std::fprintf(stderr, "bench_audio: the decoder refused quality %u\n", quality);
        std::exit(1);
    }
}

void runDecode(const DecodeOptions& options)
{
    std::printf("decode: %.0f s of a music-like signal per quality, encoded once with AudioMessageWriter; CPU time "
                "of the process\n",
                options.seconds);
    if (options.passes)
        std::printf("  one round of %d passes\n", *options.passes);
    else
        std::printf("  median of %d rounds of at least %.1f s CPU each; spread = (slowest - fastest) / median; "
                    "CPU/real = CPU time / audio time\n",
                    kRounds, kRoundCpuSeconds);
    std::printf("  q  ch  rate Hz  kbit/s  msgs | ms CPU per s audio  spread  CPU/real  x real time | open ms\n");
    for (unsigned index = 0; index < VorbisQuality::kCount; ++index) {
        if (options.quality && *options.quality != index)
            continue;
        const VorbisQuality& quality = *VorbisQuality::find(index);
        const Messages messages = encode(quality, options.seconds);
        std::vector<std::span<const uint8_t>> payloads;
        size_t payloadBytes = 0;
        for (const auto& m : messages) {
            std::optional<AudioMessage> parsed = AudioMessage::parse(m);
            // The signal is never silent: every message carries packets.
            if (!parsed || parsed->silence) {
                std::fprintf(stderr, "bench_audio: quality %u made a message without packets\n", index);
                std::exit(1);
            }
            payloads.push_back(parsed->payload);
            payloadBytes += parsed->payload.size();
        }

        VorbisDecoder decoder(trvtest::committedSets());
        // Every pass must give the whole signal back, less the first packet's share: else nothing was measured.
        const size_t expected = static_cast<size_t>(options.seconds * quality.rateHz) * quality.channels;
        const size_t leastSamples = expected - quality.longBlockSamples * quality.channels;
        std::vector<double> msPerSecond;
        const int rounds = options.passes ? 1 : kRounds;
        for (int round = 0; round < rounds; ++round) {
            double cpu = 0;
            int passes = 0;
            while (options.passes ? passes < *options.passes : cpu < kRoundCpuSeconds) {
                openOrExit(decoder, index);
                const double before = bench::cpuSeconds();
                const size_t got = decodePass(decoder, payloads);
                cpu += bench::cpuSeconds() - before;
                ++passes;
                if (got < leastSamples) {
                    std::fprintf(stderr, "bench_audio: quality %u decoded %zu of %zu samples\n", index, got, expected);
                    std::exit(1);
                }
            }
            msPerSecond.push_back(cpu * 1000 / (passes * options.seconds));
        }
        const auto [fastest, slowest] = std::minmax_element(msPerSecond.begin(), msPerSecond.end());
        const double spread = *slowest - *fastest;
        const double median = bench::percentile(msPerSecond, 0.5);

        const double openBefore = bench::cpuSeconds();
        for (int i = 0; i < kOpensTimed; ++i)
            openOrExit(decoder, index);
        const double openMs = (bench::cpuSeconds() - openBefore) * 1000 / kOpensTimed;

        std::printf("  %u  %2u  %7u  %6.1f  %4zu | %18.2f  %5.1f%%  %7.3f%%  %11.0f | %7.3f\n", index,
                    quality.channels, quality.rateHz, payloadBytes * 8 / options.seconds / 1000, messages.size(),
                    median, spread / median * 100, median / 10, 1000 / median, openMs);
        std::fflush(stdout);
    }
}

// ---- the player on a manual clock ----

// The producer's default quality, 44.1 kHz stereo: of the ring's 10 s, 3 s stay free, so with a D above 7 s
// part of what is ahead waits in the queue, not in the ring.
constexpr unsigned kPlayerQuality = 5;
constexpr uint32_t kTickMs = AudioPlayer::kTickMs;

struct Outcome {
    std::optional<uint64_t> firstAudibleMs;  // after the start
    uint32_t underflows = 0;
    uint64_t dropped = 0;
    uint32_t latencyMs = 0;   // published, at the end
    int64_t behindMs = 0;     // at the end: live stream time less the stream time heard
    uint64_t silentMs = 0;    // not playing, after playback first started
    uint32_t aheadAtMs = 0;   // at the probe: written to the ring and not heard, plus what is queued
    uint32_t ringAtMs = 0;    // of which in the ring
};

// Plays `messages`, message i arriving `arrivalMs[i]` (non-decreasing) after the start, for `runMs` with the
// history window `windowMs`, and notes what is ahead at `probeMs`. The first tick is one tick after the start.
Outcome play(const Messages& messages, const std::vector<uint64_t>& arrivalMs, uint32_t windowMs, uint64_t runMs,
             std::optional<uint64_t> probeMs = std::nullopt)
{
    showState().historyWindowMs = static_cast<int32_t>(windowMs);
    showState().showFlags.store(AudioPlayer::kFlagSound);
    plat::ScopedManualClock clock;
    const uint64_t start = clock->nowMs();
    AudioStatus status;
    Outcome outcome;
    {
        AudioPlayer player(std::make_unique<plat::NullSoundDevice>(), status, trvtest::committedSets());
        bool started = false;
        size_t next = 0;
        for (uint64_t t = kTickMs; t <= runMs; t += kTickMs) {
            for (; next < messages.size() && arrivalMs[next] <= t; ++next) {
                clock->advance(start + arrivalMs[next] - clock->nowMs());
                player.queueMessage(messages[next], plat::tickCount());
            }
            clock->advance(start + t - clock->nowMs());
            player.tick();
            started = started || player.ringPlaying();
            if (started && !player.ringPlaying())
                outcome.silentMs += kTickMs;
            if (probeMs && t <= *probeMs && *probeMs < t + kTickMs) {
                outcome.ringAtMs = player.bufferedMs();
                outcome.aheadAtMs = outcome.ringAtMs;
                // The queue is the last messages delivered; they end where the next message's stamp begins.
                if (const size_t queued = player.queuedMessages(); queued > 0 && next < messages.size())
                    outcome.aheadAtMs += trvtest::stampOf(messages[next]) - trvtest::stampOf(messages[next - queued]);
            }
        }
        if (const uint64_t first = status.firstAudibleMs.load(); first != 0)
            outcome.firstAudibleMs = first - start;
        outcome.underflows = status.underflows.load();
        outcome.dropped = player.counters().dropped;
        outcome.latencyMs = status.latencyMs.load();
        outcome.behindMs = static_cast<int64_t>(clock->nowMs() - start) - player.audioPositionMs();
    }
    showState().historyWindowMs = 10000;
    showState().showFlags.store(0);
    return outcome;
}

// Each message arrives when its stamp comes round after the start: the first at the start itself.
std::vector<uint64_t> liveArrivals(const Messages& messages)
{
    std::vector<uint64_t> arrivals;
    for (const auto& m : messages)
        arrivals.push_back(trvtest::stampOf(m) - trvtest::stampOf(messages.front()));
    return arrivals;
}

void runStart(const Messages& messages)
{
    constexpr uint64_t kAfterMs = 5000;
    std::printf("start: quality %u, messages arriving live (one every message length, %zu messages of %u ms on "
                "average), a tick every %u ms\n",
                kPlayerQuality, messages.size(),
                trvtest::stampOf(messages.back()) / static_cast<uint32_t>(messages.size() - 1), kTickMs);
    std::printf("  D ms | span covered at | first audible | excess over D | latency, behind live %llu s later\n",
                static_cast<unsigned long long>(kAfterMs / 1000));
    const std::vector<uint64_t> arrivals = liveArrivals(messages);
    for (uint32_t windowMs : {1000u, 2000u, 5000u, 10000u}) {
        // The message whose arrival makes the queue's stamps span D.
        const auto covering = std::find_if(arrivals.begin(), arrivals.end(), [&](uint64_t a) { return a >= windowMs; });
        const Outcome o = play(messages, arrivals, windowMs, windowMs + kAfterMs);
        if (!o.firstAudibleMs || covering == arrivals.end()) {
            std::printf("  %5u | nothing was heard in %llu ms\n", windowMs,
                        static_cast<unsigned long long>(windowMs + kAfterMs));
            continue;
        }
        std::printf("  %5u | %15llu | %13llu | %13lld | %7u ms, %lld ms\n", windowMs,
                    static_cast<unsigned long long>(*covering), static_cast<unsigned long long>(*o.firstAudibleMs),
                    static_cast<long long>(*o.firstAudibleMs) - windowMs, o.latencyMs,
                    static_cast<long long>(o.behindMs));
        std::fflush(stdout);
    }
}

// Before a stall, the player runs live for D and this; after it, for kAfterStallMs.
constexpr uint64_t kSettleMs = 10000;
constexpr uint64_t kAfterStallMs = 20000;

void runStall(const Messages& messages, const std::vector<uint64_t>& stallsMs)
{
    std::printf("stall: quality %u; live for D + %llu s, then no message for the stall, then all it missed at once, "
                "then live again for %llu s\n",
                kPlayerQuality, static_cast<unsigned long long>(kSettleMs / 1000),
                static_cast<unsigned long long>(kAfterStallMs / 1000));
    std::printf("  D ms  stall ms | ahead at stall (ring) | underflows  dropped  silent ms | latency  behind live\n");
    const std::vector<uint64_t> live = liveArrivals(messages);
    for (uint32_t windowMs : {2000u, 10000u}) {
        for (uint64_t stallMs : stallsMs) {
            const uint64_t stallAt = windowMs + kSettleMs;
            std::vector<uint64_t> arrivals = live;
            for (uint64_t& a : arrivals)
                if (a >= stallAt && a < stallAt + stallMs)
                    a = stallAt + stallMs;
            const Outcome o = play(messages, arrivals, windowMs, stallAt + stallMs + kAfterStallMs, stallAt);
            std::printf("  %5u  %8llu | %8u ms (%5u ms) | %10u  %7llu  %9llu | %4u ms  %6lld ms\n", windowMs,
                        static_cast<unsigned long long>(stallMs), o.aheadAtMs, o.ringAtMs, o.underflows,
                        static_cast<unsigned long long>(o.dropped), static_cast<unsigned long long>(o.silentMs),
                        o.latencyMs, static_cast<long long>(o.behindMs));
            std::fflush(stdout);
        }
    }
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: bench_audio [decode] [start] [stall] [--quality 0-9] [--passes N] [--seconds S]\n"
                         "                   [--stalls MS,MS,...]\n");
    std::exit(2);
}

std::vector<uint64_t> parseStalls(const char* list)
{
    std::vector<uint64_t> stalls;
    for (const char* at = list; *at;) {
        char* end = nullptr;
        const unsigned long ms = std::strtoul(at, &end, 10);
        if (end == at || ms == 0 || ms > 60000 || (*end != ',' && *end != '\0'))
            usage();
        stalls.push_back(ms);
        at = *end == ',' ? end + 1 : end;
    }
    if (stalls.empty())
        usage();
    return stalls;
}

}  // namespace

int main(int argc, char** argv)
{
    DecodeOptions decode;
    std::vector<uint64_t> stallsMs = {1000, 2000, 5000, 8000, 12000};
    bool doDecode = false, doStart = false, doStall = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "decode") {
            doDecode = true;
        } else if (arg == "start") {
            doStart = true;
        } else if (arg == "stall") {
            doStall = true;
        } else if (arg == "--quality" && hasValue) {
            const int q = std::atoi(argv[++i]);
            if (q < 0 || q >= static_cast<int>(VorbisQuality::kCount))
                usage();
            decode.quality = static_cast<unsigned>(q);
        } else if (arg == "--passes" && hasValue) {
            decode.passes = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--seconds" && hasValue) {
            decode.seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (arg == "--stalls" && hasValue) {
            stallsMs = parseStalls(argv[++i]);
        } else {
            usage();
        }
    }
    if (!doDecode && !doStart && !doStall)
        doDecode = doStart = doStall = true;
    if (doDecode)
        runDecode(decode);
    if (doStart || doStall) {
        // Long enough for the longest run: D 10000, settled, the longest stall and the time after it.
        const uint64_t longestMs = 10000 + kSettleMs + *std::max_element(stallsMs.begin(), stallsMs.end()) + kAfterStallMs;
        const Messages messages = encode(*VorbisQuality::find(kPlayerQuality), static_cast<double>(longestMs) / 1000 + 1);
        if (doStart)
            runStart(messages);
        if (doStall)
            runStall(messages, stallsMs);
    }
    return 0;
}

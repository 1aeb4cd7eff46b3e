#pragma once

#include "net/NetAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trvserver {

// What trevolan-server was asked to run.
struct ServerOptions {
    static constexpr size_t kMaxPictures = 8;  // picture elements 0 to 7

    trv::NetAddress serverAddress{40200, 0x7F000001};
    trv::NetAddress producerAddress{40300, 0x7F000002};
    uint32_t showId = 4711;
    uint8_t rateUnit = 32;  // stream rate 262144 bit/s
    uint16_t viewerPort = 0;  // the viewers' local port in the entry record; 0: any
    uint32_t bitrateKbps = 200;  // of the synthetic stream
    uint32_t messageBytes = 1000;
    uint32_t historyMs = 10000;
    uint8_t readerStartFactor = 20;
    uint8_t readerStartScale = 0;
    uint8_t relaySharePercent = 70;
    uint8_t producerChildren = 2;
    uint32_t showFlags0 = 0;
    uint32_t showFlags1 = 0;
    // The producer's sound: a steady tone, or the sound of a media file; neither: no sound.
    std::optional<uint32_t> audioToneHz;
    std::optional<std::string> audioFile;
    uint8_t audioQuality = 5;  // the audio quality index it is encoded in
    // The producer's video: the test pattern (with a beeping tone, its flashes on the beeps).
    bool videoTest = false;
    uint8_t videoSizeIndex = 0;  // the picture size of the show's video (VideoSize)
    // Or the sound and pictures of a media file, once or over and over.
    std::optional<std::string> mediaFile;
    bool loop = false;
    // Pictures the layout shows: each a file (sent in the stream) or an http(s) URL (the viewers fetch it), and
    // the layout's background, a file (inside the layout record) or a URL.
    std::vector<std::string> pictures;
    std::optional<std::string> background;
    uint32_t lossPercent = 0;  // of the producer's datagrams, dropped on purpose (a seeded plan)
    std::optional<uint64_t> runMs;  // none: until `end` or a signal
    std::optional<std::string> keyFile;
    bool printKey = false;
    std::optional<std::string> statusFile;
    std::optional<std::string> controlSocket;
    bool help = false;
};

struct ParsedServerOptions {
    std::optional<ServerOptions> options;
    std::string error;  // why there are none
};

// argv[1..]. Options take their value as the next argument or after '='.
ParsedServerOptions parseServerOptions(const std::vector<std::string>& args);

// "a.b.c.d:port" with a port of 1 to 65535.
std::optional<trv::NetAddress> parseEndpoint(const std::string& text);

extern const char kServerUsage[];

}  // namespace trvserver

/*
 * Parses the server's command line into ServerOptions. parseNumber reads decimal or 0x hex within
 * an inclusive range, and parseEndpoint reads a dotted IPv4 address with a decimal port.
 * parseServerOptions walks the arguments once: each option name is allowed once (only --picture
 * repeats). A value comes either after "=" or from the next argument, provided that argument does
 * not start with "--". After the walk, checks across options reject combinations that cannot run
 * together. --help returns before those checks.
 */
#include "ServerOptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <set>

namespace trvserver {

const char kServerUsage[] =
    "usage: trevolan-server [options]\n"
    "\n"
    "Runs a show for Trevolan viewers: a stream server that keeps the relay tree together and a producer at\n"
    "its root that sends a synthetic stream (numbered messages at a steady bit rate), the show's sound and video\n"
    "if asked for, and a layout (empty, or the video over the whole page).\n"
    "Both listen on loopback by default. Commands, one per line, on standard input or the control socket:\n"
    "  error N [IP:PORT]       end the show of one viewer (or of every viewer) with error N\n"
    "  flags W0 W1 [IP:PORT]   replace the show flags (two 32-bit words, decimal or 0x hex)\n"
    "  end                     finish the show for everyone (error 2) and stop\n"
    "  status                  print the tree as JSON\n"
    "\n"
    "  --server-address IP:PORT    the stream server (default 127.0.0.1:40200)\n"
    "  --producer-address IP:PORT  the producer (default 127.0.0.2:40300)\n"
    "  --show-id N                 the show id (1..2147483647, default 4711)\n"
    "  --rate-unit U               stream rate = U x 8192 bit/s; sets each viewer's child limit (1..255, default 32)\n"
    "  --bitrate KBPS              the synthetic stream's rate in kbit/s (1..100000, default 200)\n"
    "  --message-bytes N           size of each synthetic message (13..1000, default 1000)\n"
    "  --history-ms D              the viewers' history window (1..600000 ms, default 10000)\n"
    "  --reader-factor F           where a viewer's reader starts, entry tag 13 (0..255, default 20)\n"
    "  --reader-scale S            its scale, entry tag 14 (0..255, default 0)\n"
    "  --relay-share P             the least share of the stream rate a child link keeps (1..100 %, default 70)\n"
    "  --producer-children N       viewers the producer feeds itself (1..64, default 2)\n"
    "  --show-flags W0 W1          the show flags of the entry record (default 0 0)\n"
    "  --viewer-port P             the local UDP port the entry record gives viewers (default 0: one the system\n"
    "                              picks)\n"
    "  --audio tone:HZ             the show has sound: a steady tone of HZ (20..20000); sets show flags bit 16\n"
    "  --audio FILE                or the sound of FILE (WAV or any file FFmpeg reads), starting again from its\n"
    "                              beginning whenever it ends; a file without sound to play is refused\n"
    "  --audio-quality Q           the audio quality index the sound is encoded in (0..9, default 5)\n"
    "  --video test                the show has video (sets show flags bit 17): a moving test pattern with a frame\n"
    "                              counter and a white flash at every whole second; with --audio tone:HZ the tone\n"
    "                              beeps for 100 ms from every whole second, exactly when the flash is due\n"
    "  --video-size N              the video's picture size: 0 352x288 at 25 frames/s (default), 1 128x96 or\n"
    "                              2 240x176 at 9 frames/s\n"
    "  --media FILE                cast FILE (any file FFmpeg reads): its pictures scaled to the video size, its\n"
    "                              sound in the audio quality, in step and in real time; what the file lacks the\n"
    "                              show lacks. When it ends the show ends as with `end`; not with --audio or --video\n"
    "  --loop                      with --media: start the file again whenever it ends\n"
    "  --picture SOURCE            a picture in the layout (up to 8, in a column at the right): a file, sent in the\n"
    "                              stream in parts every 5 s, or an http(s) URL the viewers load themselves\n"
    "  --background SOURCE         the layout's background: a file (JPEG or GIF, inside the layout record) or an\n"
    "                              http(s) URL\n"
    "  --loss P                    drop P % of the datagrams the producer sends (0..50, default 0), by a fixed\n"
    "                              seeded plan: the viewers' repair under loss, repeatably\n"
    "  --run-seconds S             stop after S seconds (0: until `end` or a signal; the default)\n"
    "  --key-file FILE             write the entry record text a viewer needs, once the server listens\n"
    "  --print-key                 print it on standard output instead\n"
    "  --status-file FILE          the tree as JSON, rewritten every second\n"
    "  --control-socket PATH       also take commands as datagrams on a local socket (answers go back)\n"
    "  --help                      this text\n"
    "\n"
    "SIGINT and SIGTERM stop it cleanly. Exit status: 0 after a normal end, 1 when an address cannot be\n"
    "bound or a file cannot be written, 2 for wrong arguments (an --audio file without sound, or a --media file\n"
    "with neither sound nor pictures, among them).\n";

namespace {

// The range is inclusive and checked after parsing, so "0x10" with 1..255 gives 16, "256" fails
// there, and "-5" or "12abc" fail because not every character is a digit.
std::optional<uint64_t> parseNumber(const std::string& text, uint64_t min, uint64_t max)
{
    uint64_t value = 0;
    int base = 10;
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    if (digits.empty() || ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<trv::NetAddress> parseEndpoint(const std::string& text)
{
    // The last colon splits host from port.
    size_t colon = text.rfind(':');
    // A NUL would cut the address short where inet_pton reads it (a control socket datagram may carry one).
    if (colon == std::string::npos || text.find('\0') != std::string::npos)
        return std::nullopt;
    in_addr a{};
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) != 1)
        return std::nullopt;
    // Decimal only: a port in hex is a typing slip, not an intent.
    const std::string portText = text.substr(colon + 1);
    // Checked before parseNumber, which would otherwise accept a 0x prefix.
    const bool decimal = std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (portText.empty() || !decimal)
        return std::nullopt;
    auto port = parseNumber(portText, 1, 65535);
    if (!port)
        return std::nullopt;
    // The address is stored in host byte order.
    return trv::NetAddress{static_cast<uint16_t>(*port), ntohl(a.s_addr)};
}

ParsedServerOptions parseServerOptions(const std::vector<std::string>& args)
{
    // The options start from their defaults; each option given overrides one field.
    ServerOptions o;
    std::set<std::string> seen;
    auto fail = [](std::string why) { return ParsedServerOptions{std::nullopt, std::move(why)}; };
    struct Numeric {
        uint64_t min;
        uint64_t max;
        const char* what;
    };
    // Every range here fits the field it is cast into below, so the casts never cut a value: 255
    // fits uint8_t, 65535 fits uint16_t, and a show id up to the int32 maximum stays positive as
    // int32_t in the entry record.
    static const std::map<std::string, Numeric> kNumbers = {
        {"--show-id", {1, std::numeric_limits<int32_t>::max(), "a show id"}},
        {"--rate-unit", {1, 255, "a rate unit"}},
        {"--bitrate", {1, 100000, "a bit rate in kbit/s"}},
        {"--message-bytes", {13, 1000, "a message size"}},
        {"--history-ms", {1, 600000, "milliseconds"}},
        {"--reader-factor", {0, 255, "a factor"}},
        {"--reader-scale", {0, 255, "a scale"}},
        {"--relay-share", {1, 100, "a percentage"}},
        {"--producer-children", {1, 64, "a number of children"}},
        {"--run-seconds", {0, 86400 * 365, "whole seconds"}},
        {"--audio-quality", {0, 9, "an audio quality index"}},
        {"--video-size", {0, 2, "a video size index"}},
        {"--loss", {0, 50, "a percentage"}},
        {"--viewer-port", {0, 65535, "a port"}},
    };
    static const std::set<std::string> kText = {"--server-address", "--producer-address", "--key-file",
                                                "--status-file", "--control-socket", "--audio",
                                                "--video", "--media", "--picture", "--background"};
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        // Every argument must be an option; bare words are refused.
        if (arg.rfind("--", 0) != 0)
            return fail("unexpected argument '" + arg + "'");
        // "--bitrate=300" splits into the name "--bitrate" and the inline value "300".
        if (size_t eq = arg.find('='); eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // Flags take no value, even an empty one: "--help=" is refused.
        const bool flag = arg == "--help" || arg == "--print-key" || arg == "--loop";
        const bool numeric = kNumbers.count(arg) != 0;
        if (!flag && !numeric && !kText.count(arg) && arg != "--show-flags")
            return fail("unknown option '" + arg + "'");
        // Duplicates are checked by name after the "=" split, so "--loss 5 --loss=6" is refused
        // too.
        if (!seen.insert(arg).second && arg != "--picture")
            return fail(arg + " is given twice");
        if (flag) {
            if (inlineValue)
                return fail(arg + " takes no value");
            (arg == "--help" ? o.help : arg == "--loop" ? o.loop : o.printKey) = true;
            continue;
        }
        // Takes the inline value once, then the next argument unless it starts with "--"; so
        // "--audio --video test" fails for want of a value.
        auto next = [&]() -> std::optional<std::string> {
            if (inlineValue) {
                std::optional<std::string> v = inlineValue;
                inlineValue.reset();
                return v;
            }
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
                return args[++i];
            return std::nullopt;
        };
        // "--show-flags=1 2" takes 1 from the inline value and 2 from the next argument.
        if (arg == "--show-flags") {
            auto w0 = next();
            auto w1 = next();
            auto v0 = w0 ? parseNumber(*w0, 0, UINT32_MAX) : std::nullopt;
            auto v1 = w1 ? parseNumber(*w1, 0, UINT32_MAX) : std::nullopt;
            if (!v0 || !v1)
                return fail("--show-flags needs two 32-bit words");
            o.showFlags0 = static_cast<uint32_t>(*v0);
            o.showFlags1 = static_cast<uint32_t>(*v1);
            continue;
        }
        std::optional<std::string> value = next();
        if (!value)
            return fail(arg + " needs a value");
        if (numeric) {
            const Numeric& n = kNumbers.at(arg);
            auto v = parseNumber(*value, n.min, n.max);
            if (!v)
                return fail(arg + " needs " + n.what + " from " + std::to_string(n.min) + " to " +
                            std::to_string(n.max) + ", not '" + *value + "'");
            if (arg == "--show-id") o.showId = static_cast<uint32_t>(*v);
            else if (arg == "--rate-unit") o.rateUnit = static_cast<uint8_t>(*v);
            else if (arg == "--bitrate") o.bitrateKbps = static_cast<uint32_t>(*v);
            else if (arg == "--message-bytes") o.messageBytes = static_cast<uint32_t>(*v);
            else if (arg == "--history-ms") o.historyMs = static_cast<uint32_t>(*v);
            else if (arg == "--reader-factor") o.readerStartFactor = static_cast<uint8_t>(*v);
            else if (arg == "--reader-scale") o.readerStartScale = static_cast<uint8_t>(*v);
            else if (arg == "--relay-share") o.relaySharePercent = static_cast<uint8_t>(*v);
            else if (arg == "--producer-children") o.producerChildren = static_cast<uint8_t>(*v);
            else if (arg == "--run-seconds") o.runMs = *v ? std::optional<uint64_t>(*v * 1000) : std::nullopt;
            else if (arg == "--audio-quality") o.audioQuality = static_cast<uint8_t>(*v);
            else if (arg == "--video-size") o.videoSizeIndex = static_cast<uint8_t>(*v);
            else if (arg == "--loss") o.lossPercent = static_cast<uint32_t>(*v);
            else if (arg == "--viewer-port") o.viewerPort = static_cast<uint16_t>(*v);
            continue;
        }
        if (arg == "--audio") {
            // Anything else names a file; whether it has sound is found when the show starts.
            if (value->rfind("tone:", 0) != 0) {
                if (value->empty())
                    return fail("--audio needs tone:HZ or a sound file");
                o.audioFile = *value;
                continue;
            }
            // The 5 skips "tone:", so "tone:440" reads 440.
            auto hz = parseNumber(value->substr(5), 20, 20000);
            if (!hz)
                return fail("--audio needs tone:HZ (20..20000), not '" + *value + "'");
            o.audioToneHz = static_cast<uint32_t>(*hz);
            continue;
        }
        if (arg == "--video") {
            if (*value != "test")
                return fail("--video needs 'test', not '" + *value + "'");
            o.videoTest = true;
            continue;
        }
        if (arg == "--server-address" || arg == "--producer-address") {
            auto endpoint = parseEndpoint(*value);
            if (!endpoint)
                return fail(arg + " needs IP:PORT (dotted IPv4, port 1..65535), not '" + *value + "'");
            (arg == "--server-address" ? o.serverAddress : o.producerAddress) = *endpoint;
            continue;
        }
        // The remaining options all take paths or sources, so an empty value is refused for each
        // of them.
        if (value->empty())
            return fail(arg + " needs a path");
        if (arg == "--picture") {
            // The limit is checked before adding, so the ninth --picture fails.
            if (o.pictures.size() == ServerOptions::kMaxPictures)
                return fail("--picture: at most " + std::to_string(ServerOptions::kMaxPictures) + " pictures");
            o.pictures.push_back(*value);
            continue;
        }
        if (arg == "--background") {
            o.background = *value;
            continue;
        }
        if (arg == "--key-file") o.keyFile = *value;
        else if (arg == "--media") o.mediaFile = *value;
        else if (arg == "--status-file") o.statusFile = *value;
        else o.controlSocket = *value;
    }
    if (o.help)
        return {o, {}};
    // Compared after parsing, so both defaults and given values are covered.
    if (o.serverAddress == o.producerAddress)
        return fail("the server and the producer need different addresses");
    if (o.keyFile && o.printKey)
        return fail("--key-file and --print-key: choose one");
    if (o.mediaFile && (o.audioToneHz || o.audioFile || o.videoTest))
        return fail("--media brings its own sound and video: not with --audio or --video");
    if (o.loop && !o.mediaFile)
        return fail("--loop goes with --media");
    // The seen set is used because videoSizeIndex has a default and cannot show whether
    // --video-size was given.
    if (seen.count("--video-size") && !o.videoTest && !o.mediaFile)
        return fail("--video-size goes with --video or --media");
    return {o, {}};
}

}  // namespace trvserver

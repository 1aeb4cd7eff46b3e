// trevolan-server's command line: every option lands where it belongs, and each wrong one is refused with a
// message that names what was wrong.
#include "ServerOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trvserver {
namespace {

using Args = std::vector<std::string>;

TEST(ServerOptions, DefaultsRunAShowOnLoopback)
{
    auto parsed = parseServerOptions({});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ServerOptions& o = *parsed.options;
    EXPECT_EQ(o.serverAddress, (trv::NetAddress{40200, 0x7F000001}));
    EXPECT_EQ(o.producerAddress, (trv::NetAddress{40300, 0x7F000002}));
    EXPECT_FALSE(o.runMs);
    EXPECT_FALSE(o.keyFile);
    EXPECT_FALSE(o.printKey);
    EXPECT_FALSE(o.help);
}

TEST(ServerOptions, EveryOptionIsRead)
{
    // Every value sits at the edge of its accepted range: 2147483647 is the largest show id, 255
    // the largest rate unit, 100000 the largest bitrate and 13 the shortest message, matching the
    // refused cases below. The "--opt value" and "--opt=value" forms are mixed, and --show-flags
    // takes two words.
    const Args args = {"--server-address", "127.0.5.1:41000", "--producer-address=127.0.5.2:41001", "--show-id",
        "2147483647", "--rate-unit", "255", "--bitrate", "100000", "--message-bytes", "13", "--history-ms", "600000",
        "--reader-factor", "0", "--reader-scale", "255", "--relay-share", "1", "--producer-children", "64",
        "--show-flags", "0x8000", "4294967295", "--run-seconds", "90", "--key-file", "/tmp/key.txt",
        "--status-file=/tmp/tree.json", "--control-socket", "/tmp/server.sock"};
    auto parsed = parseServerOptions(args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ServerOptions& o = *parsed.options;
    EXPECT_EQ(o.serverAddress, (trv::NetAddress{41000, 0x7F000501}));
    EXPECT_EQ(o.producerAddress, (trv::NetAddress{41001, 0x7F000502}));
    EXPECT_EQ(o.showId, 2147483647u);
    EXPECT_EQ(o.rateUnit, 255);
    EXPECT_EQ(o.bitrateKbps, 100000u);
    EXPECT_EQ(o.messageBytes, 13u);
    EXPECT_EQ(o.historyMs, 600000u);
    EXPECT_EQ(o.readerStartFactor, 0);
    EXPECT_EQ(o.readerStartScale, 255);
    EXPECT_EQ(o.relaySharePercent, 1);
    EXPECT_EQ(o.producerChildren, 64);
    EXPECT_EQ(o.showFlags0, 0x8000u);
    EXPECT_EQ(o.showFlags1, 0xFFFFFFFFu);
    ASSERT_TRUE(o.runMs);
    // --run-seconds is given in seconds and stored in milliseconds: 90 becomes 90'000.
    EXPECT_EQ(*o.runMs, 90'000u);
    EXPECT_EQ(o.keyFile, "/tmp/key.txt");
    EXPECT_EQ(o.statusFile, "/tmp/tree.json");
    EXPECT_EQ(o.controlSocket, "/tmp/server.sock");
    // --print-key stays off because it cannot be combined with --key-file (see
    // KeyFileAndPrintKey).
    EXPECT_FALSE(o.printKey);
}

TEST(ServerOptions, SoundIsAToneOrAFile)
{
    auto none = parseServerOptions({});
    ASSERT_TRUE(none.options);
    EXPECT_FALSE(none.options->audioToneHz || none.options->audioFile) << "no sound unless asked for";
    EXPECT_FALSE(none.options->videoTest || none.options->mediaFile) << "no video unless asked for";
    // An audio quality is accepted together with a tone; a value above 9 is refused.
    auto parsed = parseServerOptions({"--audio", "tone:440", "--audio-quality", "9"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->audioToneHz, 440u);
    EXPECT_FALSE(parsed.options->audioFile);
    EXPECT_EQ(parsed.options->audioQuality, 9u);
    // Anything but a tone names a file; whether it has sound is found when the show starts.
    for (const std::string file : {"music.ogg", "/srv/shows/talk.wav", "tone.mp3", "./tone:440"}) {
        parsed = parseServerOptions({"--audio=" + file});
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->audioFile, file);
        EXPECT_FALSE(parsed.options->audioToneHz);
    }
    // A loss of 5 percent is accepted; anything over 50 is refused (LossAboveHalf).
    EXPECT_EQ(none.options->lossPercent, 0u) << "nothing is lost unless asked for";
    auto lossy = parseServerOptions({"--loss", "5"});
    ASSERT_TRUE(lossy.options) << lossy.error;
    EXPECT_EQ(lossy.options->lossPercent, 5u);
}

TEST(ServerOptions, VideoIsTheTestPatternOrAMediaFile)
{
    auto none = parseServerOptions({});
    ASSERT_TRUE(none.options);
    // 0 is the default picture size; the accepted indexes go up to 2, and 3 is refused.
    EXPECT_EQ(none.options->videoSizeIndex, 0u) << "352 x 288 unless asked otherwise";
    EXPECT_FALSE(none.options->loop);
    auto pattern = parseServerOptions({"--video", "test", "--video-size=2", "--audio", "tone:880"});
    ASSERT_TRUE(pattern.options) << pattern.error;
    EXPECT_TRUE(pattern.options->videoTest);
    EXPECT_EQ(pattern.options->videoSizeIndex, 2u);
    EXPECT_EQ(pattern.options->audioToneHz, 880u);
    EXPECT_FALSE(pattern.options->mediaFile);
    // Both forms and either order must give the same options; --loop may come before the --media
    // it depends on.
    for (const Args& args : {Args{"--media", "/srv/film.mkv", "--loop", "--video-size", "1", "--audio-quality", "3"},
                             Args{"--loop", "--media=/srv/film.mkv", "--video-size=1", "--audio-quality=3"}}) {
        auto media = parseServerOptions(args);
        ASSERT_TRUE(media.options) << media.error;
        EXPECT_EQ(media.options->mediaFile, "/srv/film.mkv");
        EXPECT_TRUE(media.options->loop);
        EXPECT_EQ(media.options->videoSizeIndex, 1u);
        EXPECT_EQ(media.options->audioQuality, 3u);
        EXPECT_FALSE(media.options->videoTest || media.options->audioToneHz || media.options->audioFile);
    }
}

TEST(ServerOptions, FlagsAndTheEndlessRun)
{
    auto parsed = parseServerOptions({"--print-key", "--run-seconds", "0"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->printKey);
    // Zero seconds leaves runMs empty rather than setting a zero-length run.
    EXPECT_FALSE(parsed.options->runMs) << "0 runs until `end` or a signal";
    // --help wins over what would otherwise be refused: the usage is printed either way.
    parsed = parseServerOptions({"--help", "--server-address", "127.0.0.9:5", "--producer-address", "127.0.0.9:5"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->help);
}

// One refused command line and every piece of text its error message must contain.
struct BadCase {
    const char* name;
    Args args;
    std::vector<std::string> inMessage; // each must appear in the error
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerOptionsRefused : public ::testing::TestWithParam<BadCase> { };

TEST_P(ServerOptionsRefused, WithAClearMessage)
{
    const BadCase& c = GetParam();
    auto parsed = parseServerOptions(c.args);
    // A refusal gives no options and a non-empty error; the loop then requires each listed piece
    // in that error.
    EXPECT_FALSE(parsed.options);
    ASSERT_FALSE(parsed.error.empty());
    for (const std::string& part : c.inMessage)
        EXPECT_NE(parsed.error.find(part), std::string::npos) << "'" << parsed.error << "' lacks '" << part << "'";
}

// Numbers must be plain decimal: a plus sign, a suffix, or digits beyond 64 bits are all refused
// instead of wrapping. Ports reject 0, 65536 and hex, even though commands accept hex numbers.
// Options need two dashes; an unknown option given twice is reported as unknown, not as repeated.
// --media excludes --audio and --video; --loop needs --media, and --video-size needs one of them.
INSTANTIATE_TEST_SUITE_P(Table, ServerOptionsRefused,
    ::testing::Values(BadCase{"ShowIdZero", {"--show-id", "0"}, {"--show-id", "1", "2147483647", "'0'"}},
        BadCase{"ShowIdAboveInt32", {"--show-id", "2147483648"}, {"--show-id", "2147483648"}},
        BadCase{"RateUnitZero", {"--rate-unit", "0"}, {"--rate-unit", "'0'"}},
        BadCase{"RateUnitAbove255", {"--rate-unit", "256"}, {"--rate-unit", "255"}},
        BadCase{"BitrateTooHigh", {"--bitrate", "100001"}, {"--bitrate"}},
        BadCase{"MessageShorterThanItsStamp", {"--message-bytes", "12"}, {"--message-bytes", "13"}},
        BadCase{"MessageTooLong", {"--message-bytes", "1001"}, {"--message-bytes", "1000"}},
        BadCase{"HistoryZero", {"--history-ms", "0"}, {"--history-ms"}},
        BadCase{"RelayShareAbove100", {"--relay-share", "101"}, {"--relay-share", "100"}},
        BadCase{"ProducerChildrenZero", {"--producer-children", "0"}, {"--producer-children"}},
        BadCase{"RunSecondsNegative", {"--run-seconds", "-1"}, {"--run-seconds", "'-1'"}},
        BadCase{"NumberWithTrailingJunk", {"--bitrate", "200k"}, {"--bitrate", "'200k'"}},
        BadCase{"NumberWithPlusSign", {"--bitrate", "+200"}, {"--bitrate"}},
        BadCase{"NumberHugeBeyond64Bits", {"--bitrate", "99999999999999999999999"}, {"--bitrate"}},
        BadCase{"EmptyInlineValue", {"--show-id="}, {"--show-id"}},
        BadCase{"AddressWithoutPort", {"--server-address", "127.0.0.1"}, {"--server-address", "IP:PORT"}},
        BadCase{"AddressPortZero", {"--server-address", "127.0.0.1:0"}, {"--server-address"}},
        BadCase{"AddressPortTooHigh", {"--producer-address", "127.0.0.1:65536"}, {"--producer-address"}},
        BadCase{"AddressPortInHex", {"--server-address", "127.0.0.1:0x50"}, {"--server-address"}},
        BadCase{"AddressPortInUpperHex", {"--server-address", "127.0.0.1:0X50"}, {"--server-address"}},
        BadCase{"AddressHostName", {"--server-address", "localhost:40200"}, {"--server-address", "localhost"}},
        BadCase{"AddressOctetTooBig", {"--server-address", "127.0.0.256:40200"}, {"--server-address"}},
        BadCase{"AddressIpv6", {"--server-address", "::1:40200"}, {"--server-address"}},
        BadCase{"AddressEmptyPort", {"--server-address", "127.0.0.1:"}, {"--server-address"}},
        BadCase{"MissingValueAtTheEnd", {"--show-id"}, {"--show-id", "needs a value"}},
        BadCase{"MissingValueBeforeAnotherOption", {"--key-file", "--print-key"}, {"--key-file", "needs a value"}},
        BadCase{"EmptyPath", {"--status-file="}, {"--status-file", "path"}},
        BadCase{"ShowFlagsOneWord", {"--show-flags", "1"}, {"--show-flags", "two"}},
        BadCase{"ShowFlagsWordTooBig", {"--show-flags", "1", "4294967296"}, {"--show-flags"}},
        BadCase{"GivenTwice", {"--show-id", "5", "--show-id", "6"}, {"--show-id", "twice"}},
        BadCase{"GivenTwiceInBothForms", {"--bitrate=5", "--bitrate", "6"}, {"--bitrate", "twice"}},
        BadCase{"UnknownOption", {"--colour", "red"}, {"unknown option", "--colour"}},
        BadCase{"UnknownOptionTwice", {"--colour", "--colour"}, {"unknown option", "--colour"}},
        BadCase{"StrayArgument", {"show"}, {"unexpected argument", "show"}}, BadCase{"SingleDash", {"-h"}, {"-h"}},
        BadCase{"FlagWithValue", {"--print-key=yes"}, {"--print-key", "no value"}},
        BadCase{"SameAddressForBoth", {"--server-address", "127.0.0.7:40000", "--producer-address", "127.0.0.7:40000"},
            {"different addresses"}},
        BadCase{"KeyFileAndPrintKey", {"--key-file", "k.txt", "--print-key"}, {"--key-file", "--print-key"}},
        BadCase{"AudioEmpty", {"--audio="}, {"--audio", "tone:HZ", "file"}},
        BadCase{"AudioToneNotANumber", {"--audio", "tone:la"}, {"--audio", "tone:HZ", "'tone:la'"}},
        BadCase{"AudioToneTooLow", {"--audio", "tone:19"}, {"--audio"}},
        BadCase{"AudioToneTooHigh", {"--audio", "tone:20001"}, {"--audio"}},
        BadCase{"AudioToneWithoutHz", {"--audio", "tone:"}, {"--audio"}},
        BadCase{"AudioToneAndFile", {"--audio", "tone:440", "--audio", "a.wav"}, {"--audio", "twice"}},
        BadCase{"AudioQualityWithoutSet", {"--audio-quality", "10"}, {"--audio-quality", "9"}},
        BadCase{"LossAboveHalf", {"--loss", "51"}, {"--loss", "50"}},
        BadCase{"VideoOtherThanTest", {"--video", "camera"}, {"--video", "'camera'"}},
        BadCase{"VideoWithoutValue", {"--video"}, {"--video", "needs a value"}},
        BadCase{"VideoSizeWithoutPicture", {"--video", "test", "--video-size", "3"}, {"--video-size", "2", "'3'"}},
        BadCase{"VideoSizeAlone", {"--video-size", "1"}, {"--video-size", "--video", "--media"}},
        BadCase{"MediaEmpty", {"--media="}, {"--media", "path"}},
        BadCase{"MediaWithAudio", {"--media", "a.mkv", "--audio", "tone:440"}, {"--media", "--audio"}},
        BadCase{"MediaWithVideo", {"--video", "test", "--media", "a.mkv"}, {"--media", "--video"}},
        BadCase{"LoopWithoutMedia", {"--loop", "--audio", "a.wav"}, {"--loop", "--media"}},
        BadCase{"LoopWithValue", {"--media", "a.mkv", "--loop=yes"}, {"--loop", "no value"}}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Only an identical IP and port pair is refused; sharing an IP is allowed.
TEST(ServerOptions, SameIpDifferentPortsIsFine)
{
    auto parsed = parseServerOptions({"--server-address", "127.0.0.7:40000", "--producer-address", "127.0.0.7:40001"});
    EXPECT_TRUE(parsed.options) << parsed.error;
}

TEST(ParseEndpoint, ReadsDottedIpv4AndADecimalPort)
{
    struct Case {
        std::string text;
        std::optional<trv::NetAddress> expected;
    };
    const Case cases[] = {
        {"127.0.0.1:1", trv::NetAddress{1, 0x7F000001}},
        {"10.1.2.3:65535", trv::NetAddress{65535, 0x0A010203}},
        {"192.168.0.1:080", trv::NetAddress{80, 0xC0A80001}},
        {"127.0.0.1:-5", std::nullopt},
        {"127.0.0.1: 5", std::nullopt},
        {"127.0.0.1:5 ", std::nullopt},
        {" 127.0.0.1:5", std::nullopt},
        {"127.0.0.1:5:6", std::nullopt},
        {std::string("127.0.0.1\0x:5", 13), std::nullopt},
        {"", std::nullopt},
        {":", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseEndpoint(c.text), c.expected) << c.text;
}

} // namespace
} // namespace trvserver

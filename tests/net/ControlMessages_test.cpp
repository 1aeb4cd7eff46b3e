/*
 * Tests the CONTROL envelope and the records it carries. The envelope is a 4-byte header with the
 * code in byte 2 and the kind in byte 3, and its payload is padded to whole 8-byte cipher blocks.
 * The tests also cover the per-code length rules for each direction and the byte layouts of
 * viewer, server and join records. Raw datagrams come from controlDatagram, so lengths that
 * writeControl would never produce can still be tried, while payloadAsViewerReads repeats the
 * viewer's read path. Round trips go through writeControl, ControlView::parse, controlLengthOk and
 * decodeRecord, so writer and reader must agree byte for byte.
 */
#include "net/ControlMessages.h"
#include "net/JoinMessages.h"
#include "net/ServerMessages.h"
#include "net/ViewerMessages.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using trv::ControlCode;
using trv::ControlDirection;

// Bypasses writeControl so that odd lengths and malformed payloads can be fed to the parsers. The
// sequence bytes 0-1 stay zero.
std::vector<uint8_t> controlDatagram(ControlCode code, std::vector<uint8_t> payload)
{
    std::vector<uint8_t> datagram(4 + payload.size(), 0);
    datagram[2] = static_cast<uint8_t>(code);
    datagram[3] = 7;  // kind CONTROL
    std::copy(payload.begin(), payload.end(), datagram.begin() + 4);
    return datagram;
}

// datagramLength counts the 4-byte header, so callers pass at least 4. The result is false when
// the envelope itself fails to parse, as well as when the length rule rejects it.
bool lengthOk(ControlCode code, size_t datagramLength, ControlDirection direction = ControlDirection::ToViewer)
{
    std::vector<uint8_t> datagram = controlDatagram(code, std::vector<uint8_t>(datagramLength - 4, 0));
    auto view = trv::ControlView::parse(datagram);
    return view && trv::controlLengthOk(*view, direction);
}

TEST(ControlLengthRules, DatagramLengthsPerCode)
{
    struct Case {
        ControlCode code;
        // The shortest accepted length for the code; when exact is set it is also the only
        // accepted length.
        size_t shortest;  // datagram length
        bool exact;
    };
    const Case cases[] = {
        {ControlCode::PARENT_REQUEST, 220, false}, {ControlCode::CONNECT_FAILED, 28, false},
        {ControlCode::LINK_LOST, 28, false},       {ControlCode::TREE_INFO, 29, false},
        {ControlCode::RELAY_OFFER, 20, false},     {ControlCode::LOGIN_REQUEST, 124, false},
        {ControlCode::FLAGS_UPDATE, 12, true},     {ControlCode::SLOW_PARENT, 36, false},
        {ControlCode::ADDRESS_CHECK, 20, false},   {ControlCode::SYNC_HOLD, 20, false},
        {ControlCode::PUBLIC_ADDRESS, 20, true},   {ControlCode::REACHABLE, 28, true},
        {ControlCode::LOGIN_PROMPT, 12, false},    {ControlCode::USER_ANNOUNCE, 92, false},
        {ControlCode::REACHABLE_PORT, 20, true},   {ControlCode::HELLO, 20, false},
        {ControlCode::CLOCK_SYNC, 36, false},      {ControlCode::ECHO_REPLY, 20, false},
        {ControlCode::JOIN_REQUEST, 28, true},     {ControlCode::JOIN_OFFER, 28, true},
        {ControlCode::ERROR_NOTICE, 12, true},     {ControlCode::STATUS_ACK, 4, false},
        {ControlCode::COMPRESSED_NOTICE, 4, false}, {ControlCode::LOCAL_FORWARD, 4, false},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(lengthOk(c.code, c.shortest)) << int(c.code);
        // A length of 4 is the bare header, and lengthOk cannot build anything shorter.
        if (c.shortest > 4) {
            EXPECT_FALSE(lengthOk(c.code, c.shortest - 1)) << int(c.code);
        }
        // One extra cipher block is refused only by codes whose length is exact.
        EXPECT_EQ(lengthOk(c.code, c.shortest + 8), !c.exact) << int(c.code);
    }
    // TREE_STATUS is checked in the direction toward the server: the 4-byte header plus its
    // 40-byte record.
    EXPECT_TRUE(lengthOk(ControlCode::TREE_STATUS, 44, ControlDirection::ToServer));
    EXPECT_FALSE(lengthOk(ControlCode::TREE_STATUS, 43, ControlDirection::ToServer));
    // A code with no length rule is refused whatever its length.
    EXPECT_FALSE(lengthOk(static_cast<ControlCode>(171), 100));  // unknown code
}

TEST(ControlLengthRules, LoginReplyNeedsTheAnnouncedKey)
{
    // Payload layout: 12 bytes of fields, a 128-byte ticket at 12-139, a u16 key length at
    // 140-141, then the key from 142.
    std::vector<uint8_t> payload(144, 0);
    payload[140] = 2;  // key of 2 bytes fits in 144
    auto datagram = controlDatagram(ControlCode::LOGIN_REPLY, payload);
    auto view = trv::ControlView::parse(datagram);
    ASSERT_TRUE(view);
    EXPECT_TRUE(trv::controlLengthOk(*view, ControlDirection::ToViewer));
    auto reply = trv::LoginReplyView::parse(view->payload);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ticket.size(), 128u);
    EXPECT_EQ(reply->publicKey.size(), 2u);

    // The length rule and the reply parser both refuse the key that would overrun.
    payload[140] = 3;  // 142 + 3 > 144: the key would run past the datagram
    datagram = controlDatagram(ControlCode::LOGIN_REPLY, payload);
    view = trv::ControlView::parse(datagram);
    EXPECT_FALSE(trv::controlLengthOk(*view, ControlDirection::ToViewer));
    EXPECT_FALSE(trv::LoginReplyView::parse(view->payload));
    // 143 bytes cannot hold the key-length field in full.
    EXPECT_FALSE(trv::LoginReplyView::parse(std::span(payload).first(143)));
}

TEST(ControlEnvelope, OnlyWholeCipherBlocksAreSent)
{
    std::vector<uint8_t> out(1100);
    std::vector<uint8_t> payload(1017, 0);
    // 16 bytes are two whole blocks, giving a 20-byte datagram.
    EXPECT_EQ(trv::writeControlDatagram(out, ControlCode::HELLO, std::span(payload).first(16)), 20u);
    EXPECT_EQ(out[2], 206);
    EXPECT_EQ(out[3], 7);
    // 15 bytes are not whole blocks, so nothing is written.
    EXPECT_EQ(trv::writeControlDatagram(out, ControlCode::HELLO, std::span(payload).first(15)), 0u);
    EXPECT_EQ(trv::writeControlDatagram(out, ControlCode::HELLO, {}), 0u);
    // 1016 is the largest payload; 1024 - 8 is the same value written another way.
    EXPECT_EQ(trv::writeControlDatagram(out, ControlCode::HELLO, std::span(payload).first(1016)), 1020u);
    EXPECT_EQ(trv::writeControlDatagram(out, ControlCode::HELLO, std::span(payload).first(1024 - 8)), 1020u);
    // Byte 3 is 1, not 7, so the envelope is refused.
    EXPECT_FALSE(trv::ControlView::parse(std::vector<uint8_t>{0, 0, 170, 1, 0}));  // not kind CONTROL
}

TEST(TreeInfo, CandidateCountFollowsDatagramLength)
{
    struct Case {
        size_t datagramLength;
        size_t candidates;
    };
    // The payload has a 25-byte head followed by 18-byte candidates, at most 16 of them. Datagram
    // 46 leaves a 42-byte payload, too short for 25 + 18 = 43, while 47 fits one candidate.
    // Datagram 317 gives 25 + 16 * 18 = 313, and anything longer still counts 16.
    const Case cases[] = {{29, 0}, {46, 0}, {47, 1}, {36, 0}, {317, 16}, {324, 16}, {1020, 16}};
    for (const auto& c : cases) {
        std::vector<uint8_t> payload(c.datagramLength - 4, 0);
        // Byte 5 of a candidate is the last byte of its network-order local IP, so each
        // candidate's ip equals its number.
        for (size_t i = 25; i + 18 <= payload.size(); i += 18)
            payload[i + 5] = static_cast<uint8_t>(1 + (i - 25) / 18);  // local IP's last byte numbers it
        auto info = trv::TreeInfo::parse(payload);
        ASSERT_TRUE(info) << c.datagramLength;
        EXPECT_EQ(info->candidateCount, c.candidates) << c.datagramLength;
        if (c.candidates > 0) {
            EXPECT_EQ(info->candidateList().back().local.ip, c.candidates);
        }
    }
    // A 24-byte payload is one byte short of the 25-byte head.
    EXPECT_FALSE(trv::TreeInfo::parse(std::vector<uint8_t>(24, 0)));  // datagram of 28
}

TEST(TreeInfo, HeadBytesAndPaddedBuild)
{
    trv::TreeInfo info;
    info.publicAddress = {40123, 0x01020304};
    info.rateUnit = 5;
    info.oldestUsable = 0x11223344;
    info.historyWindow = 0;
    info.reserved[0] = 0xAB;
    info.candidateCount = 2;
    info.candidates[1].relay = {1, 0x0A0B0C0D};
    std::vector<uint8_t> out(400, 0xEE);
    size_t length = info.build(out);
    ASSERT_EQ(length, 4u + 64u);  // 25 + 36 = 61, padded to 64 for the cipher
    auto view = trv::ControlView::parse(std::span(out).first(length));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->code, ControlCode::TREE_INFO);
    const auto& p = view->payload;
    // 40123 is 0x9CBB, high byte first; p[2] is the first byte of the network-order IP 1.2.3.4.
    EXPECT_EQ(p[0], 0x9C);  // public port, network order
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(p[6], 5);  // rate unit
    EXPECT_EQ(p[7], 0x44);  // oldest usable, little-endian
    EXPECT_EQ(p[13], 0xAB);  // kept bytes
    // Skips the 25-byte head, the first 18-byte candidate, 12 bytes into the second one and the
    // 2-byte relay port, landing on the relay IP's first byte.
    EXPECT_EQ(p[25 + 18 + 12 + 2], 0x0A);  // second candidate's relay IP
    EXPECT_EQ(p[63], 0);  // padding
    auto back = trv::TreeInfo::parse(p);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->candidateCount, 2);
    // window() reports 3000 when historyWindow is 0.
    EXPECT_EQ(back->window(), 3000);
    EXPECT_EQ(back->candidates[1].relay, info.candidates[1].relay);

    info.candidateCount = 0;
    // The 25-byte head is padded to 32, plus the 4-byte header.
    EXPECT_EQ(info.build(out), 36u);  // the 25-byte head alone goes out as 32
}

TEST(ViewerMessages, ParentRequestByteTable)
{
    trv::ParentRequest m;
    m.local = {40123, 0xC0A80002};
    m.depth = 3;
    m.showId = 0x01020304;
    m.treeInfoCount = 200;
    m.version = trv::VersionTag::viewer();
    m.candidates[15].publicAddress = {1, 0x7F000001};
    auto b = trv::encodeRecord(m);
    // A 24-byte head followed by 16 candidates of 12 bytes: 24 + 192 = 216.
    ASSERT_EQ(b.size(), 216u);
    EXPECT_EQ(b[6], 3);     // depth
    EXPECT_EQ(b[8], 4);     // show id
    EXPECT_EQ(b[12], 0);    // two zero bytes
    EXPECT_EQ(b[14], 200);  // TREE_INFO count as u32
    EXPECT_EQ(b[17], 0);
    EXPECT_EQ(b[18], 0x20);  // version tag
    // Candidate 15 starts at 24 + 180; its public address comes after the 6-byte local address,
    // and the IP after the 2-byte port.
    EXPECT_EQ(b[24 + 15 * 12 + 6 + 2], 0x7F);  // last candidate's public IP
    auto back = trv::decodeRecord<trv::ParentRequest>(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->candidates[15].publicAddress, m.candidates[15].publicAddress);
    EXPECT_EQ(back->version, m.version);
}

TEST(ViewerMessages, TreeStatusByteTable)
{
    trv::TreeStatus s;
    s.local = {40123, 0x0A000002};
    s.parent = {};  // no parent: the IPv4 part goes out as 1
    s.showId = 77;
    s.depth = 2;
    s.freeFullPlaces = 20;  // capped at 15
    s.freeLanPlaces = 2;
    s.hasParent = true;
    s.parentSharesPublicIp = true;
    s.refresh = true;
    s.reachable = true;
    s.fullChildren = 1;
    s.lanChildren = 2;
    s.streamClockMs = 0x01020304;
    s.audioLatencyHundredMs = 5;
    s.newestHistoryNumber = 9000;
    s.drift100 = static_cast<uint16_t>(-3);
    s.maxFullChildren = 2;
    s.audioUnderflows = 1000;  // capped at 255
    auto b = trv::encodeRecord(s);
    // 40 bytes; byte 18 packs the LAN places in the high nibble and the full places, capped at 15,
    // in the low nibble.
    const std::array<uint8_t, 40> expected = {
        0x9C, 0xBB, 10, 0, 0, 2,   // local
        0, 0, 0, 0, 0, 1,          // parent: IPv4 0 sent as 1
        77, 0, 0, 0,               // show id
        2, 0,                      // depth
        0x2F,                      // free places: LAN 2, full 15
        0x05,                      // has parent, parent shares public IP
        1,                         // refresh
        1,                         // reachable
        1, 2,                      // children
        0x04, 0x03, 0x02, 0x01,    // stream clock
        5, 0,                      // latency / 100
        0x28, 0x23, 0, 0,          // newest 9000
        0, 0,                      // zero
        0xFD, 0xFF,                // drift -3
        2,                         // max full children
        255,                       // underflows capped
    };
    EXPECT_EQ(b, expected);
    auto echo = s.echoBytes();
    // The echo bytes equal the encoded record from offset 6, that is everything after the local
    // address.
    EXPECT_TRUE(std::equal(echo.begin(), echo.end(), b.begin() + 6));
    std::vector<uint8_t> out(44);
    // 40-byte record plus the header; out[2] is the code byte.
    EXPECT_EQ(trv::writeControl(out, s), 44u);
    EXPECT_EQ(out[2], 213);
}

TEST(ViewerMessages, HelloAndReachableCarryPortInNetworkOrder)
{
    auto hello = trv::encodeRecord(trv::Hello{0x0A0B0C0D, 40123, 0xC0A80001});
    EXPECT_EQ(hello, (std::array<uint8_t, 16>{0x0D, 0x0C, 0x0B, 0x0A, 0x9C, 0xBB, 192, 168, 0, 1, 0, 0, 0, 0, 0, 0}));
    auto reachable = trv::encodeRecord(trv::ReachablePort{5, 40124});
    // The local port 40124 = 0x9CBC sits at offsets 4-5, high byte first.
    EXPECT_EQ(reachable[4], 0x9C);
    EXPECT_EQ(reachable[5], 0xBC);
    auto back = trv::decodeRecord<trv::ReachablePort>(reachable);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->localPort, 40124);
}

TEST(ViewerMessages, LoginRequestAndUserAnnounceOffsets)
{
    trv::LoginRequest login;
    login.showId = 1;
    login.userName = std::string(70, 'u');  // at most 63 characters go out
    login.password = "secret";
    login.showFlagsLow = 0x11;
    login.showFlagsHigh = 0x22;
    login.version = trv::VersionTag::viewer();
    login.localIp = 0x0A000001;
    login.userId = -1;
    login.loginNumber = 9;
    auto b = trv::encodeRecord(login);
    // The name field runs from offset 4 for 64 bytes; 63 characters fit before the terminator.
    EXPECT_EQ(b[4 + 62], 'u');
    EXPECT_EQ(b[4 + 63], 0);
    EXPECT_EQ(b[68], 's');
    EXPECT_EQ(b[93], 0x11);
    EXPECT_EQ(b[97], 0x22);
    EXPECT_EQ(b[101], 0x20);
    EXPECT_EQ(b[107], 10);  // local IPv4, network order
    EXPECT_EQ(b[111], 0);
    EXPECT_EQ(b[112], 0xFF);  // -1
    EXPECT_EQ(b[116], 9);
    auto back = trv::decodeRecord<trv::LoginRequest>(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->userName, std::string(63, 'u'));
    EXPECT_EQ(back->password, "secret");
    EXPECT_EQ(back->userId, -1);

    trv::UserAnnounce announce;
    announce.showId = 2;
    announce.userName = "Ann";
    announce.version = trv::VersionTag::viewer();
    auto a = trv::encodeRecord(announce);
    // The name starts at 16 and takes 64 bytes, so the version tag begins at 80.
    ASSERT_EQ(a.size(), 88u);
    EXPECT_EQ(a[16], 'A');
    EXPECT_EQ(a[80], 0x20);  // version tag after the 64-byte name
}

TEST(ServerMessages, FixedRecordOffsets)
{
    std::array<uint8_t, 32> clock{};
    // Each byte equals its offset, so every read value names where it came from.
    for (size_t i = 0; i < clock.size(); ++i)
        clock[i] = static_cast<uint8_t>(i);
    auto sync = trv::decodeRecord<trv::ClockSync>(clock);
    ASSERT_TRUE(sync);
    // echo is 14 bytes from offset 6; refreshSeconds is at 20, and serverTimeMs is the
    // little-endian u32 at 24-27.
    EXPECT_EQ(sync->echo[0], 6);
    EXPECT_EQ(sync->echo[13], 19);
    EXPECT_EQ(sync->refreshSeconds, 20);
    EXPECT_EQ(sync->serverTimeMs, 0x1B1A1918u);

    const std::array<uint8_t, 8> error = {9, 0x1B, 0, 0, 0, 9, 9, 9};
    // errorNumber is the little-endian u32 at offset 1; the bytes after it are ignored.
    EXPECT_EQ(trv::decodeRecord<trv::ErrorNotice>(error)->errorNumber, 27u);

    // A network-order port and IP, transmission at 6, a u16 hold time at 8 and six trailing bytes.
    const std::array<uint8_t, 16> publicAddress = {0x9C, 0xBB, 1, 2, 3, 4, 7, 0, 30, 0, 1, 2, 3, 4, 5, 6};
    auto pa = trv::decodeRecord<trv::PublicAddress>(publicAddress);
    ASSERT_TRUE(pa);
    EXPECT_EQ(pa->publicAddress.ip, 0x01020304u);
    EXPECT_EQ(pa->serverTransmission, 7);
    EXPECT_EQ(pa->holdSeconds, 30);
    EXPECT_EQ(pa->trailing[5], 6);
    // Encoding the decoded record restores all 16 bytes, the trailing ones included.
    EXPECT_EQ(trv::encodeRecord(*pa), publicAddress);  // carried unchanged
}

TEST(ServerMessages, OpenUrlNeedsItsTerminator)
{
    trv::OpenUrl open{12, "http://example.test/notice"};
    std::vector<uint8_t> out(100, 0xEE);
    size_t length = open.build(out);
    // A 2-byte notice number, 26 URL bytes and a terminator make 29, padded to 32.
    ASSERT_EQ(length, 4u + 32u);  // 2 + 26 + 1 = 29, padded to 32
    auto view = trv::ControlView::parse(std::span(out).first(length));
    ASSERT_TRUE(view);
    EXPECT_TRUE(trv::controlLengthOk(*view, ControlDirection::ToViewer));
    auto back = trv::OpenUrl::parse(view->payload);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->noticeNumber, 12);
    EXPECT_EQ(back->url, open.url);

    // No zero byte ends the URL, so both the parser and the length rule refuse it.
    std::vector<uint8_t> unterminated = {1, 0, 'h', 't', 't', 'p', ':', '/'};
    EXPECT_FALSE(trv::OpenUrl::parse(unterminated));
    auto datagram = controlDatagram(ControlCode::OPEN_URL, unterminated);
    EXPECT_FALSE(trv::controlLengthOk(*trv::ControlView::parse(datagram), ControlDirection::ToViewer));
    // One byte cannot hold the 2-byte notice number.
    EXPECT_FALSE(trv::OpenUrl::parse(std::vector<uint8_t>{1}));
}

TEST(ServerMessages, CompressedNoticePadding)
{
    // The last byte is a pad count of 3, which leaves 8 - 3 = 5 data bytes.
    std::vector<uint8_t> payload = {0x1F, 0x8B, 1, 2, 3, 3, 3, 3};
    auto data = trv::compressedNoticeData(payload);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 5u);
    // A count of 9 is larger than the whole 8-byte payload.
    payload.back() = 9;
    EXPECT_FALSE(trv::compressedNoticeData(payload));
    EXPECT_FALSE(trv::compressedNoticeData({}));
}

// What a viewer reads of a datagram: the envelope, the length rule, the payload.
std::span<const uint8_t> payloadAsViewerReads(std::span<const uint8_t> datagram, ControlCode code)
{
    auto view = trv::ControlView::parse(datagram);
    EXPECT_TRUE(view);
    // An empty span lets the caller's later checks fail instead of reading a missing view.
    if (!view)
        return {};
    EXPECT_EQ(view->code, code);
    // Payloads leave as whole 8-byte cipher blocks.
    EXPECT_EQ(view->payload.size() % 8, 0u);  // enciphered
    EXPECT_TRUE(trv::controlLengthOk(*view, ControlDirection::ToViewer));
    return view->payload;
}

// Each field gets distinct bytes so that misplaced offsets show. The ticket runs 0x80 upward, and
// key byte i is i * 7 + 1, giving 1, 8 and so on.
trv::LoginReply loginReply(size_t keyLength)
{
    trv::LoginReply reply;
    reply.showFlagsLow = 0x04030201;
    reply.showFlagsHigh = 0x08070605;
    reply.colour = {0xC1, 0xC2, 0xC3};
    reply.resultFlags = 0x0C;  // accepted, has a profile
    for (size_t i = 0; i < reply.ticket.size(); ++i)
        reply.ticket[i] = static_cast<uint8_t>(0x80 + i);
    for (size_t i = 0; i < keyLength; ++i)
        reply.publicKey.push_back(static_cast<uint8_t>(i * 7 + 1));
    return reply;
}

TEST(ServerMessages, LoginReplyByteTable)
{
    auto reply = loginReply(2);
    std::vector<uint8_t> out(200, 0xEE);
    size_t length = reply.build(out);
    // 140 bytes of fields and ticket, the 2-byte length and a 2-byte key.
    ASSERT_EQ(length, 4u + 144u);
    const std::vector<uint8_t> head = {
        0, 0, 181, 7,            // header: sequence 0, code, kind CONTROL
        0x01, 0x02, 0x03, 0x04,  // show flags, low word
        0x05, 0x06, 0x07, 0x08,  // show flags, high word
        0xC1, 0xC2, 0xC3,        // colour
        0x0C,                    // result flags
        0x80, 0x81,              // ticket starts at 12
    };
    EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin()));
    const auto p = std::span(out).subspan(4, 144);
    // The ticket's 128th byte, 0x80 + 127.
    EXPECT_EQ(p[139], 0x80 + 127);  // ticket ends at 139
    EXPECT_EQ(p[140], 2);           // key length, little-endian
    EXPECT_EQ(p[141], 0);
    EXPECT_EQ(p[142], 1);  // key
    EXPECT_EQ(p[143], 8);
    // The 0xEE sentinel past the end shows the builder stopped at its length.
    EXPECT_EQ(out[length], 0xEE);  // nothing written beyond
}

TEST(ServerMessages, LoginReplyReadsBackThroughTheViewersPath)
{
    struct Case {
        size_t keyLength;
        size_t datagramLength;  // 0: does not fit
    };
    // The payload is 142 + key bytes, never below 144, and rounded up to a multiple of 8. 142 +
    // 874 = 1016 is the largest payload; 875 would need 1017.
    const Case cases[] = {
        {0, 148},     // the payload never goes below 144
        {2, 148},     //
        {3, 156},     // 145 padded to 152
        {300, 452},   // 442 padded to 448
        {874, 1020},  // the largest key one datagram holds
        {875, 0},     //
        {70000, 0},   // beyond the u16 length field too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyLength);
        auto reply = loginReply(c.keyLength);
        std::vector<uint8_t> out(trv::kMaxDatagramSize);
        size_t length = reply.build(out);
        ASSERT_EQ(length, c.datagramLength);
        if (length == 0)
            continue;
        auto payload = payloadAsViewerReads(std::span(out).first(length), ControlCode::LOGIN_REPLY);
        auto back = trv::LoginReplyView::parse(payload);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->showFlagsLow, reply.showFlagsLow);
        EXPECT_EQ(back->showFlagsHigh, reply.showFlagsHigh);
        EXPECT_EQ(back->colour, reply.colour);
        EXPECT_EQ(back->resultFlags, reply.resultFlags);
        EXPECT_TRUE(std::ranges::equal(back->ticket, reply.ticket));
        EXPECT_TRUE(std::ranges::equal(back->publicKey, reply.publicKey));
    }
    auto reply = loginReply(300);
    std::vector<uint8_t> small(451);
    // A 300-byte key needs 452 bytes, so a 451-byte buffer gets nothing written.
    EXPECT_EQ(reply.build(small), 0u);  // `out` one byte short
}

std::vector<uint8_t> gunzip(std::span<const uint8_t> gzip)
{
    z_stream stream{};
    // 15 + 16 window bits make zlib expect a gzip wrapper.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    // 64 KiB holds the largest input here, 4000 bytes.
    std::vector<uint8_t> out(64 * 1024);
    stream.next_in = const_cast<Bytef*>(gzip.data());
    stream.avail_in = static_cast<uInt>(gzip.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

TEST(ServerMessages, CompressedNoticeBuildPadsWithTheCount)
{
    struct Case {
        size_t dataLength;
        size_t payloadLength;  // 0: does not fit
    };
    // The payload is the smallest multiple of 8 strictly above the data length, because the last
    // byte always holds the pad count. For example 8 bytes of data pad to 16, and 1016 would need
    // 1024, more than the 1016-byte maximum, so it is not built.
    const Case cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {13, 16}, {1015, 1016}, {1016, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataLength);
        trv::CompressedNotice notice;
        for (size_t i = 0; i < c.dataLength; ++i)
            notice.gzipData.push_back(static_cast<uint8_t>(i + 1));
        std::vector<uint8_t> out(trv::kMaxDatagramSize);
        size_t length = notice.build(out);
        if (c.payloadLength == 0) {
            EXPECT_EQ(length, 0u);
            continue;
        }
        ASSERT_EQ(length, 4 + c.payloadLength);
        auto payload = payloadAsViewerReads(std::span(out).first(length), ControlCode::COMPRESSED_NOTICE);
        // For example, 13 data bytes in 16 leave a count of 3.
        EXPECT_EQ(payload.back(), c.payloadLength - c.dataLength);  // the pad count
        auto data = trv::compressedNoticeData(payload);
        ASSERT_TRUE(data);
        EXPECT_TRUE(std::ranges::equal(*data, notice.gzipData));
    }
}

TEST(ServerMessages, GzipCompressedNoticeReadsBack)
{
    const std::string text = "<notice>the show starts at eight; the show starts at eight</notice>";
    // Empty input, a short repetitive text and 4000 bytes of 'x' that compress enough to fit one
    // datagram.
    const std::vector<uint8_t> inputs[] = {{}, {text.begin(), text.end()}, std::vector<uint8_t>(4000, 'x')};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        trv::CompressedNotice notice{trv::gzipCompress(input)};
        // 10-byte gzip header and 8-byte trailer.
        ASSERT_GE(notice.gzipData.size(), 18u);  // gzip header and trailer at least
        EXPECT_EQ(notice.gzipData[0], 0x1F);     // gzip magic
        EXPECT_EQ(notice.gzipData[1], 0x8B);
        EXPECT_EQ(notice.gzipData[2], 8);  // deflate
        std::vector<uint8_t> out(trv::kMaxDatagramSize);
        size_t length = notice.build(out);
        ASSERT_NE(length, 0u);
        auto payload = payloadAsViewerReads(std::span(out).first(length), ControlCode::COMPRESSED_NOTICE);
        auto data = trv::compressedNoticeData(payload);
        ASSERT_TRUE(data);
        EXPECT_EQ(gunzip(*data), input);
    }
}

TEST(ServerMessages, StatusAckIsOneBlockOfZeros)
{
    std::vector<uint8_t> out(32, 0xEE);
    // An 8-byte zero payload, the smallest whole block, after the 4-byte header.
    ASSERT_EQ(trv::writeControl(out, trv::StatusAck{}), 12u);
    const std::vector<uint8_t> expected = {
        0, 0, 254, 7,            // header: sequence 0, code, kind CONTROL
        0, 0, 0, 0, 0, 0, 0, 0,  // payload not read by the viewer
    };
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    auto payload = payloadAsViewerReads(std::span(out).first(12), ControlCode::STATUS_ACK);
    EXPECT_TRUE(trv::decodeRecord<trv::StatusAck>(payload));
}

// The server reads what viewers send: each record, written as a viewer writes it, comes back whole from the
// datagram through the envelope, the length rule towards the server and decodeRecord.
TEST(ViewerMessages, ServerReadsBackWhatViewersWrite)
{
    const trv::VersionTag version{0x25, 0x35, 784, 4250};
    const trv::AddressPair pairA{{40123, 0x0A000002}, {51000, 0xCB007107}};
    const trv::AddressPair pairB{{40124, 0x0A000003}, {51001, 0xCB007108}};

    trv::ParentRequest parentRequest{{40123, 0x0A000002}, 3, 0x01020304, 200, version, {}};
    for (size_t i = 0; i < parentRequest.candidates.size(); ++i)
        parentRequest.candidates[i] = {{static_cast<uint16_t>(1000 + i), 0x0A000100u + static_cast<uint32_t>(i)},
                                       {static_cast<uint16_t>(2000 + i), 0xCB000100u + static_cast<uint32_t>(i)}};
    trv::TreeStatus status;
    status.local = {40123, 0x0A000002};
    status.parent = {40125, 0x0A000009};
    status.showId = 77;
    status.depth = 4;
    status.freeFullPlaces = 3;
    status.freeLanPlaces = 15;
    status.hasParent = true;
    status.parentSharesPublicIp = true;
    status.refresh = true;
    status.reachable = true;
    status.fullChildren = 2;
    status.lanChildren = 1;
    status.streamClockMs = 0x11223344;
    status.audioLatencyHundredMs = 6;
    status.newestHistoryNumber = 90001;
    status.drift100 = 0xFFFD;
    status.maxFullChildren = 5;
    status.audioUnderflows = 200;

    // One record of each type, each written as a viewer writes it.
    const auto records = std::make_tuple(
        parentRequest,
        trv::ConnectFailed{{40123, 0x0A000002}, 0x01020304, pairA, 7},
        trv::LinkLost{{40123, 0x0A000002}, 0x01020304, pairB.local, pairB.publicAddress},
        trv::SlowParent{{40123, 0x0A000002}, 6, 0x01020304, trv::SlowParent::kProgramVersion, 9, pairA.local,
                        pairA.publicAddress},
        trv::Hello{0x01020304, 40123, 0xCB007107},
        status,
        trv::SyncHold{{40123, 0x0A000002}, 0x01020304, 0x55667788, 0xABCD},
        trv::ReachableNotice{},
        trv::ReachablePort{0x01020304, 40123},
        trv::EchoReply{0x55667788, static_cast<uint32_t>(trv::EchoSubtype::PingAnswer), 0xA1A2A3A4, 0xB1B2B3B4},
        trv::LoginRequest{0x01020304, std::string(63, 'u'), std::string(24, 'p'), 0x11, 0x22, version, 0x0A000002,
                          41, 3},
        trv::UserAnnounce{0x01020304, 0x0A000002, 41, 3, "Ann", version});

    // std::apply expands the tuple into a fold over check, so each record type gets its own R with
    // its kCode and kSize.
    std::apply(
        [](const auto&... record) {
            auto check = [](const auto& sent) {
                using R = std::decay_t<decltype(sent)>;
                SCOPED_TRACE(static_cast<int>(R::kCode));
                // Exactly kSize + 4, so writeControl must fill the whole buffer with no padding
                // beyond it.
                std::vector<uint8_t> out(R::kSize + 4);
                ASSERT_EQ(trv::writeControl(out, sent), out.size());
                auto view = trv::ControlView::parse(out);
                ASSERT_TRUE(view);
                EXPECT_EQ(view->code, R::kCode);
                EXPECT_TRUE(trv::controlLengthOk(*view, ControlDirection::ToServer));
                auto back = trv::decodeRecord<R>(view->payload);
                ASSERT_TRUE(back);
                // Each field must come back equal to what was written.
                EXPECT_TRUE(*back == sent);
            };
            (check(record), ...);
        },
        records);
}

TEST(JoinMessages, ByteTables)
{
    trv::JoinRequest request{1, 2, 3, {0x0102, 0x0A000001}, trv::JoinRequest::kFlagRelayed, 0};
    auto r = trv::encodeRecord(request);
    const std::array<uint8_t, 24> expectedRequest = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,
                                                     0x01, 0x02, 10, 0, 0, 1, 0x02, 0, 0, 0, 0, 0};
    EXPECT_EQ(r, expectedRequest);
    // A zero local port reads back as 40123 from effectiveLocalPort.
    EXPECT_EQ(trv::decodeRecord<trv::JoinRequest>(r)->effectiveLocalPort(), 40123);
    request.localPort = 40125;  // host order
    r = trv::encodeRecord(request);
    // A nonzero localPort is written little-endian: 40125 = 0x9CBD becomes BD 9C.
    EXPECT_EQ(r[22], 0xBD);
    EXPECT_EQ(r[23], 0x9C);

    trv::JoinOffer offer{7, {1, 2}, {3, 4}, 0x0100, trv::JoinOffer::kFlagReachable};
    auto o = trv::encodeRecord(offer);
    const std::array<uint8_t, 24> expectedOffer = {7, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 3, 0, 0,
                                                   0, 4, 0, 1, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(o, expectedOffer);

    trv::JoinRecord record{7, 800000, 55, {40123, 0x0A000002}, {40123, 0x5DB8D822}, 1};
    auto j = trv::encodeRecord(record);
    // The addresses start at 12 and 18, byte 24 is the last field, and the rest is zero.
    ASSERT_EQ(j.size(), 32u);
    EXPECT_EQ(j[8], 55);
    EXPECT_EQ(j[12], 0x9C);
    EXPECT_EQ(j[18], 0x9C);
    EXPECT_EQ(j[24], 1);
    EXPECT_TRUE(std::all_of(j.begin() + 25, j.end(), [](uint8_t b) { return b == 0; }));
}

// Every fixed record survives encode/decode unchanged, and refuses a short input.
template <typename R>
class FixedRecord : public ::testing::Test {};
using FixedRecords =
    ::testing::Types<trv::ParentRequest, trv::ConnectFailed, trv::LinkLost, trv::SlowParent, trv::SyncHold,
                     trv::Hello, trv::ReachableNotice, trv::ReachablePort, trv::UserAnnounce, trv::LoginRequest,
                     trv::TreeStatus, trv::EchoReply, trv::RelayOffer, trv::FlagsUpdate, trv::AddressCheck,
                     trv::PublicAddress, trv::LoginPrompt, trv::ClockSync, trv::ErrorNotice, trv::JoinRequest,
                     trv::JoinOffer, trv::JoinRecord, trv::StatusAck>;
TYPED_TEST_SUITE(FixedRecord, FixedRecords);

// The round trip runs through every listed type.
TYPED_TEST(FixedRecord, RoundTripAndShortInput)
{
    std::array<uint8_t, TypeParam::kSize> bytes{};
    // 0x31 + i * 13 gives mixed nonzero bytes. Decoding may normalise some fields, so the test
    // requires the encoding to be stable after one decode rather than to match these bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x31 + i * 13);
    auto first = trv::decodeRecord<TypeParam>(bytes);
    ASSERT_TRUE(first);
    auto encoded = trv::encodeRecord(*first);
    auto second = trv::decodeRecord<TypeParam>(encoded);
    ASSERT_TRUE(second);
    EXPECT_EQ(trv::encodeRecord(*second), encoded);
    // One byte short of kSize is refused.
    EXPECT_FALSE(trv::decodeRecord<TypeParam>(std::span(bytes).first(TypeParam::kSize - 1)));
    // Records that have a kCode are control payloads. These must be whole cipher blocks and must
    // pass the length rule in at least one direction.
    if constexpr (requires { TypeParam::kCode; }) {
        static_assert(TypeParam::kSize % 8 == 0);  // control payloads are enciphered
        std::vector<uint8_t> out(TypeParam::kSize + 4);
        EXPECT_EQ(trv::writeControl(out, *first), TypeParam::kSize + 4);
        auto view = trv::ControlView::parse(out);
        ASSERT_TRUE(view);
        EXPECT_TRUE(trv::controlLengthOk(*view, ControlDirection::ToServer) ||
                    trv::controlLengthOk(*view, ControlDirection::ToViewer));
    }
}

}  // namespace

#include "layout/ElementKind.h"
#include "layout/PresetPayloads.h"
#include "layout/PresetReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace trv;
using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes str(const std::string& s)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
Bytes u32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Four clips: a picture with its duration, one of type 0 (skipped), a movie, one of no known kind.
Bytes playerPayload()
{
    return cat({{0x01}, u32(4), {1}, str("http://h/a.GIF"), u32(5000), {0}, str("skipped.jpg"), {1},
                str("http://h/m.avi"), {1}, str("x.txt")});
}

constexpr PayloadContext kFull{false, false, 7};
constexpr PayloadContext kCompact{false, true, 7};

struct PayloadCase {
    const char* what;
    ElementKind kind;
    int index;
    PayloadContext context;
    Bytes payload;  // exactly the payload; a trailing marker byte is added by the test
};

// Every kind's payload, in the forms and indexes that change where the next record starts.
std::vector<PayloadCase> payloadCases()
{
    return {
        {"audio 0 full", ElementKind::Audio, 0, kFull, cat({Bytes(12, 0xAA), {0x03}})},
        {"audio 0 compact", ElementKind::Audio, 0, kCompact, {0x01}},
        {"audio mute button", ElementKind::Audio, 3, kFull, {}},
        {"video full", ElementKind::Video, 0, kFull, Bytes(5, 0x55)},
        {"video compact", ElementKind::Video, 0, kCompact, {}},
        {"poll display", ElementKind::Poll, 0, kCompact, cat({u32(0x0000FF), {2, 9}})},
        {"poll choice", ElementKind::Poll, 4, kCompact, {}},
        {"picture url", ElementKind::Picture, 2, kCompact, cat({{0x01}, str("http://x/p.gif")})},
        {"picture skipped string", ElementKind::Picture, 2, kCompact, cat({{0x02}, str("c:\\pic.jpg")})},
        {"picture bytes", ElementKind::Picture, 2, kCompact, cat({{0x0C}, u32(3), {1, 2, 3}})},
        {"picture url wins over bytes", ElementKind::Picture, 2, kCompact, cat({{0x05}, str("u")})},
        {"picture meter only", ElementKind::Picture, 2, kCompact, {0x08}},
        {"text", ElementKind::Text, 1, kCompact, cat({{10, 20, 30, 200, 0x34, 0x12}, str("Hello #D")})},
        {"text second bank", ElementKind::TextBank2, 1, kFull, cat({{1, 2, 3, 4, 5, 6}, str("")})},
        {"desktop", ElementKind::Desktop, 0, kFull, {}},
        {"player", ElementKind::Player, 0, kCompact, playerPayload()},
        {"player without clips", ElementKind::Player, 0, kFull, cat({{0x02}, u32(0)})},
        {"unsupported picture name still carries its duration", ElementKind::Player, 0, kFull,
         cat({{0}, u32(1), {3}, str("ftp://h/a.bmp"), u32(1)})},
        {"file list full", ElementKind::FileList, 0, kFull, cat({u32(2), str("a.zip"), str("b.zip")})},
        {"file list compact", ElementKind::FileList, 0, kCompact, {}},
        {"path full", ElementKind::Path, 0, kFull, cat({{1}, str("c:\\down")})},
        {"path compact", ElementKind::Path, 0, kCompact, {}},
        {"chat input part", ElementKind::Chat, 0, kCompact, {0x0A, 0, 0x30, 0x63, 0xE7, 0xE7, 0xE7}},
        {"chat text part", ElementKind::Chat, 1, kCompact, {}},
        {"toolbar button", ElementKind::Button, 5, kFull, {}},
        {"second bank button", ElementKind::ButtonBank2, 2, kFull, {}},
        {"link", ElementKind::Link, 0, kCompact, cat({str("http://example.org/"), {1}})},
        {"unknown", ElementKind::Unknown, 0, kFull, {}},
        {"end", ElementKind::End, 0, kFull, {}},
    };
}

TEST(PresetPayloads, EveryKindConsumesExactlyItsPayload)
{
    for (const PayloadCase& c : payloadCases()) {
        Bytes record = c.payload;
        record.push_back(0xEE);  // the next record's first byte
        PresetReader reader(record);
        EXPECT_TRUE(skipPayload(reader, static_cast<int>(c.kind), c.index, c.context)) << c.what;
        EXPECT_EQ(reader.position(), c.payload.size()) << c.what;
        EXPECT_EQ(reader.u8(), 0xEE) << c.what;
    }
}

TEST(PresetPayloads, EveryTruncationIsRefused)
{
    for (const PayloadCase& c : payloadCases()) {
        for (size_t cut = 0; cut < c.payload.size(); ++cut) {
            // A copy of exactly the shorter length, so that a read past it is caught by the sanitizers.
            std::vector<uint8_t> shorter(c.payload.begin(), c.payload.begin() + static_cast<long>(cut));
            PresetReader reader(shorter);
            EXPECT_FALSE(skipPayload(reader, static_cast<int>(c.kind), c.index, c.context)) << c.what << " cut " << cut;
        }
    }
}

TEST(PresetPayloads, FieldsAreKeptAsRead)
{
    {
        AudioPayload audio;
        Bytes b = cat({Bytes(12, 0), {0x02}});
        PresetReader r(b);
        ASSERT_TRUE(audio.read(r, 0, kFull));
        EXPECT_EQ(audio.options, AudioPayload::kMeterThin);
    }
    {
        PollPayload poll;
        Bytes b = cat({u32(0x00123456), {3, 42}});
        PresetReader r(b);
        ASSERT_TRUE(poll.read(r, 0, kCompact));
        EXPECT_EQ(poll.barColour, 0x00123456u);
        EXPECT_EQ(poll.displayStyle, 3);
        EXPECT_EQ(poll.pollNumber, 42);
    }
    {
        PicturePayload pic;
        Bytes b = cat({{0x0C}, u32(3), {7, 8, 9}});
        PresetReader r(b);
        ASSERT_TRUE(pic.read(r, 5, kCompact));
        EXPECT_EQ(pic.bytes, (Bytes{7, 8, 9}));
        EXPECT_TRUE(pic.flags & PicturePayload::kVolumeMeter);
    }
    {
        TextPayload text;
        Bytes b = cat({{10, 20, 30, 128, 0x00, 0x10}, str(std::string(300, 'x'))});
        PresetReader r(b);
        ASSERT_TRUE(text.read(r, 0, kCompact));
        EXPECT_EQ(text.red, 10);
        EXPECT_EQ(text.blue, 30);
        EXPECT_EQ(text.opacity, 128);
        EXPECT_EQ(text.fontFraction, 0x1000);
        EXPECT_EQ(text.textTemplate, std::string(259, 'x'));  // kept at 259 bytes, read through the NUL
        EXPECT_TRUE(r.atEnd());
    }
    {
        PlayerPayload player;
        Bytes b = playerPayload();
        PresetReader r(b);
        ASSERT_TRUE(player.read(r, 0, kCompact));
        EXPECT_EQ(player.flags, PlayerPayload::kLoop);
        EXPECT_EQ(player.clipCount, 4u);
        ASSERT_EQ(player.clips.size(), 3u);  // the clip of type 0 is skipped
        EXPECT_EQ(player.clips[0].kind, ClipKind::Picture);
        EXPECT_EQ(player.clips[0].durationMs, 5000u);
        EXPECT_EQ(player.clips[1].kind, ClipKind::Movie);
        EXPECT_EQ(player.clips[2].kind, ClipKind::Unsupported);
    }
    {
        LinkPayload link;
        Bytes b = cat({str("http://example.org/"), {1}});
        PresetReader r(b);
        ASSERT_TRUE(link.read(r, 0, kCompact));
        EXPECT_EQ(link.url, "http://example.org/");
        EXPECT_TRUE(link.newWindow);
    }
    {
        ChatSettingsPayload chat;
        Bytes b = {0x0A, 1, 2, 3, 4, 5, 6};
        PresetReader r(b);
        ASSERT_TRUE(chat.read(r, 0, kCompact));
        EXPECT_EQ(chat.flags, ChatSettingsPayload::kPresencePacing | ChatSettingsPayload::kInputOnTop);
        EXPECT_EQ(chat.textColour, (std::array<uint8_t, 3>{1, 2, 3}));
        EXPECT_EQ(chat.backColour, (std::array<uint8_t, 3>{4, 5, 6}));
    }
}

TEST(PresetPayloads, HugeCountsEndAtTheRecord)
{
    // Counts that claim billions of items stop at the end of the record instead of looping on.
    Bytes player = cat({{0}, u32(0xFFFFFFFF), {1}, str("a.gif"), u32(1)});
    PresetReader r1(player);
    EXPECT_FALSE(skipPayload(r1, static_cast<int>(ElementKind::Player), 0, kCompact));
    Bytes files = cat({u32(0xFFFFFFFF), str("a")});
    PresetReader r2(files);
    EXPECT_FALSE(skipPayload(r2, static_cast<int>(ElementKind::FileList), 0, kFull));
    Bytes picture = cat({{0x04}, u32(0xFFFFFFFF), {1, 2}});
    PresetReader r3(picture);
    EXPECT_FALSE(skipPayload(r3, static_cast<int>(ElementKind::Picture), 0, kCompact));
}

TEST(PresetPayloads, ClipKindFollowsTheLastThreeLetters)
{
    EXPECT_EQ(clipKindOfName("a.JPG"), ClipKind::Picture);
    EXPECT_EQ(clipKindOfName("x.bmp"), ClipKind::Picture);
    EXPECT_EQ(clipKindOfName("http://h/film.Mov"), ClipKind::Movie);
    EXPECT_EQ(clipKindOfName("song.wav"), ClipKind::Movie);
    EXPECT_EQ(clipKindOfName("gif"), ClipKind::Unsupported);  // shorter than 4
    EXPECT_EQ(clipKindOfName("page.html"), ClipKind::Unsupported);
}

TEST(ElementKindNames, NamesAndNumbers)
{
    EXPECT_EQ(kindName(3), "pic");
    EXPECT_EQ(kindName(2), "mc");
    EXPECT_EQ(kindName(12), "button");
    EXPECT_EQ(kindName(15), "end");
    EXPECT_EQ(kindName(16), "");
    EXPECT_EQ(elementNumber(5, 3), 11);
    EXPECT_EQ(elementNumber(12, 0), 8);
    EXPECT_EQ(elementNumber(4, 3), 3);
    EXPECT_EQ(elementByte(3, 5, true), 0xD3);
    EXPECT_EQ(kindOfByte(0xD3), 3);
    EXPECT_EQ(indexOfByte(0xD3), 5);
    EXPECT_TRUE(visibleOfByte(0xD3));
}

}  // namespace

// The producer's pictures: files sent in the stream in parts again every few seconds, URLs and the background
// in the layout record, all read back as a viewer reads them.
#include "ServerApp.h"
#include "ServerOptions.h"
#include "ShowPictures.h"
#include "common/ChildProcess.h"
#include "layout/ElementKind.h"
#include "layout/PresetPayloads.h"
#include "layout/PresetReader.h"
#include "layout/PresetRecord.h"
#include "media/MultiPartObject.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace trvserver {
namespace {

class ShowPicturesTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, size_t length)
    {
        const std::string path = m_dir.path() + "/" + name;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < length; ++i)
            out.put(static_cast<char>(i * 7 + length));
        return path;
    }
    static std::vector<uint8_t> bytesOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    trvtest::TempDir m_dir;
};

TEST_F(ShowPicturesTest, FilesThatCannotBeSentAreRefusedAtTheStart)
{
    struct Case {
        std::string source;
        std::string why;
    };
    for (const Case& c : {Case{m_dir.path() + "/missing.gif", "cannot be read"}, Case{file("empty.gif", 0), "empty"},
                          Case{file("large.jpg", ShowPictures::kMaxFileBytes + 1), "larger than 104448 bytes"}}) {
        for (const bool asBackground : {false, true}) {
            ServerOptions options;
            if (asBackground)
                options.background = c.source;
            else
                options.pictures.push_back(c.source);
            OpenedShowMedia opened = openShowMedia(options);
            const std::string prefix = asBackground ? "--background " : "--picture ";
            EXPECT_EQ(opened.error, prefix + c.source + ": " + c.why);
        }
    }
    std::string why;
    EXPECT_TRUE(ShowPictures::open({file("largest.jpg", ShowPictures::kMaxFileBytes)}, std::nullopt, &why)) << why;
}

// Each file goes out whole at the start and again every 5 s under its own object id; a viewer's assembler gets
// the file back from the first round, and one that joins halfway completes it from two rounds. URL pictures
// send nothing in the stream.
TEST_F(ShowPicturesTest, FilePicturesGoOutInPartsAtOnceAndAgainEveryFiveSeconds)
{
    const std::string a = file("a.gif", 5000);
    const std::string b = file("b.jpg", 700);
    std::string why;
    std::optional<ShowPictures> pictures =
        ShowPictures::open({a, "http://127.0.0.1/c.gif", b}, std::nullopt, &why);
    ASSERT_TRUE(pictures) << why;
    std::map<uint32_t, size_t> messagesAt;
    std::vector<std::vector<std::vector<uint8_t>>> rounds;
    for (uint32_t t = 1000; t <= 1000 + 12'000; t += 100) {
        auto due = pictures->due(t);
        if (due.empty())
            continue;
        messagesAt[t - 1000] = due.size();
        rounds.push_back(due);
    }
    EXPECT_EQ(messagesAt, (std::map<uint32_t, size_t>{{0, 4}, {5000, 4}, {10000, 4}})) << "3 + 1 parts a round";
    EXPECT_EQ(rounds[0], rounds[1]) << "the same parts under the same ids";

    auto assemble = [](const std::vector<std::vector<uint8_t>>& messages) {
        std::map<int, trv::MultiPartObject> assemblers;
        std::map<int, std::vector<uint8_t>> got;
        for (const auto& message : messages) {
            EXPECT_EQ(message[0] & 0x8F, static_cast<int>(trv::ElementKind::Picture)) << "kind 3, bit 7 clear";
            const int index = message[0] >> 4 & 7;
            if (assemblers[index].addPart(std::span<const uint8_t>(message).subspan(1), 0))
                got[index] = assemblers[index].copyBytes();
        }
        return got;
    };
    const std::map<int, std::vector<uint8_t>> files{{0, bytesOf(a)}, {2, bytesOf(b)}};
    EXPECT_EQ(assemble(rounds[0]), files);
    // Joined after the first part of a.gif had gone: the rest of the first round, then the next.
    std::vector<std::vector<uint8_t>> joined(rounds[0].begin() + 1, rounds[0].end());
    joined.insert(joined.end(), rounds[1].begin(), rounds[1].end());
    EXPECT_EQ(assemble(joined), files);
}

// A background that would make the layout record too long for a tree link goes in the stream as the show's
// background file instead; the record stays within what a link carries.
TEST_F(ShowPicturesTest, ABackgroundTooLargeForTheRecordGoesInTheStream)
{
    for (const size_t length : {size_t{15000}, size_t{16000}, ShowPictures::kMaxFileBytes}) {
        const std::string background = file("bg.jpg", length);
        ServerOptions options;
        options.videoTest = true;
        options.pictures = {"http://127.0.0.1/" + std::string(200, 'p') + ".gif"};
        options.background = background;
        OpenedShowMedia opened = openShowMedia(options);
        ASSERT_TRUE(opened.error.empty()) << opened.error;
        const std::vector<uint8_t> record = opened.media.presetRecord();
        EXPECT_LE(record.size() + 1, 16001u) << length;
        trv::PresetReader reader(record);
        std::optional<trv::PresetHead> head = trv::readPresetHead(reader);
        ASSERT_TRUE(head);
        const bool inRecord = head->background.action == trv::BackgroundPart::Action::LoadBytes;
        EXPECT_EQ(inRecord, length == 15000) << length;

        trv::MultiPartObject file;
        bool complete = false;
        for (const auto& message : opened.media.due(0))
            if (message[0] == 0x2F)  // kind 15, subtype 2: a part of the background file
                complete = file.addPart(std::span<const uint8_t>(message).subspan(1), 0);
        EXPECT_EQ(complete, !inRecord) << length;
        if (complete)
            EXPECT_EQ(file.copyBytes(), bytesOf(background));
    }
}

// The record as a viewer reads it: the background inside it or by URL; the video in the left three quarters;
// picture i in row i of the right quarter, from the stream or by URL.
TEST_F(ShowPicturesTest, TheLayoutRecordPlacesThePicturesAndTheBackground)
{
    const std::string picture = file("p.gif", 300);
    const std::string background = file("bg.jpg", 900);
    for (const bool backgroundByUrl : {false, true}) {
        ServerOptions options;
        options.videoTest = true;
        options.pictures = {picture, "https://127.0.0.1/q.gif"};
        options.background = backgroundByUrl ? std::string("http://127.0.0.1/bg.jpg") : background;
        OpenedShowMedia opened = openShowMedia(options);
        ASSERT_TRUE(opened.error.empty()) << opened.error;
        const std::vector<uint8_t> record = opened.media.presetRecord();
        trv::PresetReader reader(record);
        std::optional<trv::PresetHead> head = trv::readPresetHead(reader);
        ASSERT_TRUE(head);
        if (backgroundByUrl) {
            EXPECT_EQ(head->background.action, trv::BackgroundPart::Action::LoadUrl);
            EXPECT_EQ(head->background.url, "http://127.0.0.1/bg.jpg");
        } else {
            ASSERT_EQ(head->background.action, trv::BackgroundPart::Action::LoadBytes);
            EXPECT_EQ(std::vector<uint8_t>(head->background.bytes.begin(), head->background.bytes.end()),
                      bytesOf(background));
        }
        std::optional<trv::ElementHeader> video = trv::readElementHeader(reader);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->kind, static_cast<int>(trv::ElementKind::Video));
        EXPECT_EQ(video->fractions, (trv::LayoutFractions{0, 49151, 0, 65535}));
        trv::VideoPayload videoPayload;
        ASSERT_TRUE(videoPayload.read(reader, 0, head->payloadContext()));
        for (int i = 0; i < 2; ++i) {
            std::optional<trv::ElementHeader> element = trv::readElementHeader(reader);
            ASSERT_TRUE(element);
            EXPECT_EQ(element->kind, static_cast<int>(trv::ElementKind::Picture));
            EXPECT_EQ(element->index, i);
            EXPECT_TRUE(element->visible);
            EXPECT_EQ(element->fractions, (trv::LayoutFractions{49151, 65535, uint16_t(i * 65535 / 8),
                                                                 uint16_t((i + 1) * 65535 / 8)}));
            trv::PicturePayload payload;
            ASSERT_TRUE(payload.read(reader, i, head->payloadContext()));
            EXPECT_EQ(payload.url, i == 0 ? "" : "https://127.0.0.1/q.gif");
            EXPECT_TRUE(payload.bytes.empty());
        }
        EXPECT_TRUE(reader.ok());
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(ShowPictureOptions, UpToEightPictures)
{
    std::vector<std::string> args;
    for (int i = 0; i < 8; ++i)
        args.insert(args.end(), {"--picture", "p" + std::to_string(i) + ".gif"});
    ParsedServerOptions parsed = parseServerOptions(args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->pictures.size(), 8u);
    args.insert(args.end(), {"--picture", "p8.gif"});
    EXPECT_EQ(parseServerOptions(args).error, "--picture: at most 8 pictures");
    EXPECT_EQ(parseServerOptions({"--background", "a.jpg", "--background", "b.jpg"}).error,
              "--background is given twice");
}

}  // namespace
}  // namespace trvserver

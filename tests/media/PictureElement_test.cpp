// The picture element: pictures from the layout record, from the stream as a URL or in parts, a URL loaded
// once however often it comes, and the volume meter that shows the sound's level as a share of its picture.
#include "media/PictureElement.h"

#include "common/TestHttpServer.h"
#include "layout/ElementFactory.h"
#include "layout/ElementTable.h"
#include "layout/LayoutTestSupport.h"
#include "media/AudioPlayer.h"
#include "media/AudioStatus.h"
#include "media/AudioTestSupport.h"
#include "media/GifTestSupport.h"
#include "media/MultiPartWriter.h"
#include "platform/Clock.h"
#include "platform/WindowPaint.h"
#include "platform/sound/NullSoundDevice.h"
#include "session/ShowState.h"
#include "util/RetiredFetchers.h"

#include <gtest/gtest.h>


namespace {

using namespace trv;

// The element kind as a number; it fills the low four bits of a stream message's first byte.
constexpr int kPicture = static_cast<int>(ElementKind::Picture);

// Builds a one-frame GIF that fills the whole picture with one palette entry. The tests below
// expect index 0 as red, 1 as green and 2 as blue.
std::vector<uint8_t> solidGif(int width, int height, uint8_t index)
{
    trvtest::GifPicture gif;
    gif.width = width;
    gif.height = height;
    gif.globalTable = trvtest::kGifFourColours;
    gif.frames.push_back(trvtest::solidFrame(0, 0, width, height, index));
    return trvtest::makeGif(gif);
}

std::vector<uint8_t> urlMessage(int index, const std::string& url)
{
    // The first byte carries the kind, the element index shifted up by 4 and the URL flag; the URL
    // follows with no terminator.
    std::vector<uint8_t> message{static_cast<uint8_t>(kPicture | index << 4 | PictureElement::kUrlMessageBit)};
    message.insert(message.end(), url.begin(), url.end());
    return message;
}

class PictureElementTest : public test::LayoutFixture {
protected:
    void SetUp() override
    {
        test::LayoutFixture::SetUp();
        // Every picture element made after this shares m_audio, from which a volume meter reads
        // its level.
        elementFactory().setMaker(kPicture, PictureElement::maker(m_audio));
    }
    void TearDown() override
    {
        m_player.reset();
        test::LayoutFixture::TearDown();
    }

    PictureElement* create(int index, plat::Rect rect)
    {
        // The dynamic_cast gives null if the maker built another type; EXPECT_NE only records
        // that, so callers ASSERT_TRUE the result.
        auto* element = dynamic_cast<PictureElement*>(elementFactory().create({kPicture, index, rect, true}).element);
        EXPECT_NE(element, nullptr);
        return element;
    }
    // Reads what has actually been painted into the main view.
    plat::ColorRef pixel(int x, int y) { return plat::composedImage(mainView).pixel(x, y); }
    // Waits, bounded by a guard only, until the download has reached the picture.
    static bool awaitPicture(PictureElement& element)
    {
        // The generation is read before the emptiness check, so a load landing between the two
        // still changes it and the wait returns.
        const uint64_t generation = element.picture().loadGeneration();
        return !element.picture().empty() ||
               (element.picture().awaitChangeSince(generation, 60'000) && !element.picture().empty());
    }

    // With the manual clock, time moves only when a test moves it.
    plat::ScopedManualClock m_clock;
    AudioStatus m_audio;
    std::unique_ptr<AudioPlayer> m_player;
};

TEST_F(PictureElementTest, APictureInPartsShowsOnceCompleteAndRepaintsItsArea)
{
    PictureElement* element = create(2, {100, 50, 300, 150});
    ASSERT_TRUE(element);
    const std::vector<uint8_t> gif = solidGif(40, 20, 2);  // blue
    std::vector<uint8_t> padded = gif;
    // 5000 bytes split into parts of 2048 gives three: 2048, 2048 and 904.
    padded.resize(5000, 0);  // three parts; the decoder stops at the trailer
    // The first byte routes the parts to picture element 2; the even object id 0x20 needs no
    // descriptor.
    auto parts = splitIntoParts(static_cast<uint8_t>(kPicture | 2 << 4), 0x20, padded);
    ASSERT_EQ(parts.size(), 3u);
    // Clears pending repaints, so the update rect checked next is only the element's.
    settle();
    // The last part and the first arrive first; the middle one completes the object.
    element->onStreamMessage(parts[2]);
    element->onStreamMessage(parts[0]);
    EXPECT_TRUE(element->picture().empty()) << "not before the last part";
    EXPECT_TRUE(plat::getUpdateRect(mainView).empty());
    element->onStreamMessage(parts[1]);
    EXPECT_FALSE(element->picture().empty());
    EXPECT_EQ(plat::getUpdateRect(mainView), (plat::Rect{100, 50, 300, 150}));
    EXPECT_EQ(pixel(101, 51), plat::rgb(0, 0, 255));
    EXPECT_EQ(pixel(298, 148), plat::rgb(0, 0, 255)) << "stretched over the whole rectangle";
    EXPECT_NE(pixel(99, 51), plat::rgb(0, 0, 255));

    settle();
    // A part of the object already shown is ignored: no reload and no repaint.
    element->onStreamMessage(parts[1]);
    EXPECT_TRUE(plat::getUpdateRect(mainView).empty()) << "a part again does not load the object again";

    // The next picture comes under another id and replaces it.
    for (auto& part : splitIntoParts(static_cast<uint8_t>(kPicture | 2 << 4), 0x22, solidGif(8, 8, 1)))
        element->onStreamMessage(part);
    EXPECT_EQ(pixel(150, 100), plat::rgb(0, 255, 0));
}

TEST_F(PictureElementTest, AUrlFromTheStreamIsLoadedOnceAndShownWhenItArrives)
{
    trvtest::TestHttpServer server("127.0.18.30");
    ASSERT_TRUE(server.listening());
    const std::vector<uint8_t> gif = solidGif(10, 10, 0);  // red
    server.script("/red.gif", {trvtest::HttpAnswer::ok(std::string(gif.begin(), gif.end()))});
    PictureElement* element = create(0, {0, 0, 64, 64});
    ASSERT_TRUE(element);
    settle();
    // The URL starts a download in the background; the picture shows only after it lands and a
    // timer tick repaints.
    element->onStreamMessage(urlMessage(0, server.url("/red.gif")));
    ASSERT_TRUE(server.awaitRequests(1));
    ASSERT_TRUE(awaitPicture(*element)) << "the download reached the picture";
    settle();
    element->onTimer();
    EXPECT_EQ(plat::getUpdateRect(mainView), (plat::Rect{0, 0, 64, 64})) << "the next tick repaints it";
    EXPECT_EQ(pixel(32, 32), plat::rgb(255, 0, 0));

    element->onStreamMessage(urlMessage(0, server.url("/red.gif")));
    // Bytes after a NUL are ignored, so this is the same URL again and makes no second request.
    element->onStreamMessage(urlMessage(0, server.url("/red.gif") + std::string(1, '\0') + "tail"));
    settle();
    element->onTimer();
    EXPECT_TRUE(plat::getUpdateRect(mainView).empty());
    EXPECT_EQ(server.requestCount(), 1u) << "the same URL is loaded once";
    EXPECT_EQ(pixel(32, 32), plat::rgb(255, 0, 0));

    // A URL longer than the element holds names nothing; an empty one empties the picture.
    element->onStreamMessage(urlMessage(0, server.url("/" + std::string(PictureElement::kMaxUrlChars, 'x'))));
    EXPECT_EQ(element->picture().url(), server.url("/red.gif"));
    element->onStreamMessage(urlMessage(0, ""));
    EXPECT_TRUE(element->picture().url().empty());
    EXPECT_TRUE(element->picture().empty());
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(PictureElementTest, ThePayloadLoadsAUrlOrBytesAndMarksAVolumeMeter)
{
    trvtest::TestHttpServer server("127.0.18.31");
    ASSERT_TRUE(server.listening());
    const std::vector<uint8_t> gif = solidGif(4, 4, 3);
    server.script("/white.gif", {trvtest::HttpAnswer::ok(std::string(gif.begin(), gif.end()))});
    PictureElement* element = create(1, {0, 0, 40, 40});
    ASSERT_TRUE(element);

    // A URL payload: one flags byte, then the URL ending in its NUL.
    std::vector<uint8_t> payload{PicturePayload::kFromUrl | PicturePayload::kVolumeMeter};
    const std::string url = server.url("/white.gif");
    payload.insert(payload.end(), url.begin(), url.end());
    payload.push_back(0);
    PresetReader byUrl(payload);
    ASSERT_TRUE(element->readPayload(byUrl, {}));
    EXPECT_TRUE(element->volumeMeter());
    ASSERT_TRUE(awaitPicture(*element));
    EXPECT_EQ(element->picture().url(), url);

    // An inline payload: one flags byte, a 4-byte little-endian length, then the picture's bytes.
    std::vector<uint8_t> inline_{PicturePayload::kInlineBytes, 0, 0, 0, 0};
    const std::vector<uint8_t> green = solidGif(4, 4, 1);
    inline_[1] = static_cast<uint8_t>(green.size());
    inline_[2] = static_cast<uint8_t>(green.size() >> 8);
    inline_.insert(inline_.end(), green.begin(), green.end());
    PresetReader byBytes(inline_);
    settle();
    ASSERT_TRUE(element->readPayload(byBytes, {}));
    // A payload without kVolumeMeter turns the meter off, and loading bytes clears the URL.
    EXPECT_FALSE(element->volumeMeter());
    EXPECT_TRUE(element->picture().url().empty());
    EXPECT_EQ(plat::getUpdateRect(mainView), (plat::Rect{0, 0, 40, 40}));
    EXPECT_EQ(pixel(20, 20), plat::rgb(0, 255, 0));
}

// A 200 x 50 meter at level 25 shows its left 50 pixels; a 50 x 200 one its bottom 50. A new level repaints.
TEST_F(PictureElementTest, AVolumeMeterShowsTheLevelsShareOfItsPicture)
{
    // The meter's level comes from this player's meter; the null device plays nothing.
    m_player = std::make_unique<AudioPlayer>(std::make_unique<plat::NullSoundDevice>(), m_audio,
                                             trvtest::committedSets());
    struct Case {
        plat::Rect rect;
        plat::Rect lit;  // what the meter shows at level 25
    };
    // The wide meter fills from the left, 25% of 200 being 50 columns (10 to 60); the tall one
    // fills from the bottom, 50 rows (160 to 210).
    const Case cases[] = {{{10, 10, 210, 60}, {10, 10, 60, 60}}, {{300, 10, 350, 210}, {300, 160, 350, 210}}};
    int index = 0;
    for (const Case& c : cases) {
        PictureElement* element = create(index, c.rect);
        ASSERT_TRUE(element);
        std::vector<uint8_t> payload{PicturePayload::kInlineBytes | PicturePayload::kVolumeMeter, 0, 0, 0, 0};
        const std::vector<uint8_t> blue = solidGif(8, 8, 2);
        payload[1] = static_cast<uint8_t>(blue.size());
        payload.insert(payload.end(), blue.begin(), blue.end());
        PresetReader reader(payload);
        ASSERT_TRUE(element->readPayload(reader, {}));
        ASSERT_TRUE(element->volumeMeter());
        // Takes up the repaint for the new picture, so the next check sees only the level's
        // repaint.
        element->onTimer();  // the new picture's repaint

        m_player->meter().set(25, LevelMeter::Scale::Linear);
        settle();
        element->onTimer();
        EXPECT_EQ(element->levelShown(), 25);
        EXPECT_EQ(plat::getUpdateRect(mainView), c.rect) << "a new level repaints the meter";
        settle();
        element->onTimer();
        EXPECT_TRUE(plat::getUpdateRect(mainView).empty()) << "the same level does not";

        const plat::Bitmap image = plat::composedImage(mainView);
        // Checks every pixel of the element: it is blue exactly inside the lit part.
        for (int y = c.rect.top; y < c.rect.bottom; ++y)
            for (int x = c.rect.left; x < c.rect.right; ++x)
                ASSERT_EQ(image.pixel(x, y) == plat::rgb(0, 0, 255), c.lit.contains({x, y}))
                    << "at " << x << "," << y << " of the meter " << index;
        ++index;
    }
    m_player.reset();
    settle();
    // With the player gone, the next tick reads level 0.
    dynamic_cast<PictureElement*>(elementTable().elementAt(kPicture, 0))->onTimer();
    EXPECT_EQ(dynamic_cast<PictureElement*>(elementTable().elementAt(kPicture, 0))->levelShown(), 0)
        << "without a player the level is 0";
}

// An element that goes while its download is held by the server goes at once; the body the server sends
// afterwards reaches nothing, and the retired fetcher is destroyed once its thread has ended.
TEST_F(PictureElementTest, AnElementWhoseDownloadHangsGoesAtOnce)
{
    trvtest::TestHttpServer server("127.0.18.32");
    ASSERT_TRUE(server.listening());
    const std::vector<uint8_t> gif = solidGif(4, 4, 0);
    server.script("/slow.gif",
                  {trvtest::HttpAnswer::heldUntilRelease(trvtest::HttpAnswer::ok(std::string(gif.begin(), gif.end())))});
    PictureElement* element = create(4, {0, 0, 20, 20});
    ASSERT_TRUE(element);
    element->onStreamMessage(urlMessage(4, server.url("/slow.gif")));
    ASSERT_TRUE(server.awaitRequests(1));
    const uint64_t destroyedBefore = RetiredFetchers::instance().destroyedCount();
    // Returns at once although the server is still holding the answer; the element's fetcher is
    // handed to RetiredFetchers instead.
    elementTable().destroyAllElements();  // returns while the server still holds the answer
    EXPECT_EQ(elementTable().elementAt(kPicture, 4), nullptr);
    server.release();
    // Zero expected: no retired fetcher is still running once the held answer has been released.
    EXPECT_EQ(RetiredFetchers::instance().shutdown(60'000), 0u) << "its thread ended";
    // The retired fetcher was destroyed once its thread ended.
    EXPECT_GT(RetiredFetchers::instance().destroyedCount(), destroyedBefore);
}

}  // namespace

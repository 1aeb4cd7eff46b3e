/*
 * Tests ShowPreset::applyPreset against records built with PresetBuilder. Each test checks what a
 * record creates, keeps, moves, hides or removes, looking at the shared element table, the
 * fixture's host and the main view. Many tests apply a second record to the same ShowPreset, so
 * what gets checked is the difference between two records: windows, payloads, background calls and
 * the stored copy. Elements are looked up by kind and slot index. kept<> and grey() cast whatever
 * sits in that slot, so a null result means either an empty slot or an element of another type.
 */
#include "layout/ShowPreset.h"

#include "LayoutTestSupport.h"
#include "PresetBuilder.h"
#include "layout/KeptPayloadElement.h"
#include "layout/PresetPayloads.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

namespace {

using namespace trv;
using namespace trv::test;
using plat::Rect;

// Fractions run on a 0 to 65535 scale, with the horizontal range first and the vertical range
// second. With the test area, kLeftHalf puts a picture at {0, 120, 320, 300} and kRightHalf at
// {320, 120, 640, 300}, as the assertions below check.
constexpr LayoutFractions kLeftHalf{0, 32768, 0, 32768};
constexpr LayoutFractions kRightHalf{32768, 65535, 0, 32768};
constexpr LayoutFractions kBottom{0, 65535, 32768, 65535};
constexpr uint8_t kCompact = kPresetCompact;

// Payloads in their compact form.
PresetBuilder& pictureWithoutSource(PresetBuilder& b) { return b.u8(0); }
// Each helper appends only payload bytes. The caller passes in the builder returned by
// PresetBuilder::element, so header and payload end up back to back in the record.
PresetBuilder& chatSettings(PresetBuilder& b) { return b.bytes({0x08, 0, 0x30, 0x63, 0xE7, 0xE7, 0xE7}); }
// The text template follows a fixed six-byte prefix as a C string.
// RecordThatRunsPastItsEndStopsThereAndIsKept writes six prefix bytes and then text with no
// terminator, to cut this payload short.
PresetBuilder& text(PresetBuilder& b, const std::string& t) { return b.bytes({1, 2, 3, 255, 0, 8}).cString(t); }
// A link payload is the URL as a C string followed by one byte.
PresetBuilder& link(PresetBuilder& b, const std::string& url) { return b.cString(url).u8(1); }

template <class Payload>
const KeptPayloadElement<Payload>* kept(int kind, int index)
{
    // Returns null both when the slot is empty and when the element there keeps a different
    // payload type, so one ASSERT_NE on the result covers both cases.
    return dynamic_cast<const KeptPayloadElement<Payload>*>(elementTable().elementAt(kind, index));
}

class ShowPresetTest : public LayoutFixture {
protected:
    // Pictures of this test are GreyElements, which log their window's messages.
    void useGreyPictures()
    {
        // The maker reads refuseNewPayloads when each picture is created. The flag must therefore
        // be set before applying the record that creates the picture. Pictures that already exist
        // are changed through their own refusePayload field instead.
        elementFactory().setMaker(3, [this](const ElementPlacement& p, std::string&) {
            auto e = std::make_unique<GreyElement>(p);
            e->refusePayload = refuseNewPayloads;
            return e;
        });
    }
    GreyElement* grey(int kind, int index) { return dynamic_cast<GreyElement*>(elementTable().elementAt(kind, index)); }

    // One ShowPreset per test, so the record stored by one applyPreset call is what the next call
    // in the same test is compared against.
    ShowPreset preset;
    bool refuseNewPayloads = false;
};

// Applying the exact bytes already stored does nothing but still reports success. Nothing is
// invalidated, the picture keeps its window, and the chat settings payload is not parsed a second
// time.
TEST_F(ShowPresetTest, IdenticalRecordChangesNothingAndRepaintsNothing)
{
    PresetBuilder b(kCompact);
    pictureWithoutSource(b.element(3, 0, true, kLeftHalf));
    chatSettings(b.element(10, 0, true, kRightHalf));
    Bytes record = b.build();
    ASSERT_TRUE(preset.applyPreset(record));
    ASSERT_EQ(elementTable().elementCount(), 2u);
    plat::WindowHandle picture = elementTable().elementAt(3, 0)->window();
    EXPECT_EQ(kept<ChatSettingsPayload>(10, 0)->payloadReads(), 1);
    // Flushes pending painting first, so an empty update rect after the second apply can only mean
    // that apply invalidated nothing.
    settle();

    EXPECT_TRUE(preset.applyPreset(record));
    EXPECT_TRUE(plat::getUpdateRect(mainView).empty());
    EXPECT_EQ(elementTable().elementAt(3, 0)->window(), picture);
    EXPECT_EQ(kept<ChatSettingsPayload>(10, 0)->payloadReads(), 1);  // not even read again
    EXPECT_EQ(Bytes(preset.stored().begin(), preset.stored().end()), record);
}

// A record with a new id but the same placement reuses the element and its window without any move
// or size message. It still hands the element the new payload, which is why payloadReads goes from
// 1 to 2 and the text becomes "two".
TEST_F(ShowPresetTest, ElementPlacedThePreviousWayKeepsItsWindowUntouched)
{
    useGreyPictures();
    PresetBuilder first(kCompact, 1);
    pictureWithoutSource(first.element(3, 0, true, kLeftHalf));
    text(first.element(4, 0, true, kBottom), "one");
    ASSERT_TRUE(preset.applyPreset(first.build()));
    GreyElement* picture = grey(3, 0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(plat::windowRect(picture->window()), (Rect{0, 120, 320, 300}));
    // Only messages that arrive after the first apply are counted below.
    picture->messages.clear();

    PresetBuilder second(kCompact, 2);
    pictureWithoutSource(second.element(3, 0, true, kLeftHalf));
    text(second.element(4, 0, true, kBottom), "two");
    ASSERT_TRUE(preset.applyPreset(second.build()));
    EXPECT_EQ(grey(3, 0), picture);
    EXPECT_EQ(picture->count(plat::WM_MOVE) + picture->count(plat::WM_SIZE), 0u);
    EXPECT_EQ(picture->payloadReads, 2);
    EXPECT_EQ(kept<TextPayload>(4, 0)->payload().textTemplate, "two");

    // Placed elsewhere and hidden: the window moves and loses its visible style.
    PresetBuilder third(kCompact, 3);
    pictureWithoutSource(third.element(3, 0, false, kRightHalf));
    text(third.element(4, 0, true, kBottom), "two");
    ASSERT_TRUE(preset.applyPreset(third.build()));
    EXPECT_EQ(plat::windowRect(picture->window()), (Rect{320, 120, 640, 300}));
    EXPECT_FALSE(picture->visible());
    EXPECT_FALSE(plat::windowStyle(picture->window()) & plat::WS_VISIBLE);
    // The element's fractions are recomputed from the new window rectangle against the table's
    // current area.
    EXPECT_EQ(picture->fractions(), rectToFractions({320, 120, 640, 300}, elementTable().currentArea()));
}

// An empty record removes all three elements but leaves the background alone. There is no clear
// and no second URL load, and the main view still composes the URL picture's colour at (10, 10).
TEST_F(ShowPresetTest, RecordWithoutElementsRemovesAllAndKeepsTheBackground)
{
    PresetBuilder first(kCompact | kPresetBackgroundUrl);
    first.cString("http://h/bg.jpg");
    pictureWithoutSource(first.element(3, 0, true, kLeftHalf));
    chatSettings(first.element(10, 0, true, kRightHalf));
    // This kind 11 element is written with no payload bytes at all.
    first.element(11, 0, true, kBottom);
    ASSERT_TRUE(preset.applyPreset(first.build()));
    EXPECT_EQ(host.background.urls, (std::vector<std::string>{"http://h/bg.jpg"}));
    EXPECT_EQ(elementTable().elementCount(), 3u);

    ASSERT_TRUE(preset.applyPreset(PresetBuilder(kCompact, 2).build()));
    EXPECT_EQ(elementTable().elementCount(), 0u);
    EXPECT_TRUE(host.background.holdsPicture());
    EXPECT_EQ(host.background.clears, 0);
    EXPECT_EQ(host.background.urls.size(), 1u);
    EXPECT_EQ(plat::composedImage(mainView).pixel(10, 10), host.background.urlColour);
}

// Checks the background part that follows the header when the flags ask for it. It also checks
// that parsing lines up again with the element after that part: each case ends with a link whose
// URL must come through intact.
TEST_F(ShowPresetTest, BackgroundPartCases)
{
    // By URL wins over the bytes in the record: only the URL follows the flags.
    PresetBuilder both(kCompact | kPresetBackgroundUrl | kPresetBackgroundInRecord | kPresetInlineBackground, 1);
    both.cString("http://h/a.gif");
    link(both.element(13, 0, true, kLeftHalf), "http://next/");
    ASSERT_TRUE(preset.applyPreset(both.build()));
    EXPECT_EQ(host.background.urls, (std::vector<std::string>{"http://h/a.gif"}));
    EXPECT_TRUE(host.background.loadedBytes.empty());
    EXPECT_EQ(kept<LinkPayload>(13, 0)->payload().url, "http://next/");

    PresetBuilder inlined(kCompact | kPresetBackgroundInRecord | kPresetInlineBackground, 2);
    // The inline form is a 32-bit little-endian length followed by that many bytes, here 3, which
    // reach the host's loadedBytes unchanged.
    inlined.le32(3).bytes({0xFF, 0xD8, 0xFF});
    link(inlined.element(13, 0, true, kLeftHalf), "http://next/");
    ASSERT_TRUE(preset.applyPreset(inlined.build()));
    EXPECT_EQ(host.background.loadedBytes, (std::vector<Bytes>{{0xFF, 0xD8, 0xFF}}));

    // In the record without inline bytes: a string that is skipped; the picture stays.
    PresetBuilder named(kCompact | kPresetBackgroundInRecord, 3);
    named.cString("c:\\bg.jpg");
    link(named.element(13, 0, true, kLeftHalf), "http://other/");
    ASSERT_TRUE(preset.applyPreset(named.build()));
    EXPECT_EQ(kept<LinkPayload>(13, 0)->payload().url, "http://other/");
    EXPECT_TRUE(host.background.holdsPicture());

    // A clear flag clears only a picture that is held. The second clear finds none, so the count
    // stays at 1.
    ASSERT_TRUE(preset.applyPreset(PresetBuilder(kCompact | kPresetClearBackground, 4).build()));
    EXPECT_EQ(host.background.clears, 1);
    EXPECT_FALSE(host.background.holdsPicture());
    ASSERT_TRUE(preset.applyPreset(PresetBuilder(kCompact | kPresetClearBackground, 5).build()));
    EXPECT_EQ(host.background.clears, 1);  // nothing held, nothing cleared
}

// The same layout written in the full and the compact form.
Bytes layoutRecord(uint8_t form)
{
    // Form 0 lacks the compact bit, so it is the full form. After elements 0, 1, 8 and 9 it writes
    // extra bytes that the compact form leaves out. The parser must skip these to reach the kind
    // 13, slot 2 link with its URL intact.
    bool full = !(form & kCompact);
    PresetBuilder b(form, 9, "Title of the show");
    b.element(0, 0, false, kBottom);
    if (full)
        b.bytes(Bytes(12, 0xA5));
    // Written in both forms and read back as the audio payload's options, so in the full form it
    // comes after the twelve extra bytes.
    b.u8(0x01);
    b.element(1, 0, true, kLeftHalf);
    if (full)
        b.bytes(Bytes(5, 0x5A));
    b.element(8, 0, true, kRightHalf);
    if (full)
        b.le32(2).cString("one.zip").cString("two.zip");
    b.element(9, 0, true, kBottom);
    if (full)
        b.u8(1).cString("c:\\incoming");
    link(b.element(13, 2, true, kRightHalf), "http://after/");
    return b.build();
}

// The layout lambda walks kinds and slots in a fixed order, so the two vectors can be compared
// position by position. The elements are destroyed and a fresh ShowPreset applies the compact
// record, so nothing left from the first apply affects the second.
TEST_F(ShowPresetTest, FullAndCompactFormsGiveTheSameLayout)
{
    struct Seen {
        int kind;
        int index;
        Rect rect;
        bool visible;
    };
    auto layout = [] {
        std::vector<Seen> seen;
        for (int kind = 0; kind < kTableKinds; ++kind)
            for (int index = 0; index < kSlotsPerKind; ++index)
                if (LayoutElement* e = elementTable().elementAt(kind, index))
                    seen.push_back({kind, index, elementTable().elementRect(*e), e->visible()});
        return seen;
    };
    ASSERT_TRUE(preset.applyPreset(layoutRecord(0)));
    std::vector<Seen> fromFull = layout();
    EXPECT_EQ(kept<AudioPayload>(0, 0)->payload().options, 0x01);
    EXPECT_EQ(kept<LinkPayload>(13, 2)->payload().url, "http://after/");
    elementTable().destroyAllElements();

    ShowPreset other;
    ASSERT_TRUE(other.applyPreset(layoutRecord(kCompact)));
    std::vector<Seen> fromCompact = layout();
    EXPECT_EQ(kept<AudioPayload>(0, 0)->payload().options, 0x01);
    EXPECT_EQ(kept<LinkPayload>(13, 2)->payload().url, "http://after/");
    ASSERT_EQ(fromFull.size(), 5u);
    ASSERT_EQ(fromCompact.size(), fromFull.size());
    for (size_t i = 0; i < fromFull.size(); ++i) {
        EXPECT_EQ(fromCompact[i].kind, fromFull[i].kind);
        EXPECT_EQ(fromCompact[i].index, fromFull[i].index);
        EXPECT_EQ(fromCompact[i].rect, fromFull[i].rect);
        EXPECT_EQ(fromCompact[i].visible, fromFull[i].visible);
    }
}

// The chat's text part lives in kind 10, slot 1 and is named by the record without a payload.
// Leaving it out of a record destroys its window, and naming it again builds a new window rather
// than reusing the old handle.
TEST_F(ShowPresetTest, ChatPartRemovedAndNamedAgainIsCreatedAnew)
{
    auto withParts = [](uint16_t id, bool withText) {
        PresetBuilder b(kCompact, id);
        chatSettings(b.element(10, 0, true, kBottom));
        if (withText)
            b.element(10, 1, true, kLeftHalf);
        return b.build();
    };
    ASSERT_TRUE(preset.applyPreset(withParts(1, true)));
    LayoutElement* textPart = elementTable().elementAt(10, 1);
    ASSERT_NE(textPart, nullptr);
    EXPECT_EQ(textPart->name(), "Chat: Text");
    plat::WindowHandle firstWindow = textPart->window();
    EXPECT_FALSE(plat::windowStyle(firstWindow) & plat::WS_VISIBLE);  // painted into the layout only

    ASSERT_TRUE(preset.applyPreset(withParts(2, false)));
    EXPECT_EQ(elementTable().elementAt(10, 1), nullptr);
    EXPECT_FALSE(plat::isWindow(firstWindow));
    ASSERT_NE(elementTable().elementAt(10, 0), nullptr);

    ASSERT_TRUE(preset.applyPreset(withParts(3, true)));
    LayoutElement* again = elementTable().elementAt(10, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(plat::isWindow(again->window()));
    EXPECT_NE(again->window(), firstWindow);
}

// Kinds 11, 12 and 13 come up visible when created even though the record marks them hidden, while
// the kind 2 poll display honours the flag. Only a later, different record with the same hidden
// flags hides them.
TEST_F(ShowPresetTest, ButtonsAndLinksAreCreatedVisibleAndHiddenOnlyByALaterRecord)
{
    PresetBuilder first(kCompact, 1);
    first.element(11, 0, false, kLeftHalf);
    first.element(12, 3, false, kRightHalf);
    link(first.element(13, 0, false, kBottom), "http://l/");
    first.element(2, 0, false, kBottom).le32(0x0000FF).u8(1).u8(7);  // a poll display is not a button
    ASSERT_TRUE(preset.applyPreset(first.build()));
    for (auto [kind, index] : {std::pair{11, 0}, std::pair{12, 3}, std::pair{13, 0}}) {
        LayoutElement* e = elementTable().elementAt(kind, index);
        ASSERT_NE(e, nullptr) << kind;
        EXPECT_TRUE(e->visible()) << kind;
        EXPECT_TRUE(plat::windowStyle(e->window()) & plat::WS_VISIBLE) << kind;
    }
    EXPECT_EQ(elementTable().elementAt(12, 3)->name(), "Fullscreen");
    EXPECT_FALSE(elementTable().elementAt(2, 0)->visible());

    PresetBuilder second(kCompact, 2);  // the same elements, a different record
    second.element(11, 0, false, kLeftHalf);
    second.element(12, 3, false, kRightHalf);
    link(second.element(13, 0, false, kBottom), "http://l/");
    second.element(2, 0, false, kBottom).le32(0x0000FF).u8(1).u8(7);
    ASSERT_TRUE(preset.applyPreset(second.build()));
    for (auto [kind, index] : {std::pair{11, 0}, std::pair{12, 3}, std::pair{13, 0}}) {
        LayoutElement* e = elementTable().elementAt(kind, index);
        EXPECT_FALSE(e->visible()) << kind;
        EXPECT_FALSE(plat::windowStyle(e->window()) & plat::WS_VISIBLE) << kind;
    }
}

// A record that runs out of bytes makes applyPreset return false. What came before the break is
// still applied, elements not reached are removed as stale, and the record is stored anyway.
// Applying it again is then a no-op that returns true.
TEST_F(ShowPresetTest, RecordThatRunsPastItsEndStopsThereAndIsKept)
{
    PresetBuilder first(kCompact, 1);
    pictureWithoutSource(first.element(3, 0, true, kLeftHalf));
    text(first.element(4, 0, true, kBottom), "kept");
    chatSettings(first.element(10, 0, true, kRightHalf));
    ASSERT_TRUE(preset.applyPreset(first.build()));

    // The text's payload is cut short: the picture and the text stay, the chat part (not reached) goes.
    PresetBuilder cut(kCompact, 2);
    pictureWithoutSource(cut.element(3, 0, true, kRightHalf));
    // Six prefix bytes and then text with no terminator, so the text payload runs past the end of
    // the record.
    cut.element(4, 0, true, kBottom).bytes({1, 2, 3, 4, 5, 6, 'n', 'o', ' ', 'e', 'n', 'd'});
    Bytes record = cut.build();
    EXPECT_FALSE(preset.applyPreset(record));
    EXPECT_NE(elementTable().elementAt(3, 0), nullptr);
    EXPECT_EQ(plat::windowRect(elementTable().elementAt(3, 0)->window()), (Rect{320, 120, 640, 300}));
    ASSERT_NE(kept<TextPayload>(4, 0), nullptr);
    EXPECT_EQ(kept<TextPayload>(4, 0)->payload().textTemplate, "kept");  // a refused payload changes nothing
    EXPECT_EQ(elementTable().elementAt(10, 0), nullptr);
    EXPECT_EQ(Bytes(preset.stored().begin(), preset.stored().end()), record);
    settle();
    EXPECT_TRUE(preset.applyPreset(record));  // already applied
    EXPECT_TRUE(plat::getUpdateRect(mainView).empty());

    // An element header cut short.
    PresetBuilder header(kCompact, 3);
    pictureWithoutSource(header.element(3, 0, true, kLeftHalf));
    // A partial element header follows the picture, so only the picture survives.
    header.bytes({0x83, 0, 0, 0xFF});
    EXPECT_FALSE(preset.applyPreset(header.build()));
    EXPECT_EQ(elementTable().elementCount(), 1u);

    // A new element whose payload runs past the end stops the record too.
    PresetBuilder newOne(kCompact, 4);
    // Two bytes of a URL with no terminator. The picture, which this record does not name, is
    // removed even though the apply fails.
    newOne.element(13, 1, true, kLeftHalf).bytes({'h', 't'});
    EXPECT_FALSE(preset.applyPreset(newOne.build()));
    EXPECT_EQ(elementTable().elementAt(3, 0), nullptr);
}

// An existing element that refuses a new record's payload stops the apply at that point, and the
// chat settings after it are never reached and are removed. A freshly created element that refuses
// its payload is kept, and the record goes on.
TEST_F(ShowPresetTest, RefusedPayloadOfANamedElementStopsTheRecord)
{
    useGreyPictures();
    PresetBuilder first(kCompact, 1);
    pictureWithoutSource(first.element(3, 0, true, kLeftHalf));
    chatSettings(first.element(10, 0, true, kRightHalf));
    ASSERT_TRUE(preset.applyPreset(first.build()));
    // Set on the existing picture directly, since refuseNewPayloads only reaches pictures made
    // after it is set.
    grey(3, 0)->refusePayload = true;

    PresetBuilder second(kCompact, 2);
    pictureWithoutSource(second.element(3, 0, true, kLeftHalf));
    chatSettings(second.element(10, 0, true, kRightHalf));
    EXPECT_FALSE(preset.applyPreset(second.build()));
    EXPECT_NE(grey(3, 0), nullptr);
    EXPECT_EQ(elementTable().elementAt(10, 0), nullptr);

    // A new element's verdict on its payload does not stop the record.
    elementTable().destroyAllElements();
    refuseNewPayloads = true;
    PresetBuilder third(kCompact, 3);
    pictureWithoutSource(third.element(3, 1, true, kLeftHalf));
    chatSettings(third.element(10, 0, true, kRightHalf));
    EXPECT_TRUE(preset.applyPreset(third.build()));
    EXPECT_EQ(grey(3, 1)->payloadReads, 1);
    EXPECT_NE(elementTable().elementAt(10, 0), nullptr);
}

// A maker that returns null with no error text stops the record at that element, so the link after
// it is never created. With error text, the host shows it in an error box and parsing continues
// past that element's payload.
TEST_F(ShowPresetTest, ElementThatCannotBeCreatedStopsTheRecordUnlessItLeftAMessage)
{
    elementFactory().setMaker(7, [](const ElementPlacement&, std::string&) { return nullptr; });
    PresetBuilder b(kCompact, 1);
    pictureWithoutSource(b.element(3, 0, true, kLeftHalf));
    b.element(7, 0, true, kRightHalf).u8(0).le32(0);
    link(b.element(13, 0, true, kBottom), "http://l/");
    EXPECT_FALSE(preset.applyPreset(b.build()));
    EXPECT_NE(elementTable().elementAt(3, 0), nullptr);
    EXPECT_EQ(elementTable().elementAt(13, 0), nullptr);

    // An audio player without a sound device: its message is shown and the rest of the record applies.
    elementFactory().setMaker(0, [](const ElementPlacement&, std::string& error) {
        error = "No audio device found, please check your soundcard!";
        return nullptr;
    });
    // Form 0 is the full form, so the audio element carries twelve bytes before its options byte.
    // The parser must step over them even though no element is made.
    PresetBuilder audio(0, 2);
    audio.element(0, 0, true, kBottom).bytes(Bytes(12, 0)).u8(3);
    link(audio.element(13, 0, true, kBottom), "http://l/");
    EXPECT_TRUE(preset.applyPreset(audio.build()));
    ASSERT_EQ(host.errorBoxes.size(), 1u);
    EXPECT_EQ(host.errorBoxes[0].first, "No audio device found, please check your soundcard!");
    EXPECT_EQ(host.errorBoxes[0].second, "Trevolan Error");
    EXPECT_EQ(elementTable().elementAt(0, 0), nullptr);
    ASSERT_NE(kept<LinkPayload>(13, 0), nullptr);
    EXPECT_EQ(kept<LinkPayload>(13, 0)->payload().url, "http://l/");
}

// Kinds 14 and 15, button slot 6 of kind 12 and chat slot 7 of kind 10 name no element. They are
// read as bare headers with no payload and nothing is made, and the link after them parses as
// usual.
TEST_F(ShowPresetTest, RecordsThatNameNoElementCarryNoPayload)
{
    PresetBuilder b(kCompact, 1);
    b.element(14, 3, true, kLeftHalf);
    b.element(15, 0, true, kLeftHalf);
    b.element(12, 6, true, kLeftHalf);  // the second bank has four buttons
    b.element(10, 7, true, kLeftHalf);  // the chat has five parts
    link(b.element(13, 0, true, kBottom), "http://l/");
    EXPECT_TRUE(preset.applyPreset(b.build()));
    EXPECT_EQ(elementTable().elementCount(), 1u);
    EXPECT_EQ(kept<LinkPayload>(13, 0)->payload().url, "http://l/");
}

// Before any apply, the copy holds no bytes and a length of 0. After an apply it holds the record
// and its size, and clear() drops the stored record again.
TEST_F(ShowPresetTest, StoredPresetCopy)
{
    ShowPreset::StoredCopy none = preset.getStoredPreset();
    EXPECT_FALSE(none.bytes.has_value());
    EXPECT_EQ(none.length, 0u);
    Bytes record = layoutRecord(kCompact);
    ASSERT_TRUE(preset.applyPreset(record));
    ShowPreset::StoredCopy copy = preset.getStoredPreset();
    ASSERT_TRUE(copy.bytes.has_value());
    EXPECT_EQ(*copy.bytes, record);
    EXPECT_EQ(copy.length, record.size());
    preset.clear();
    EXPECT_EQ(preset.getStoredPreset().length, 0u);
}

// The hook runs after a record is applied and its stale elements are removed. A repeat of the
// stored bytes is a no-op and does not run it, so two applies give one run.
TEST_F(ShowPresetTest, AppliedHookRunsAfterEveryAppliedRecord)
{
    int runs = 0;
    preset.setAppliedHook([&] {
        ++runs;
        EXPECT_EQ(elementTable().elementCount(), 1u);  // after the stale ones went
    });
    PresetBuilder b(kCompact, 1);
    b.element(11, 0, true, kLeftHalf);
    ASSERT_TRUE(preset.applyPreset(b.build()));
    ASSERT_TRUE(preset.applyPreset(b.build()));
    EXPECT_EQ(runs, 1);
}

}  // namespace

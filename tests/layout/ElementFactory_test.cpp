#include "layout/ElementFactory.h"

#include "LayoutTestSupport.h"
#include "layout/KeptPayloadElement.h"
#include "layout/PresetPayloads.h"

#include <gtest/gtest.h>

namespace {

using namespace trv;
using namespace trv::test;

using ElementFactoryTest = LayoutFixture;

TEST_F(ElementFactoryTest, StreamMessagesFindOrCreateTheirElement)
{
    // A picture message for index 5 creates picture slot 5, hidden, at (0, 0, 1, 1).
    LayoutElement* picture = elementFactory().streamMessageTarget(0x53);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(elementTable().elementAt(3, 5), picture);
    EXPECT_FALSE(picture->visible());
    EXPECT_EQ(plat::windowRect(picture->window()), (plat::Rect{0, 0, 1, 1}));
    EXPECT_EQ(elementFactory().streamMessageTarget(0x53), picture);

    // Kinds without an index take slot 0 whatever bits 4-6 say; second-bank texts keep theirs.
    LayoutElement* video = elementFactory().streamMessageTarget(0x71);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->index(), 0);
    LayoutElement* text = elementFactory().streamMessageTarget(0x25);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->name(), "text10");

    // Messages for a missing chat, toolbar button or poll are dropped; show control messages have no element.
    for (uint8_t byte : {uint8_t{0x0A}, uint8_t{0x0B}, uint8_t{0x02}, uint8_t{0x0F}, uint8_t{0x0E}})
        EXPECT_EQ(elementFactory().streamMessageTarget(byte), nullptr) << int{byte};
    EXPECT_EQ(elementTable().elementCount(), 3u);
}

TEST_F(ElementFactoryTest, DefaultClassesRegisterAsTheirKindsDo)
{
    struct Case {
        int kind;
        int index;
        const char* name;
        bool transparent;
        bool hand;
    };
    const Case cases[] = {
        {0, 0, "audio0", false, false},  {0, 2, "Mute", true, true},    {2, 3, "C", true, true},
        {9, 0, "Path", true, true},      {10, 0, "Chat: Edit", false, false},
        {10, 2, "Chat: Userlist", true, false}, {11, 6, "Color", true, true}, {12, 1, "Smaller", true, true},
        {13, 4, "link4", true, true},    {7, 0, "player0", false, false},
    };
    for (const Case& c : cases) {
        ElementFactory::Result made = elementFactory().create({c.kind, c.index, {0, 120, 10, 130}, false});
        ASSERT_NE(made.element, nullptr) << c.name;
        EXPECT_EQ(made.element->name(), c.name);
        EXPECT_EQ((plat::windowExStyle(made.element->window()) & plat::WS_EX_TRANSPARENT) != 0, c.transparent) << c.name;
        EXPECT_EQ(made.element->handCursor(), c.hand) << c.name;
        EXPECT_EQ(made.element->visible(), c.hand) << c.name;  // button elements show whatever they are told
    }
    EXPECT_EQ(elementFactory().create({12, 4, {0, 0, 1, 1}, true}).element, nullptr);
    EXPECT_EQ(elementFactory().create({14, 0, {0, 0, 1, 1}, true}).element, nullptr);
}

// Elements painted into the layout keep their own window hidden even when visible; the others show it exactly
// when visible.
TEST_F(ElementFactoryTest, OwnWindowsShowOnlyForKindsThatHaveThem)
{
    struct Case {
        int kind;
        int index;
        bool ownWindow;
    };
    const Case cases[] = {
        {0, 0, true},   // audio player
        {0, 1, true},   // mute button
        {1, 0, false},  // video
        {2, 0, false},  // poll display
        {2, 1, true},   // poll answer "A"
        {3, 0, false},  {3, 7, false},  // pictures
        {4, 0, false},  {5, 3, false},  // both text banks
        {6, 0, false},  // the producer's screen
        {7, 0, true},   // player
        {8, 0, true},   // file list
        {9, 0, true},   // path
        {10, 0, true},  {10, 1, false}, {10, 2, true},  // chat input, text, user list
        {11, 0, true},  {12, 0, true},  {13, 0, true},
    };
    for (const Case& c : cases) {
        ElementFactory::Result made = elementFactory().create({c.kind, c.index, {0, 120, 10, 130}, true});
        ASSERT_NE(made.element, nullptr) << c.kind << "/" << c.index;
        EXPECT_TRUE(made.element->visible()) << c.kind << "/" << c.index;
        EXPECT_EQ((plat::windowStyle(made.element->window()) & plat::WS_VISIBLE) != 0, c.ownWindow)
            << c.kind << "/" << c.index;
        elementTable().destroyElement(made.element);
    }
}

TEST_F(ElementFactoryTest, OneCallReplacesAKindsClass)
{
    elementFactory().setMaker(6, makerOf<GreyElement>());
    ElementFactory::Result grey = elementFactory().create({6, 0, {0, 120, 10, 130}, true});
    EXPECT_NE(dynamic_cast<GreyElement*>(grey.element), nullptr);

    // A maker whose element could not register gives nothing, and the element is gone.
    elementFactory().setMaker(6, makerOf<GreyElement>());
    EXPECT_EQ(elementFactory().create({6, 0, {0, 0, 1, 1}, true}).element, nullptr);  // slot taken
    EXPECT_EQ(elementTable().elementCount(), 1u);

    elementFactory().setMaker(6, {});
    elementTable().destroyAllElements();
    ElementFactory::Result kept = elementFactory().create({6, 0, {0, 120, 10, 130}, true});
    EXPECT_NE(dynamic_cast<KeptPayloadElement<EmptyPayload>*>(kept.element), nullptr);
}

}  // namespace

#include "layout/PresetRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace trv;
using Bytes = std::vector<uint8_t>;
using Action = BackgroundPart::Action;

Bytes withNul(const std::string& s)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

struct HeadCase {
    const char* what;
    uint8_t flags;
    Bytes rest;  // after id and flags
    Action action;
    size_t headBytes;  // where the element records start
};

TEST(PresetRecord, HeadFormsAndBackgroundPrecedence)
{
    Bytes title = withNul("My show");
    auto full = [&](Bytes tail) {
        Bytes b = title;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    const std::vector<HeadCase> cases = {
        {"compact, nothing", kPresetCompact, {}, Action::Keep, 3},
        {"full form skips the title", 0, full({}), Action::Keep, 3 + title.size()},
        {"url", kPresetCompact | kPresetBackgroundUrl, withNul("http://h/bg.jpg"), Action::LoadUrl, 3 + 16},
        {"url wins over inline bytes", kPresetCompact | kPresetBackgroundUrl | kPresetBackgroundInRecord | kPresetInlineBackground,
         withNul("u"), Action::LoadUrl, 5},
        {"inline bytes", kPresetCompact | kPresetBackgroundInRecord | kPresetInlineBackground, {2, 0, 0, 0, 0xFF, 0xD8},
         Action::LoadBytes, 9},
        {"in record without inline: a string, skipped", kPresetCompact | kPresetBackgroundInRecord, withNul("bg.jpg"),
         Action::Keep, 10},
        {"clear", kPresetCompact | kPresetClearBackground, {}, Action::Clear, 3},
        {"in record wins over clear", kPresetCompact | kPresetBackgroundInRecord | kPresetClearBackground, withNul(""),
         Action::Keep, 4},
        {"full form with url", kPresetBackgroundUrl, full(withNul("x")), Action::LoadUrl, 3 + title.size() + 2},
    };
    for (const HeadCase& c : cases) {
        Bytes record = {0x34, 0x12, c.flags};
        record.insert(record.end(), c.rest.begin(), c.rest.end());
        record.push_back(0x80);  // first element byte
        PresetReader reader(record);
        auto head = readPresetHead(reader);
        ASSERT_TRUE(head) << c.what;
        EXPECT_EQ(head->presetId, 0x1234) << c.what;
        EXPECT_EQ(head->background.action, c.action) << c.what;
        EXPECT_EQ(reader.position(), c.headBytes) << c.what;
    }
}

TEST(PresetRecord, InlineBackgroundBytesAndUrlAreKept)
{
    Bytes record = {0, 0, kPresetCompact | kPresetBackgroundInRecord | kPresetInlineBackground, 3, 0, 0, 0, 7, 8, 9};
    PresetReader reader(record);
    auto head = readPresetHead(reader);
    ASSERT_TRUE(head);
    EXPECT_EQ(Bytes(head->background.bytes.begin(), head->background.bytes.end()), (Bytes{7, 8, 9}));
    EXPECT_TRUE(head->payloadContext().inlineBackground);
    EXPECT_TRUE(head->payloadContext().compact);
}

TEST(PresetRecord, TruncatedHeadsAreRefused)
{
    const std::vector<Bytes> heads = {
        {},
        {1, 0},
        {1, 0, 0, 'n', 'o', ' ', 'n', 'u', 'l'},                       // title without its end
        {1, 0, kPresetCompact | kPresetBackgroundUrl, 'h'},            // url without its end
        {1, 0, kPresetCompact | kPresetBackgroundInRecord | kPresetInlineBackground, 5, 0, 0, 0, 1, 2},  // short
        {1, 0, kPresetCompact | kPresetBackgroundInRecord | kPresetInlineBackground, 5, 0},
    };
    for (const Bytes& h : heads) {
        PresetReader reader(h);
        EXPECT_FALSE(readPresetHead(reader)) << h.size();
    }
}

TEST(PresetRecord, ElementHeader)
{
    Bytes record = {0xB3, 0x01, 0x00, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x80};
    PresetReader reader(record);
    auto header = readElementHeader(reader);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->kind, 3);
    EXPECT_EQ(header->index, 3);
    EXPECT_TRUE(header->visible);
    EXPECT_EQ(header->fractions, (LayoutFractions{1, 65535, 16, 32768}));
    EXPECT_TRUE(reader.atEnd());

    Bytes eight(record.begin(), record.end() - 1);
    PresetReader shortReader(eight);
    EXPECT_FALSE(readElementHeader(shortReader));
}

}  // namespace

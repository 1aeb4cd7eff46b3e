#include "session/ErrorCode.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace {

// Texts that reach other programs: the service's pages and the end-to-end tests compare the painted and
// reported texts of these codes word for word.
TEST(ErrorCode, TextsThatOthersMatchWordForWord)
{
    struct Case {
        trv::ErrorCode code;
        const char* text;
    };
    const Case cases[] = {
        {trv::ErrorCode::Unexpected, "Error: unexpected error"},
        {trv::ErrorCode::ShowFinished, "Show has been finished !"},
        {trv::ErrorCode::InvalidStreamPassword, "Error: invalid stream password"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trv::errorText(static_cast<int32_t>(c.code)), c.text) << static_cast<int32_t>(c.code);
}

// A missing, doubled or shifted row of the table shows up as an empty or repeated text.
TEST(ErrorCode, EveryCodeOfTheListHasATextOfItsOwn)
{
    static_assert(trv::kLastErrorCode == static_cast<int32_t>(trv::ErrorCode::ProducerAlreadyRunning),
                  "a new code needs a text and a new last code");
    std::set<std::string> seen;
    for (int32_t code = 1; code <= trv::kLastErrorCode; ++code) {
        std::string text(trv::errorText(code));
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_TRUE(seen.insert(text).second) << code << " repeats \"" << text << "\"";
    }
}

// The stream server may send any 32-bit code; the view then paints the unexpected error.
TEST(ErrorCode, CodesBeyondTheTableFallBackToTheUnexpectedError)
{
    const std::string_view unexpected = trv::errorText(static_cast<int32_t>(trv::ErrorCode::Unexpected));
    for (int32_t code : {trv::kLastErrorCode + 1, 40, 1000, INT32_MAX, 0, -1, INT32_MIN})
        EXPECT_EQ(trv::errorText(code), unexpected) << code;
}

// The page keeps the code itself, so the service can explain codes the viewer has no text for; codes below
// 10 get two digits.
TEST(ErrorCode, MessagePagesCarryTheCodeTheShowAndTheVersion)
{
    struct Case {
        int32_t code;
        int32_t showId;
        const char* show;  // with the version
        const char* host;  // without
    };
    const Case cases[] = {
        {5, 4711, "/Message2.aspx?msg=Err05&sid=4711&version=VRL5.3.784[4250]", "/Message2.aspx?msg=Err05&sid=4711"},
        {22, 0, "/Message2.aspx?msg=Err22&sid=0&version=VRL5.3.784[4250]", "/Message2.aspx?msg=Err22&sid=0"},
        {40, -3, "/Message2.aspx?msg=Err40&sid=-3&version=VRL5.3.784[4250]", "/Message2.aspx?msg=Err40&sid=-3"},
        {1000, 1, "/Message2.aspx?msg=Err1000&sid=1&version=VRL5.3.784[4250]", "/Message2.aspx?msg=Err1000&sid=1"},
        {0, INT32_MAX, "/Message2.aspx?msg=Err00&sid=2147483647&version=VRL5.3.784[4250]",
         "/Message2.aspx?msg=Err00&sid=2147483647"},
        {-1, INT32_MIN, "/Message2.aspx?msg=Err-1&sid=-2147483648&version=VRL5.3.784[4250]",
         "/Message2.aspx?msg=Err-1&sid=-2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trv::messagePageUrl("http://host/base", c.code, c.showId, "VRL5.3.784[4250]"),
                  std::string("http://host/base") + c.show);
        EXPECT_EQ(trv::hostMessagePageUrl("http://host/base", c.code, c.showId),
                  std::string("http://host/base") + c.host);
    }
}

// Base URL and version are copied, never cut nor read as a format.
TEST(ErrorCode, MessagePagesKeepTheWholeBaseUrlAndVersion)
{
    const std::string bases[] = {"", "http://h", "http://h/" + std::string(5000, 'x'), "http://h/100%25/%d%s"};
    for (const std::string& base : bases) {
        EXPECT_EQ(trv::messagePageUrl(base, 1, 2, "V"), base + "/Message2.aspx?msg=Err01&sid=2&version=V");
        EXPECT_EQ(trv::hostMessagePageUrl(base, 1, 2), base + "/Message2.aspx?msg=Err01&sid=2");
    }
    EXPECT_EQ(trv::messagePageUrl("http://h", 1, 2, "%s%d"), "http://h/Message2.aspx?msg=Err01&sid=2&version=%s%d");
}

}  // namespace

#include "session/ErrorCode.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorCode, TextsOfAllCodes)
{
    const char* expected[] = {
        "Error: unexpected error",
        "Show has been finished !",
        "Error: your firewall blocked access",
        "Error: not enough memory",
        "Error: buffer overflow",
        "Error: network port already in use by an other application",
        "Error: network failed",
        "Error: unable to render show",
        "Show has just been finished",
        "Error: unsufficient local user rights",
        "No free stream entry point available. please retry later",
        "Error: capture device failed",
        "Error: sound card failed",
        "Error: you are running an old version. please update",
        "Show has been terminated",
        "Error: sorry, your hardware is too old",
        "Error: your bandwidth is too small",
        "You are banned",
        "Error: sorry, somebody in your intranet is already watching an other show",
        "Error: the show is sent from another computer, which does not allow to take over",
        "Show has been taken over",
        "Error: sorry, but you can open only one trevolan stream",
        "Error: invalid stream password",
        "Error: invalid login",
        "Error: server is unreachable",
        "Error: current producer did not respond -> show is still sent from another producer",
        "Error: sorry, but there is already a producer running on this PC",
    };
    static_assert(std::size(expected) == trv::kLastErrorCode);
    for (int32_t code = 1; code <= trv::kLastErrorCode; ++code)
        EXPECT_EQ(trv::errorText(code), expected[code - 1]) << code;
    EXPECT_EQ(trv::errorText(static_cast<int32_t>(trv::ErrorCode::InvalidStreamPassword)),
              "Error: invalid stream password");
}

TEST(ErrorCode, CodesOutsideTheTableShowTheUnexpectedError)
{
    for (int32_t code : {28, 40, 1000, INT32_MAX, 0, -1, INT32_MIN})
        EXPECT_EQ(trv::errorText(code), "Error: unexpected error") << code;
}

TEST(ErrorCode, MessagePageUrls)
{
    EXPECT_EQ(trv::messagePageUrl("http://host/base", 5, 4711, "VRL5.3.784[4250]"),
              "http://host/base/Message2.aspx?msg=Err05&sid=4711&version=VRL5.3.784[4250]");
    EXPECT_EQ(trv::messagePageUrl("http://h", 40, -3, "V"), "http://h/Message2.aspx?msg=Err40&sid=-3&version=V");
    EXPECT_EQ(trv::hostMessagePageUrl("http://host/base", 22, 0), "http://host/base/Message2.aspx?msg=Err22&sid=0");
    // A long base URL is never cut.
    std::string longBase = "http://h/" + std::string(5000, 'x');
    EXPECT_EQ(trv::hostMessagePageUrl(longBase, 1, 2), longBase + "/Message2.aspx?msg=Err01&sid=2");
}

}  // namespace

// What the page hands the plug-in: the tag's parameters, the show id's text, and the bind address from the
// environment.

#include "host/BindAddress.h"
#include "host/DecimalPrefix.h"
#include "host/PluginParameters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

using trv::PluginParameters;

// Every stored spelling of "key" must be found by every asked spelling, and "SID" by both "sid"
// and "Sid".
TEST(PluginParametersTest, NamesMatchWithoutAsciiCase)
{
    for (const char* name : {"KEY", "key", "Key", "kEy"}) {
        const char* names[] = {"type", name, "SID"};
        const char* values[] = {"application/x-trevolan-tn530-plugin", "the entry", "42"};
        PluginParameters p(3, names, values);
        for (const char* asked : {"key", "KEY", "Key"})
            EXPECT_EQ(p.get(asked), "the entry") << name << " asked as " << asked;
        EXPECT_EQ(p.get("sid"), "42");
        EXPECT_EQ(p.get("Sid"), "42");
    }
}

TEST(PluginParametersTest, AbsentNamesReadEmptyAndOnlyAsciiLettersFold)
{
    // "K\xC3\x89Y" is "KÉY": the É is no A to Z letter and must not become another name's bytes.
    const char* names[] = {"K\xC3\x89Y", "S_ID", nullptr, "width"};
    const char* values[] = {"accented", "underscored", "no name", nullptr};
    PluginParameters p(4, names, values);
    EXPECT_EQ(p.get("key"), "");
    EXPECT_FALSE(p.has("key"));
    EXPECT_EQ(p.get("k\xC3\x89y"), "accented");
    // Only the ASCII letters around the É fold. Changing the bytes of the É itself gives a
    // different name.
    EXPECT_EQ(p.get("K\xC3\xA9Y"), "") << "a non-ASCII letter's other case is another name";
    EXPECT_EQ(p.get("s_id"), "underscored");
    // Folding keeps punctuation, so "sid" does not match "S_ID".
    EXPECT_EQ(p.get("sid"), "");
    EXPECT_TRUE(p.has("WIDTH"));
    EXPECT_EQ(p.get("width"), "") << "a null value reads as empty";
    EXPECT_EQ(p.size(), 3u) << "the null name is skipped";
}

TEST(PluginParametersTest, FirstOfEqualNamesCountsAndBadArraysGiveNothing)
{
    const char* names[] = {"Key", "KEY"};
    const char* values[] = {"first", "second"};
    // For two names that differ only in case, the first wins.
    EXPECT_EQ(PluginParameters(2, names, values).get("key"), "first");
    // A null names array, a null values array or a negative count yields an empty set instead of
    // reading the arrays.
    EXPECT_EQ(PluginParameters(2, nullptr, values).size(), 0u);
    EXPECT_EQ(PluginParameters(2, names, nullptr).size(), 0u);
    EXPECT_EQ(PluginParameters(-3, names, values).size(), 0u);
}

TEST(DecimalPrefixTest, ReadsLeadingDigitsAsAtoiDoes)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    // The cases follow atoi on leading blanks, one sign, leading zeros and trailing junk, but
    // out-of-range input is clamped: "2147483648" gives INT32_MAX and "-2147483649" gives
    // INT32_MIN. "0x10" reads only the 0, and a blank after the sign in " - 5" stops reading,
    // giving 0.
    const Case cases[] = {
        {"5", 5},
        {"12345", 12345},
        {"  77", 77},
        {"+8", 8},
        {"-8", -8},
        {"42abc", 42},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {" - 5", 0},
        {"0x10", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999999999999999", 2147483647},
        {"-99999999999999999999999999999999999999", INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trv::decimalPrefix(c.text), c.expected) << '"' << c.text << '"';
}

TEST(BindAddressTest, DottedAddressesOnly)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> expected;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001u},
        {"192.168.0.1", 0xC0A80001u},
        {"127.0.0.2", 0x7F000002u},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"256.0.0.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"localhost", std::nullopt},
        {"", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"::1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trv::parseDottedIpv4(c.text), c.expected) << '"' << c.text << '"';
}

TEST(BindAddressTest, FromTheEnvironmentAnyWhenUnsetOrWrong)
{
    ::unsetenv(trv::kBindAddressVariable);
    // Unset and unparsable values both give 0. The variable is unset again at the end so later
    // tests see no address.
    EXPECT_EQ(trv::bindAddressFromEnvironment(), 0u);
    ::setenv(trv::kBindAddressVariable, "127.0.0.3", 1);
    EXPECT_EQ(trv::bindAddressFromEnvironment(), 0x7F000003u);
    ::setenv(trv::kBindAddressVariable, "not an address", 1);
    EXPECT_EQ(trv::bindAddressFromEnvironment(), 0u);
    ::unsetenv(trv::kBindAddressVariable);
}

}  // namespace

// The operator's command lines, from standard input or the control socket.
#include "ServerCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace trvserver {
namespace {

using trv::NetAddress;

// One accepted command line and what parsing it must give; the order fields are compared only when
// kind is Order.
struct GoodCase {
    const char* name;
    std::string line;
    ServerCommand::Kind kind;
    ServerOrder::Kind orderKind;
    // For an Error order this holds the expected error number; for a Flags order it holds the
    // expected word0.
    uint32_t first; // error number or word 0
    // Compared only for Flags orders; error cases always carry 0 here, since the test never checks
    // it for them.
    uint32_t second; // word 1
    std::optional<NetAddress> to;
};

// gtest finds this by argument-dependent lookup and uses it to print a parameter in failure
// output, so a failing case is shown by its name rather than as raw bytes.
void PrintTo(const GoodCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerCommandRead : public ::testing::TestWithParam<GoodCase> { };

TEST_P(ServerCommandRead, GivesTheOrder)
{
    const GoodCase& c = GetParam();
    ParsedCommand parsed = parseServerCommand(c.line);
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_TRUE(parsed.error.empty());
    const ServerCommand& command = *parsed.command;
    EXPECT_EQ(command.kind, c.kind);
    // End and Status carry no order, so nothing more is compared; the orderKind and zeros that
    // plainCase fills in are never read.
    if (c.kind != ServerCommand::Kind::Order)
        return;
    EXPECT_EQ(command.order.kind, c.orderKind);
    if (c.orderKind == ServerOrder::Kind::Error) {
        EXPECT_EQ(command.order.errorNumber, c.first);
    } else {
        EXPECT_EQ(command.order.word0, c.first);
        EXPECT_EQ(command.order.word1, c.second);
    }
    // std::optional equality also checks presence, so an order to everyone must have no address at
    // all.
    EXPECT_EQ(command.order.to, c.to);
}

GoodCase errorCase(const char* name, std::string line, uint32_t number, std::optional<NetAddress> to = {})
{
    return {name, std::move(line), ServerCommand::Kind::Order, ServerOrder::Kind::Error, number, 0, to};
}

GoodCase flagsCase(const char* name, std::string line, uint32_t w0, uint32_t w1, std::optional<NetAddress> to = {})
{
    return {name, std::move(line), ServerCommand::Kind::Order, ServerOrder::Kind::Flags, w0, w1, to};
}

// The order kind and both numbers here are only there to fill the struct; the early return in
// GivesTheOrder skips them.
GoodCase plainCase(const char* name, std::string line, ServerCommand::Kind kind)
{
    return {name, std::move(line), kind, ServerOrder::Kind::Error, 0, 0, std::nullopt};
}

// The lambda turns each case's name into the test name, so every name in the table must be unique
// and made only of letters, digits and underscores. Numbers may be decimal or hex with either 0x
// or 0X, up to 0xFFFFFFFF; surrounding spaces, tabs, a carriage return or a newline are all
// accepted.
INSTANTIATE_TEST_SUITE_P(Table, ServerCommandRead,
    ::testing::Values(errorCase("ErrorToEveryone", "error 2", 2),
        errorCase("ErrorToOne", "error 11 127.0.0.5:40123", 11, NetAddress{40123, 0x7F000005}),
        errorCase("ErrorInHex", "error 0x1F", 31), errorCase("ErrorLargest", "error 4294967295", 0xFFFFFFFF),
        flagsCase("FlagsDecimal", "flags 1 2", 1, 2),
        flagsCase("FlagsHexToOne", "flags 0x8000 0XFFFFFFFF 10.0.0.1:9", 0x8000, 0xFFFFFFFF, NetAddress{9, 0x0A000001}),
        flagsCase("FlagsZero", "flags 0 0", 0, 0), plainCase("End", "end", ServerCommand::Kind::End),
        plainCase("Status", "status", ServerCommand::Kind::Status),
        errorCase("SpacesTabsAndCarriageReturn", "  \terror\t 5  \r", 5),
        plainCase("StatusFromASocketWithNewline", "status\n", ServerCommand::Kind::Status)),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return info.param.name; });

TEST(ServerCommand, AnEmptyLineIsNoCommandAndNoError)
{
    // A blank line, even one made only of whitespace and line ends, gives neither a command nor an
    // error, so it can be skipped without a message.
    for (const std::string line : {"", "   ", "\t\r\n"}) {
        ParsedCommand parsed = parseServerCommand(line);
        EXPECT_FALSE(parsed.command);
        EXPECT_TRUE(parsed.error.empty()) << parsed.error;
    }
}

// One line that must be refused, and a piece of text its error has to contain.
struct BadCommand {
    const char* name;
    std::string line;
    std::string inMessage;
};

void PrintTo(const BadCommand& c, std::ostream* os)
{
    *os << c.name;
}

class ServerCommandRefused : public ::testing::TestWithParam<BadCommand> { };

TEST_P(ServerCommandRefused, WithAReason)
{
    const BadCommand& c = GetParam();
    ParsedCommand parsed = parseServerCommand(c.line);
    EXPECT_FALSE(parsed.command);
    // Only a substring is required, so the rest of the wording can change without breaking these
    // cases.
    EXPECT_NE(parsed.error.find(c.inMessage), std::string::npos) << "'" << parsed.error << "'";
}

// Command words are case-sensitive (END is unknown). Zero is refused as no error, 4294967296 is
// one past the largest 32-bit value, a bare 0x has no digits, and an address needs a port other
// than 0. The junk bytes are given an explicit length of 3.
INSTANTIATE_TEST_SUITE_P(Table, ServerCommandRefused,
    ::testing::Values(BadCommand{"Unknown", "reboot now", "unknown command 'reboot'"},
        BadCommand{"UpperCase", "END", "unknown command"}, BadCommand{"ErrorWithoutNumber", "error", "usage: error N"},
        BadCommand{"ErrorZero", "error 0", "no error"}, BadCommand{"ErrorNegative", "error -3", "'-3'"},
        BadCommand{"ErrorNotANumber", "error five", "'five'"},
        BadCommand{"ErrorTooBig", "error 4294967296", "'4294967296'"},
        BadCommand{"ErrorBareHexPrefix", "error 0x", "'0x'"},
        BadCommand{"ErrorBadAddress", "error 3 127.0.0.1", "IP:PORT"},
        BadCommand{"ErrorAddressPortZero", "error 3 127.0.0.1:0", "IP:PORT"},
        BadCommand{"ErrorTooManyWords", "error 3 127.0.0.1:5 again", "usage: error N"},
        BadCommand{"FlagsOneWord", "flags 1", "usage: flags W0 W1"},
        BadCommand{"FlagsAddressInPlaceOfAWord", "flags 1 127.0.0.1:5", "two 32-bit words"},
        BadCommand{"FlagsWordTooBig", "flags 1 0x100000000", "two 32-bit words"},
        BadCommand{"FlagsTooManyWords", "flags 1 2 127.0.0.1:5 x", "usage: flags"},
        BadCommand{"EndWithArgument", "end now", "takes no arguments"},
        BadCommand{"StatusWithArgument", "status all", "takes no arguments"},
        BadCommand{"BinaryJunk", std::string("\x01\x02\xff", 3), "unknown command"}),
    [](const ::testing::TestParamInfo<BadCommand>& info) { return info.param.name; });

} // namespace
} // namespace trvserver

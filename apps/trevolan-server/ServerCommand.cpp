/*
 * Turns one operator command line into a ServerCommand. The line is split on whitespace, and `end`
 * and `status` must stand alone. `error` takes one number and `flags` takes two, each in decimal
 * or 0x hex, and both may take a trailing IP:PORT that addresses one viewer.
 */
#include "ServerCommand.h"

#include "ServerOptions.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace trvserver {

namespace {

// The whole text must be digits of the chosen base: "0x1F" gives 31, while "0x" alone is read as
// decimal and fails. An out-of-range value or a sign is refused.
std::optional<uint32_t> parseWord(const std::string& text)
{
    uint32_t value = 0;
    int base = 10;
    size_t skip = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        skip = 2;
    }
    const char* begin = text.data() + skip;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value, base);
    if (begin == end || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace

ParsedCommand parseServerCommand(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    // A blank line is neither a command nor an error.
    if (words.empty())
        return {};
    auto fail = [&](const std::string& why) { return ParsedCommand{std::nullopt, why}; };
    const std::string& verb = words[0];
    ServerCommand c;
    if (verb == "end" || verb == "status") {
        if (words.size() != 1)
            return fail(verb + " takes no arguments");
        c.kind = verb == "end" ? ServerCommand::Kind::End : ServerCommand::Kind::Status;
        return {c, {}};
    }
    // How many numbers the verb needs; 0 marks an unknown verb.
    size_t numbers = verb == "error" ? 1 : verb == "flags" ? 2 : 0;
    if (numbers == 0)
        return fail("unknown command '" + verb + "' (error, flags, end, status)");
    // One extra word is allowed, the optional viewer address.
    if (words.size() != 1 + numbers && words.size() != 2 + numbers)
        return fail(verb == "error" ? "usage: error N [IP:PORT]" : "usage: flags W0 W1 [IP:PORT]");
    c.kind = ServerCommand::Kind::Order;
    c.order.kind = verb == "error" ? ServerOrder::Kind::Error : ServerOrder::Kind::Flags;
    std::optional<uint32_t> first = parseWord(words[1]);
    // error has no second word, so it reads as 0.
    std::optional<uint32_t> second = numbers == 2 ? parseWord(words[2]) : std::optional<uint32_t>(0);
    if (!first || !second)
        return fail(verb == "error" ? "error needs a number, not '" + words[1] + "'"
                                    : "flags needs two 32-bit words");
    // 0 is refused because the usage reserves it for no error.
    if (verb == "error" && *first == 0)
        return fail("error 0 is no error");
    // Both fields are filled from the first number; order.kind tells which one applies.
    c.order.errorNumber = *first;
    c.order.word0 = *first;
    c.order.word1 = *second;
    if (words.size() == 2 + numbers) {
        c.order.to = parseEndpoint(words.back());
        if (!c.order.to)
            return fail("a viewer is named by IP:PORT, not '" + words.back() + "'");
    }
    return {c, {}};
}

}  // namespace trvserver

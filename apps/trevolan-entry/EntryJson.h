#pragma once

#include "session/EntryRecord.h"
#include "session/EntryRecordBuilder.h"
#include "session/EntryTags.h"

#include <optional>
#include <string>
#include <string_view>

namespace trv {

// The JSON form of a stream entry record:
//   {"status": N, "entries": {"<tag>": value, ...}}
// with each known tag named as in the tag table (UserName, ShowId, ...) and any other by its number; each
// value typed by its tag: strings as JSON strings, integers as numbers, and tag 4, unknown tags, and values
// whose width does not fit their type (empty or unclean strings included) as {"hex": "..."}.
class EntryJson {
public:
    // One line, tags ascending.
    static std::string format(const EntryRecord& record);

    // Reads the JSON form ("status" is ignored; tags by name or number) into a builder; nullopt with `error`
    // set when the JSON is malformed, a value does not fit its tag, or a user name or password is longer than
    // the viewer keeps.
    static std::optional<EntryRecordBuilder> parse(std::string_view json, std::string& error);

    // A record with every required tag, for a show on this machine: a start for editing, in an indented
    // form of format()'s output that parse() reads.
    static std::string sample();

    // The name of a known tag, the number of any other.
    static std::string tagName(uint8_t tag);
    // "string", "u8", ... "8 bytes".
    static std::string_view typeName(EntryType type);
};

}  // namespace trv

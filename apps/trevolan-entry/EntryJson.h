#pragma once

#include "session/EntryRecord.h"
#include "session/EntryRecordBuilder.h"

#include <optional>
#include <string>
#include <string_view>

namespace trv {

// The JSON form of a stream entry record:
//   {"status": N, "entries": {"<tag>": value, ...}}
// with each value typed by its tag: strings as JSON strings, integers as numbers, and tag 4, unknown tags,
// and values whose width does not fit their type (empty or unclean strings included) as {"hex": "..."}.
class EntryJson {
public:
    // One line, tags ascending.
    static std::string format(const EntryRecord& record);

    // Reads the JSON form ("status" is ignored) into a builder; nullopt with `error` set when the JSON is
    // malformed or a value does not fit its tag.
    static std::optional<EntryRecordBuilder> parse(std::string_view json, std::string& error);
};

}  // namespace trv

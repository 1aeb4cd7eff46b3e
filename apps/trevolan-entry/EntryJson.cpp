/*
 * Converts stream entry records between their tag values and a JSON form, in both directions.
 * format walks a record's tags in the order tags() gives and renders each value with formatValue,
 * which picks a JSON string, a decimal number or a hex object from the tag's type and the value's
 * width. parse goes the other way: tagOf resolves each key, and valueBytes with integerBytes turns
 * each JSON value into bytes checked against the tag's type. The builder collects those bytes, and
 * then the user name and password are measured against the viewer's limits. sample builds a record
 * in code and passes it through format, so its output is in the form parse reads.
 */
#include "EntryJson.h"

#include "session/AnsiText.h"
#include "session/EntryTags.h"
#include "session/ShowState.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <limits>

namespace trv {

namespace {

using Json = nlohmann::json;

// Two lowercase digits per byte, high nibble first, e.g. {0x7f, 0x00} gives "7f00"; an empty span
// gives an empty string.
std::string hexOf(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::optional<std::vector<uint8_t>> bytesOfHex(std::string_view hex)
{
    // An odd length is refused at once because each byte needs exactly two digits; an empty text
    // gives an empty vector, not nullopt.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        uint8_t b = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);
        // from_chars in base 16 takes either case; checking `end` rejects a pair such as "a-",
        // where only one digit parses.
        if (ec != std::errc() || end != hex.data() + i + 2)
            return std::nullopt;
        out.push_back(b);
    }
    return out;
}

// Walks from the last byte down, so the first byte ends least significant: {0x01, 0x02} gives
// 0x0201. With more than eight bytes the highest-indexed ones are shifted out.
uint64_t littleEndian(std::span<const uint8_t> bytes)
{
    uint64_t v = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        v = (v << 8) | bytes[i];
    return v;
}

// The JSON text of one value, typed by its tag where the bytes fit the type.
std::string formatValue(uint8_t tag, std::span<const uint8_t> bytes)
{
    std::optional<EntryType> type = entryTagType(tag);
    // A string is shown as text only when it is non-empty and isCleanUtf16le accepts it; otherwise
    // it falls to the hex form, which parse takes back byte for byte.
    if (type == EntryType::String) {
        if (!bytes.empty() && isCleanUtf16le(bytes))
            return Json(ansiFromUtf16le(bytes)).dump();
    } else if (type && type != EntryType::Bytes8 && bytes.size() == entryTypeWidth(*type)) {
        uint64_t v = littleEndian(bytes);
        // I32 reads the low 32 bits as signed, e.g. bytes ff ff ff ff print as -1 rather than
        // 4294967295.
        if (type == EntryType::I32)
            return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v)));
        return std::to_string(v);
    }
    return "{\"hex\": \"" + hexOf(bytes) + "\"}";
}

// A tag's type as messages name it.
std::string typeName(std::optional<EntryType> type)
{
    // Wording for error messages only: an absent type and String get phrases, and the others get
    // the short names of EntryJson::typeName, such as "u16".
    if (!type)
        return "an unknown tag";
    if (type == EntryType::String)
        return "a string";
    return std::string(EntryJson::typeName(*type));
}

// The bytes of an integer value for a numeric tag, or why it does not fit.
std::optional<std::vector<uint8_t>> integerBytes(const Json& value, EntryType type, std::string& why)
{
    size_t width = entryTypeWidth(type);
    uint64_t bits = 0;
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        // Largest accepted value: INT32_MAX for I32, all 64 bits for an 8-byte type, otherwise
        // 2^(8*width)-1, e.g. 65535 for width 2. Width 8 has its own case because shifting a
        // uint64_t by 64 is undefined.
        uint64_t max = type == EntryType::I32 ? std::numeric_limits<int32_t>::max()
                       : width == 8          ? std::numeric_limits<uint64_t>::max()
                                             : (uint64_t{1} << (8 * width)) - 1;
        if (u > max) {
            why = "is out of range for " + typeName(type);
            return std::nullopt;
        }
        bits = u;
    } else {
        // nlohmann stores parsed non-negative integers as unsigned, so this branch gets the
        // negative ones, and only I32 takes them, down to INT32_MIN.
        int64_t s = value.get<int64_t>();
        if (type != EntryType::I32 || s < std::numeric_limits<int32_t>::min()) {
            why = "is out of range for " + typeName(type);
            return std::nullopt;
        }
        // Two's complement in 32 bits, e.g. -1 becomes 0xFFFFFFFF and is written as ff ff ff ff.
        bits = static_cast<uint32_t>(static_cast<int32_t>(s));
    }
    std::vector<uint8_t> out(width);
    // Least significant byte first, the order littleEndian reads back.
    for (size_t i = 0; i < width; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
    return out;
}

// Takes three shapes: an object holding only a "hex" string, which any tag accepts at any length;
// a JSON string, for String tags only, stored as UTF-16LE; an integer for numeric tags. Floats,
// booleans, null and arrays get the last message.
std::optional<std::vector<uint8_t>> valueBytes(uint8_t tag, const Json& value, std::string& why)
{
    std::optional<EntryType> type = entryTagType(tag);
    if (value.is_object()) {
        if (value.size() != 1 || !value.contains("hex") || !value["hex"].is_string()) {
            why = "must be {\"hex\": \"...\"} when it is an object";
            return std::nullopt;
        }
        auto bytes = bytesOfHex(value["hex"].get<std::string>());
        if (!bytes)
            why = "has a hex text that is not pairs of hex digits";
        return bytes;
    }
    if (value.is_string()) {
        if (type != EntryType::String) {
            why = "is " + typeName(type) + ", not a string";
            return std::nullopt;
        }
        return utf16leFromAnsi(value.get<std::string>());
    }
    if (value.is_number_integer()) {
        // Unknown, String and Bytes8 tags have no numeric encoding here, so an integer for them is
        // refused.
        if (!type || type == EntryType::String || type == EntryType::Bytes8) {
            why = "is " + typeName(type) + ": give {\"hex\": \"...\"}" +
                  (type == EntryType::String ? " or a string" : "");
            return std::nullopt;
        }
        return integerBytes(value, *type, why);
    }
    why = "must be a string, an integer or {\"hex\": \"...\"}";
    return std::nullopt;
}

// A known tag by its name, any tag by its number.
std::optional<uint8_t> tagOf(const std::string& key)
{
    // Names are tried first; otherwise the key must be only decimal digits, at most 255, e.g. "18"
    // gives 18 while "18x", "-1" or "256" give nullopt.
    if (std::optional<uint8_t> named = entryTagNamed(key))
        return named;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v, 10);
    if (key.empty() || ec != std::errc() || end != key.data() + key.size() || v > 255)
        return std::nullopt;
    return static_cast<uint8_t>(v);
}

// The longest texts the viewer keeps, as it measures them (UTF-8 bytes); it empties both name and password
// when either is longer.
struct TextLimit {
    uint8_t tag;
    size_t maxBytes;
};
constexpr TextLimit kTextLimits[] = {
    {entry_tag::UserName, ShowState::kMaxUserNameChars},
    {entry_tag::UserPassword, ShowState::kMaxUserPasswordChars},
};

}  // namespace

std::string_view EntryJson::typeName(EntryType type)
{
    switch (type) {
    case EntryType::String: return "string";
    case EntryType::U8: return "u8";
    case EntryType::U16: return "u16";
    case EntryType::I32: return "i32";
    case EntryType::U32: return "u32";
    case EntryType::U64: return "u64";
    case EntryType::Bytes8: return "8 bytes";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string EntryJson::tagName(uint8_t tag)
{
    const EntryTagTraits* traits = entryTagTraits(tag);
    // Unknown tags come out as their decimal number, which tagOf reads back as a number.
    return traits ? std::string(traits->name) : std::to_string(tag);
}

std::string EntryJson::format(const EntryRecord& record)
{
    // Built by hand rather than through Json because a Json object would sort the keys by name
    // instead of keeping the record's order; the status is written even when decoding failed.
    std::string out = "{\"status\": " + std::to_string(record.status()) + ", \"entries\": {";
    bool first = true;
    for (uint8_t tag : record.tags()) {
        if (!first)
            out += ", ";
        first = false;
        out += "\"" + tagName(tag) + "\": " + formatValue(tag, *record.value(tag));
    }
    return out + "}}";
}

std::string EntryJson::sample()
{
    using namespace entry_tag;
    EntryRecordBuilder b;
    b.setString(UserName, "Guest");
    const uint8_t eightZeros[8] = {};
    b.setBytes(Unused4, eightZeros);
    b.setU64(ShowFlags, 0).setU8(RateUnit, 32);
    b.setU16(LocalPort, 0).setU16(ServerPort, 40200).setU32(ServerAddress, 0x7F000001);  // 127.0.0.1
    b.setI32(ShowId, 4711).setI32(HistoryWindowMs, 10000);
    b.setU8(ReaderStartFactor, 20).setU8(ReaderStartScale, 0).setU8(Stored15, 0);
    b.setI32(LoginNumber, 0).setI32(ChatUserNumber, -1).setI32(Unused18, 0);
    // Through format(), so the sample is exactly what decode would print for the record, only indented.
    std::string line = format(EntryRecord::fromPlainText(b.plainText()));
    // ordered_json keeps format's key order while indenting by two spaces; a plain Json would sort
    // the keys alphabetically.
    return nlohmann::ordered_json::parse(line).dump(2);
}

std::optional<EntryRecordBuilder> EntryJson::parse(std::string_view json, std::string& error)
{
    // The false third argument makes parse return a discarded value instead of throwing on bad
    // input.
    Json doc = Json::parse(json, nullptr, false);
    if (doc.is_discarded()) {
        error = "the input is not JSON";
        return std::nullopt;
    }
    if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_object()) {
        error = "the input must be an object with an object \"entries\"";
        return std::nullopt;
    }
    EntryRecordBuilder builder;
    // A plain Json object iterates its keys in sorted string order, and the loop stops at the
    // first bad entry, so the error names the first offending key in that order.
    for (const auto& [key, value] : doc["entries"].items()) {
        std::optional<uint8_t> tag = tagOf(key);
        if (!tag) {
            error = "entry \"" + key + "\": a tag is a name that decode prints (such as ShowId) or a number "
                    "from 0 to 255";
            return std::nullopt;
        }
        std::string why;
        std::optional<std::vector<uint8_t>> bytes = valueBytes(*tag, value, why);
        if (!bytes) {
            error = "tag " + key + " " + why;
            return std::nullopt;
        }
        // A JSON object cannot repeat a key, so this catches one tag given both by name and by
        // number, e.g. "ShowId" and its number.
        if (builder.values().count(*tag)) {
            error = "tag " + tagName(*tag) + " (" + std::to_string(*tag) + ") is given twice";
            return std::nullopt;
        }
        // A false from setBytes is reported as a value over 65535 bytes.
        if (!builder.setBytes(*tag, *bytes)) {
            error = "tag " + key + " is longer than 65535 bytes";
            return std::nullopt;
        }
    }
    // Runs after every entry is read, so it also checks names and passwords given as hex; tags
    // absent from the input are skipped.
    for (const TextLimit& limit : kTextLimits) {
        auto found = builder.values().find(limit.tag);
        if (found == builder.values().end())
            continue;
        // Measured as the UTF-8 the stored UTF-16LE converts back to, e.g. with a limit of 63 a
        // name of 64 ASCII characters is 64 bytes and is refused.
        size_t bytes = ansiFromUtf16le(found->second).size();
        if (bytes > limit.maxBytes) {
            error = "tag " + tagName(limit.tag) + " is " + std::to_string(bytes) + " bytes of UTF-8, longer than the " +
                    std::to_string(limit.maxBytes) + " the viewer keeps (it would drop both name and password)";
            return std::nullopt;
        }
    }
    return builder;
}

}  // namespace trv

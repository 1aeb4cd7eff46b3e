#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace trv {

// The tags of the stream entry record and the type each value has.
namespace entry_tag {
constexpr uint8_t UserName = 2;            // string, required
constexpr uint8_t UserPassword = 3;        // string, optional
constexpr uint8_t Unused4 = 4;             // 8 bytes, required, no effect
constexpr uint8_t ShowFlags = 5;           // u64, required
constexpr uint8_t RateUnit = 6;            // u8, required
constexpr uint8_t LocalPort = 8;           // u16, required; 0 keeps the default port
constexpr uint8_t ServerPort = 9;          // u16, required
constexpr uint8_t ServerAddress = 10;      // u32, required; most significant byte = first octet
constexpr uint8_t ShowId = 11;             // i32, required; 0 = no show
constexpr uint8_t HistoryWindowMs = 12;    // i32, required
constexpr uint8_t ReaderStartFactor = 13;  // u8, required
constexpr uint8_t ReaderStartScale = 14;   // u8, required
constexpr uint8_t Stored15 = 15;           // u8, required, stored only
constexpr uint8_t LoginNumber = 16;        // i32, required
constexpr uint8_t ChatUserNumber = 17;     // i32, required; -1 = none
constexpr uint8_t Unused18 = 18;           // i32, required, no effect
constexpr uint8_t RelaySharePercent = 19;  // u8, optional
constexpr uint8_t LoadingPictureUrl = 22;  // string, optional
constexpr uint8_t StoredText24 = 24;       // string, optional, stored only
constexpr uint8_t StoredText25 = 25;       // string, optional, stored only
constexpr uint8_t StoredText26 = 26;       // string, optional, stored only
constexpr uint8_t BaseUrl = 27;            // string, optional
}  // namespace entry_tag

enum class EntryType { String, U8, U16, I32, U32, U64, Bytes8 };

// The type of a known tag; nullopt for the tags a record may carry but the viewer ignores.
constexpr std::optional<EntryType> entryTagType(uint8_t tag)
{
    switch (tag) {
    case 2: case 3: case 22: case 24: case 25: case 26: case 27:
        return EntryType::String;
    case 4:
        return EntryType::Bytes8;
    case 5:
        return EntryType::U64;
    case 6: case 13: case 14: case 15: case 19:
        return EntryType::U8;
    case 8: case 9:
        return EntryType::U16;
    case 10:
        return EntryType::U32;
    case 11: case 12: case 16: case 17: case 18:
        return EntryType::I32;
    default:
        return std::nullopt;
    }
}

// The width a value of a numeric type must have; 0 for strings, whose length varies.
constexpr size_t entryTypeWidth(EntryType type)
{
    switch (type) {
    case EntryType::U8: return 1;
    case EntryType::U16: return 2;
    case EntryType::I32: case EntryType::U32: return 4;
    case EntryType::U64: case EntryType::Bytes8: return 8;
    case EntryType::String: return 0;
    }
    return 0;
}

}  // namespace trv

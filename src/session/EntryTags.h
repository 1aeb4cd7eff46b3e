#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace trv {

// The tags of the stream entry record.
namespace entry_tag {
constexpr uint8_t UserName = 2;
constexpr uint8_t UserPassword = 3;
constexpr uint8_t Unused4 = 4;             // no effect
constexpr uint8_t ShowFlags = 5;
constexpr uint8_t RateUnit = 6;
constexpr uint8_t LocalPort = 8;           // 0 keeps the default port
constexpr uint8_t ServerPort = 9;
constexpr uint8_t ServerAddress = 10;      // most significant byte = first octet
constexpr uint8_t ShowId = 11;             // 0 = no show
constexpr uint8_t HistoryWindowMs = 12;
constexpr uint8_t ReaderStartFactor = 13;
constexpr uint8_t ReaderStartScale = 14;
constexpr uint8_t Stored15 = 15;           // stored only
constexpr uint8_t LoginNumber = 16;
constexpr uint8_t ChatUserNumber = 17;     // -1 = none
constexpr uint8_t Unused18 = 18;           // no effect
constexpr uint8_t RelaySharePercent = 19;
constexpr uint8_t LoadingPictureUrl = 22;
constexpr uint8_t StoredText24 = 24;       // stored only
constexpr uint8_t StoredText25 = 25;       // stored only
constexpr uint8_t StoredText26 = 26;       // stored only
constexpr uint8_t BaseUrl = 27;
}  // namespace entry_tag

enum class EntryType { String, U8, U16, I32, U32, U64, Bytes8 };

// Whether the viewer refuses a record without the tag.
enum class EntryPresence { Required, Optional };

// What every reader and writer of records knows about a tag: its name (the constant's), type and presence.
struct EntryTagTraits {
    uint8_t tag;
    std::string_view name;
    EntryType type;
    EntryPresence presence;
};

inline constexpr EntryTagTraits kEntryTags[] = {
    {entry_tag::UserName, "UserName", EntryType::String, EntryPresence::Required},
    {entry_tag::UserPassword, "UserPassword", EntryType::String, EntryPresence::Optional},
    {entry_tag::Unused4, "Unused4", EntryType::Bytes8, EntryPresence::Required},
    {entry_tag::ShowFlags, "ShowFlags", EntryType::U64, EntryPresence::Required},
    {entry_tag::RateUnit, "RateUnit", EntryType::U8, EntryPresence::Required},
    {entry_tag::LocalPort, "LocalPort", EntryType::U16, EntryPresence::Required},
    {entry_tag::ServerPort, "ServerPort", EntryType::U16, EntryPresence::Required},
    {entry_tag::ServerAddress, "ServerAddress", EntryType::U32, EntryPresence::Required},
    {entry_tag::ShowId, "ShowId", EntryType::I32, EntryPresence::Required},
    {entry_tag::HistoryWindowMs, "HistoryWindowMs", EntryType::I32, EntryPresence::Required},
    {entry_tag::ReaderStartFactor, "ReaderStartFactor", EntryType::U8, EntryPresence::Required},
    {entry_tag::ReaderStartScale, "ReaderStartScale", EntryType::U8, EntryPresence::Required},
    {entry_tag::Stored15, "Stored15", EntryType::U8, EntryPresence::Required},
    {entry_tag::LoginNumber, "LoginNumber", EntryType::I32, EntryPresence::Required},
    {entry_tag::ChatUserNumber, "ChatUserNumber", EntryType::I32, EntryPresence::Required},
    {entry_tag::Unused18, "Unused18", EntryType::I32, EntryPresence::Required},
    {entry_tag::RelaySharePercent, "RelaySharePercent", EntryType::U8, EntryPresence::Optional},
    {entry_tag::LoadingPictureUrl, "LoadingPictureUrl", EntryType::String, EntryPresence::Optional},
    {entry_tag::StoredText24, "StoredText24", EntryType::String, EntryPresence::Optional},
    {entry_tag::StoredText25, "StoredText25", EntryType::String, EntryPresence::Optional},
    {entry_tag::StoredText26, "StoredText26", EntryType::String, EntryPresence::Optional},
    {entry_tag::BaseUrl, "BaseUrl", EntryType::String, EntryPresence::Optional},
};

// The traits of a known tag; nullptr for the tags a record may carry but the viewer ignores.
constexpr const EntryTagTraits* entryTagTraits(uint8_t tag)
{
    for (const EntryTagTraits& t : kEntryTags)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

// The tag of a name in the table; nullopt for any other text.
constexpr std::optional<uint8_t> entryTagNamed(std::string_view name)
{
    for (const EntryTagTraits& t : kEntryTags)
        if (t.name == name)
            return t.tag;
    return std::nullopt;
}

// The type of a known tag; nullopt for the tags a record may carry but the viewer ignores.
constexpr std::optional<EntryType> entryTagType(uint8_t tag)
{
    const EntryTagTraits* t = entryTagTraits(tag);
    return t ? std::optional<EntryType>(t->type) : std::nullopt;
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

#pragma once

#include "media/MultiPartHeader.h"
#include "platform/Section.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace trv {

// One object that travels as numbered parts, each in its own stream media message: a video frame, a picture,
// a file, the background file. Parts may come in any order and more than once; the bytes gather in an unnamed
// section (a temporary file above 10 MB), so that large objects stay off the heap. A part of another object
// starts over. Used on the thread of the element that owns it.
class MultiPartObject {
public:
    static constexpr uint64_t kNeedsBit12Above = 0x19800;   // 104448 bytes
    static constexpr uint64_t kNeedsBit13Above = 0x3F000;   // 258048 bytes
    static constexpr uint64_t kFileBackedAbove = 0xA00000;  // 10 MB
    static constexpr uint64_t kShowFlagLargeObjects = uint64_t{1} << 12;
    static constexpr uint64_t kShowFlagHugeObjects = uint64_t{1} << 13;
    static constexpr size_t kInformationBytes = 12;
    static constexpr uint8_t kProgressUnknown = 255;

    enum class Refusal {
        None,
        Malformed,       // too short, P above N, a descriptor without its information or terminator
        DataTooLong,     // a data part of more than 2048 bytes
        ShortInnerPart,  // a data part before the last one with fewer than 2048 bytes
        TooLarge,        // the show's flags do not allow an object of this size
        NoSpace,         // the section or its temporary file could not be made, or a view failed
    };

    MultiPartObject() = default;
    MultiPartObject(const MultiPartObject&) = delete;
    MultiPartObject& operator=(const MultiPartObject&) = delete;

    // Adds the bytes of a stream media message after its kind byte. True when the object is complete after
    // this part. `showFlags` decides how large an object may be. A refused part leaves the current object as
    // it was, except that an object the show does not allow, or one without space, loses what was gathered.
    bool addPart(std::span<const uint8_t> part, uint64_t showFlags);
    Refusal lastRefusal() const { return m_lastRefusal; }

    // Every data part is in and, for a named object, the name too.
    bool isComplete() const;
    // `head` is a part of the object held, and that object is complete.
    bool completes(const MultiPartHeader& head) const { return isComplete() && m_header.sameObject(head); }
    // Drops everything: the section, its temporary file, the map, the name.
    void reset();

    // Bits 1-15 of the object id (the id shifted right by one).
    uint16_t objectId() const { return static_cast<uint16_t>(m_header.objectId >> 1); }
    bool named() const { return m_header.named(); }
    const std::string& name() const { return m_name; }
    const std::array<uint8_t, kInformationBytes>& information() const { return m_information; }
    // Bytes received; for a complete object its exact length.
    uint64_t size() const { return m_receivedBytes; }
    uint64_t capacity() const { return m_capacity; }
    // 100 when complete, kProgressUnknown for an incomplete object without data parts, else the share of
    // data parts stored in percent.
    uint8_t progress() const;
    // The path of the temporary file behind a large object; empty otherwise.
    std::string temporaryPath() const { return m_section ? m_section->filePath() : std::string(); }

    // The bytes at [offset, offset + length), valid until the next view or reset; nullptr outside the
    // capacity or without a section (a length of 0 gives an address that must not be read).
    const uint8_t* view(uint64_t offset, size_t length);
    // A copy of the received bytes of a complete object; empty when it is not complete or cannot be viewed.
    std::vector<uint8_t> copyBytes();

private:
    bool refuse(Refusal why);
    bool startObject(const MultiPartHeader& header, uint64_t showFlags);
    bool storeData(const MultiPartHeader& header, std::span<const uint8_t> data);

    MultiPartHeader m_header;
    bool m_gathering = false;
    uint64_t m_capacity = 0;
    std::unique_ptr<plat::Section> m_section;
    std::vector<bool> m_received;  // one per data part
    uint64_t m_receivedBytes = 0;
    uint32_t m_partsStored = 0;
    std::array<uint8_t, kInformationBytes> m_information{};
    std::string m_name;
    Refusal m_lastRefusal = Refusal::None;
};

}  // namespace trv

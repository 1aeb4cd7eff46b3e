/*
 * Gathers one object's parts into a platform section. addPart checks each part's head and shape
 * before anything changes; a part of no object under way calls startObject, which resets first. A
 * data part is stored at P × 2048, and a descriptor keeps the information and name. A flag per
 * data part lets repeats be ignored, and isComplete compares the stored count with N.
 */
#include "media/MultiPartObject.h"

#include <algorithm>
#include <cstring>

namespace trv {

namespace {

// A descriptor's data: 12 bytes of information, then a name that must end in NUL within the part.
bool descriptorShapeOk(std::span<const uint8_t> data)
{
    // Exactly 12 bytes is refused: at least one byte must follow the information for the
    // terminator to be found in.
    if (data.size() <= MultiPartObject::kInformationBytes)
        return false;
    auto name = data.subspan(MultiPartObject::kInformationBytes);
    return std::find(name.begin(), name.end(), uint8_t{0}) != name.end();
}

}  // namespace

bool MultiPartObject::refuse(Refusal why)
{
    m_lastRefusal = why;
    return false;
}

bool MultiPartObject::addPart(std::span<const uint8_t> part, uint64_t showFlags)
{
    // Cleared on every call, so lastRefusal reports only this part.
    m_lastRefusal = Refusal::None;
    std::optional<MultiPartHeader> header = MultiPartHeader::parse(part);
    if (!header)
        return refuse(Refusal::Malformed);
    std::span<const uint8_t> data = part.subspan(MultiPartHeader::kSize);
    // Checked before anything changes, so that a bad part cannot cost the object gathered so far, and no part
    // can reach into the slot of another.
    if (header->descriptor()) {
        if (!descriptorShapeOk(data))
            return refuse(Refusal::Malformed);
    } else if (data.size() > MultiPartHeader::kPartBytes) {
        return refuse(Refusal::DataTooLong);
    } else if (header->number + 1 < header->count && data.size() != MultiPartHeader::kPartBytes) {
        return refuse(Refusal::ShortInnerPart);
    }

    // Matching id bits 1-15 and count continue the object; anything else, or no object under way,
    // starts over and may be refused.
    if (!(m_gathering && m_header.sameObject(*header)) && !startObject(*header, showFlags))
        return false;

    if (header->descriptor()) {
        std::memcpy(m_information.data(), data.data(), kInformationBytes);
        auto name = data.subspan(kInformationBytes);
        m_name.assign(name.begin(), std::find(name.begin(), name.end(), uint8_t{0}));
    } else if (!storeData(*header, data)) {
        return false;
    }
    return isComplete();
}

bool MultiPartObject::startObject(const MultiPartHeader& header, uint64_t showFlags)
{
    reset();
    // With no flags, N = 51 gives 104448 bytes and is allowed. N = 52 needs bit 12, and from N =
    // 127 on bit 13 is needed as well; bit 13 without bit 12 allows nothing above the first limit.
    const uint64_t capacity = uint64_t{header.count} * MultiPartHeader::kPartBytes;
    const bool allowed = capacity <= kNeedsBit12Above ||
                         ((showFlags & kShowFlagLargeObjects) &&
                          (capacity <= kNeedsBit13Above || (showFlags & kShowFlagHugeObjects)));
    if (!allowed)
        return refuse(Refusal::TooLarge);
    if (capacity > 0) {
        auto backing = capacity > kFileBackedAbove ? plat::Section::Backing::TemporaryFile
                                                   : plat::Section::Backing::Memory;
        m_section = plat::Section::create(capacity, backing);
        if (!m_section)
            return refuse(Refusal::NoSpace);
    }
    m_header = header;
    m_capacity = capacity;
    m_received.assign(header.count, false);
    m_gathering = true;
    return true;
}

bool MultiPartObject::storeData(const MultiPartHeader& header, std::span<const uint8_t> data)
{
    if (m_received[header.number])
        return true;  // a repeat: nothing new
    // When the view fails, the part is left unmarked, so a repeat of it can be stored later.
    uint8_t* at = m_section ? m_section->view(uint64_t{header.number} * MultiPartHeader::kPartBytes, data.size())
                            : nullptr;
    if (!at)
        return refuse(Refusal::NoSpace);
    std::memcpy(at, data.data(), data.size());
    m_received[header.number] = true;
    m_receivedBytes += data.size();
    ++m_partsStored;
    return true;
}

bool MultiPartObject::isComplete() const
{
    // A named object whose descriptor carried an empty name does not count as complete.
    return m_gathering && m_partsStored == m_header.count && (!m_header.named() || !m_name.empty());
}

void MultiPartObject::reset()
{
    m_section.reset();  // removes a temporary file with it
    m_received.clear();
    m_received.shrink_to_fit();
    m_gathering = false;
    m_header = {};
    m_capacity = 0;
    m_receivedBytes = 0;
    m_partsStored = 0;
    m_information = {};
    m_name.clear();
}

uint8_t MultiPartObject::progress() const
{
    if (isComplete())
        return 100;
    if (m_capacity == 0)
        return kProgressUnknown;
    // E.g. 3 of 8 data parts stored gives 37, rounded down.
    return static_cast<uint8_t>(uint64_t{m_partsStored} * 100 / m_header.count);
}

const uint8_t* MultiPartObject::view(uint64_t offset, size_t length)
{
    // Written as length > capacity - offset, so that offset + length cannot wrap around.
    if (!m_section || offset > m_capacity || length > m_capacity - offset)
        return nullptr;
    return m_section->view(offset, length);
}

std::vector<uint8_t> MultiPartObject::copyBytes()
{
    if (!isComplete())
        return {};
    // Inner parts are full, so the received bytes run unbroken from offset 0.
    const uint8_t* bytes = view(0, static_cast<size_t>(m_receivedBytes));
    if (!bytes)
        return {};
    return std::vector<uint8_t>(bytes, bytes + m_receivedBytes);
}

}  // namespace trv

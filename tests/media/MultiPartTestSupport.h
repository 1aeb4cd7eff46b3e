#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trvtest {

// One part as the producer sends it: the 7-byte head, then `data`.
inline std::vector<uint8_t> multiPart(uint16_t id, uint32_t count, uint32_t number, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> part = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                                 static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                 static_cast<uint8_t>((count >> 16 & 0x0F) | (number >> 16 & 0x0F) << 4),
                                 static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
    part.insert(part.end(), data.begin(), data.end());
    return part;
}

// The data of part `number`: 2048 bytes (or `length`) that say which part they are.
inline std::vector<uint8_t> partData(uint32_t number, size_t length = 2048)
{
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<uint8_t>(number * 7 + i);
    return data;
}

// A descriptor's data: 12 bytes of information, the name and its NUL.
inline std::vector<uint8_t> descriptorData(const std::string& name, uint8_t informationByte = 0x11)
{
    std::vector<uint8_t> data(12, informationByte);
    data.insert(data.end(), name.begin(), name.end());
    data.push_back(0);
    return data;
}

}  // namespace trvtest

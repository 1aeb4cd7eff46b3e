// Any bytes as a run of parts for one multi-part object: byte 0 picks the show's size flags (bit 12 only, so
// that no run reserves gigabytes), then each part is a length byte pair and that many bytes. Whatever arrives,
// the object's figures stay consistent and a complete object's bytes can be read whole.
#include "FuzzCheck.h"
#include "media/MultiPartObject.h"

#include <cstdlib>
#include <span>

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint64_t flags = (data[0] & 1) ? trv::MultiPartObject::kShowFlagLargeObjects : 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    trv::MultiPartObject object;
    while (rest.size() >= 2) {
        size_t length = rest[0] | size_t{rest[1]} << 8;
        rest = rest.subspan(2);
        length = std::min(length, rest.size());
        bool complete = object.addPart(rest.first(length), flags);
        rest = rest.subspan(length);
        check(!complete || object.isComplete());  // a refused part answers false, whatever was gathered
        check(object.size() <= object.capacity());
        check(object.capacity() <= trv::MultiPartObject::kNeedsBit13Above);
        uint8_t progress = object.progress();
        check(progress <= 100 || progress == trv::MultiPartObject::kProgressUnknown);
        if (complete) {
            std::vector<uint8_t> bytes = object.copyBytes();
            check(bytes.size() == object.size());
        }
    }
    return 0;
}

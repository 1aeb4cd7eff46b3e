#pragma once

#include "layout/LayoutGeometry.h"
#include "layout/PresetRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace trv {

class PresetReader;

// The show's preset: the last record applied, and the reader that creates, places, shows, hides and removes
// the elements a record names. Owned by the viewer controller; window thread only.
class ShowPreset {
public:
    // Applies a record (see the .cpp). True when it was applied, or equals the stored one; false when it
    // could not be stored, or when an element's payload was refused or ran past the end, or a named element
    // could not be created: the record then stops there, the elements read before stay, stale ones go and the
    // stored copy keeps the record.
    bool applyPreset(std::span<const uint8_t> record);

    // A copy of the stored record for a new child of the relay tree; no bytes when nothing is stored or the
    // copy cannot be made, and the stored length either way.
    struct StoredCopy {
        std::optional<std::vector<uint8_t>> bytes;
        size_t length = 0;
    };
    StoredCopy getStoredPreset() const;
    std::span<const uint8_t> stored() const { return m_stored; }
    // Frees the stored record (end of the show).
    void clear();

    // Runs after every record that was applied, before the layout is repainted: the chat toolbar buttons
    // refresh their pressed states there.
    void setAppliedHook(std::function<void()> hook) { m_appliedHook = std::move(hook); }

private:
    enum class Step { Continue, Stop };
    void applyBackground(const BackgroundPart& part, const LayoutArea& area);
    Step applyElementRecord(PresetReader& reader, const PayloadContext& context, const LayoutArea& area);
    void finish();

    std::vector<uint8_t> m_stored;
    std::function<void()> m_appliedHook;
};

}  // namespace trv

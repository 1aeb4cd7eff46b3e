/*
 * Maps kind numbers to their name words, giving kinds 4 and 5 both "text" and kinds 11 and 12 both
 * "button", and offsets second-bank indices.
 */
#include "layout/ElementKind.h"

#include <array>

namespace trv {

std::string_view kindName(int kind)
{
    static constexpr std::array<std::string_view, 16> kNames = {
        "audio", "video", "mc",   "pic",  "text",   "text", "desktop", "player",
        "file",  "path",  "chat", "button", "button", "link", "unknown", "end"};
    if (kind < 0 || kind >= static_cast<int>(kNames.size()))
        return {};
    return kNames[static_cast<size_t>(kind)];
}

int elementNumber(int kind, int index)
{
    bool secondBank = kind == static_cast<int>(ElementKind::TextBank2) ||
                      kind == static_cast<int>(ElementKind::ButtonBank2);
    // Example: TextBank2 index 3 gives 11, so its default name is "text11".
    return secondBank ? index + 8 : index;
}

}  // namespace trv

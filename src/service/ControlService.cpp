/*
 * Interprets StreamEntry answers: spotting the service's error refusal and folding a fetch result
 * into the entry text.
 */
#include "service/ControlService.h"

namespace trv {

bool isErrorAnswer(std::string_view answer)
{
    constexpr std::string_view kError = "error";
    if (answer.size() < kError.size())
        return false;
    for (size_t i = 0; i < kError.size(); ++i) {
        char c = answer[i];
        // Only ASCII capitals are folded, so "ERROR:" and "Errors" both match, while "err" is too
        // short.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kError[i])
            return false;
    }
    return true;
}

void applyFetchedEntry(const std::optional<std::string>& answer, std::string& entryText)
{
    if (!answer)
        return;
    if (isErrorAnswer(*answer))
        entryText.clear();
    else
        entryText = *answer;
}

} // namespace trv

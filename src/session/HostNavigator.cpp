/*
 * Maps a target index to its NPAPI frame name; Self and unknown indexes give "".
 */
#include "session/HostNavigator.h"

namespace trv {

const char* npapiTargetName(int target)
{
    switch (target) {
    case HostNavigator::Top:
        return "_TOP";
    case HostNavigator::NewWindow:
        return "_BLANK";
    default:
        return "";
    }
}

}  // namespace trv

#pragma once

#include <string>

namespace trv {

class ViewerController;

// What a host reports of the show, as a JSON object: the error code and its text (empty while there is no
// error), the show id, the relay tree's figures of `controller` (zeros without one), and its sound: whether a
// player exists, when sound was first heard (ms since the show started; null before), latency and underflows.
std::string hostReportJson(const ViewerController* controller);

}  // namespace trv

#pragma once

#include <string>

namespace trv {

class ViewerController;

// What a host reports of the show, as a JSON object: the error code and its text (empty while there is no
// error), the show id, and the relay tree's figures of `controller` (zeros without one).
std::string hostReportJson(const ViewerController* controller);

}  // namespace trv

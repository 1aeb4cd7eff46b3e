#pragma once

#include <functional>
#include <string>

namespace trvtest {

// Waits until `done` holds, testing it whenever something in `folder` is created, written, closed, renamed or
// removed (inotify), so that a test waits for the file another process writes instead of polling on a timer.
// `guardMs` is real time and only ends a wait that would hang; false then.
bool waitForFolder(const std::string& folder, const std::function<bool()>& done, int guardMs);

}  // namespace trvtest

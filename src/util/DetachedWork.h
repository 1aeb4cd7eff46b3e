#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace trv {

// Work that runs on a thread of its own which nobody waits for: a blocking call (a web service exchange,
// bounded by its own time-outs) whose caller may give up on it. The thread runs code of the module, so the
// module's shutdown waits for what still runs (waitForDetachedWork) before a browser may unload it.
void runDetached(std::function<void()> work);
// Waits up to `waitMs` of real time for every detached work to end; how many still run.
size_t waitForDetachedWork(uint32_t waitMs);

}  // namespace trv

#pragma once

#include "platform/Types.h"
#include "viewer/ViewerController.h"

#include <string>
#include <vector>

namespace trv {
class HostNavigator;
}

namespace trvtest {

// The host tests put this controller under the face in place of the viewer's: it records what the face did
// to it and what the show state held when it was started.
struct FakeControllerLog {
    struct Start {
        plat::WindowHandle parent;
        std::string entryText;
        int32_t showId = 0;
        trv::HostNavigator* navigator = nullptr;
    };
    int constructed = 0;
    int destroyed = 0;
    int live = 0;
    uint32_t bindAddress = 0;  // of the last one constructed
    std::vector<Start> starts;
    trv::ViewerController::Figures figures;  // what figures() answers
};

// Cleared by resetFakeController.
FakeControllerLog& fakeController();
void resetFakeController();

}  // namespace trvtest

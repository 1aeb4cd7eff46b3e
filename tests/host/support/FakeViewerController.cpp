#include "host/support/FakeViewerController.h"

#include "platform/UiServices.h"
#include "session/HostNavigator.h"
#include "session/ShowState.h"

namespace trv {

// The recording controller's own inner state in place of the viewer's show.
struct ViewerShow {
    plat::WindowHandle mainView;
};

ViewerController::ViewerController(ViewerServices services)
    : m_impl(std::make_unique<ViewerShow>())
{
    auto& log = trvtest::fakeController();
    ++log.constructed;
    ++log.live;
    log.bindAddress = services.bindAddress;
    // As the real one does: each controller starts from a fresh show state.
    ResetShowState();
}

ViewerController::~ViewerController()
{
    auto& log = trvtest::fakeController();
    ++log.destroyed;
    --log.live;
}

bool ViewerController::start(plat::WindowHandle parent)
{
    const ShowState& state = showState();
    trvtest::fakeController().starts.push_back({parent, state.entryText, state.showId, state.hostNavigator});
    m_impl->mainView = parent;
    // A key "box:TEXT" has it say TEXT in a message box, as the show would tell its user something;
    // "status:TEXT" puts TEXT in the browser's status line; "open:URL" opens URL in a new browser window, as a
    // link of the show does.
    if (state.entryText.rfind("box:", 0) == 0)
        plat::messageBox(parent, state.entryText.substr(4), "Fake show", plat::MessageBoxButtons::Ok,
                         plat::MessageBoxIcon::Information, plat::Modality::Owner);
    if (state.entryText.rfind("status:", 0) == 0 && state.hostNavigator)
        state.hostNavigator->setStatusText(state.entryText.substr(7));
    if (state.entryText.rfind("open:", 0) == 0 && state.hostNavigator)
        state.hostNavigator->openUrl(state.entryText.substr(5), HostNavigator::NewWindow, HostNavigator::AsGiven);
    return true;
}

plat::WindowHandle ViewerController::mainView() const { return m_impl->mainView; }

bool ViewerController::exists() { return trvtest::fakeController().live > 0; }

ViewerController::Figures ViewerController::figures() const { return trvtest::fakeController().figures; }

}  // namespace trv

namespace trvtest {

FakeControllerLog& fakeController()
{
    static FakeControllerLog s_log;
    return s_log;
}

void resetFakeController()
{
    int live = fakeController().live;
    fakeController() = {};
    fakeController().live = live;
}

}  // namespace trvtest

#include "session/ShowState.h"

#include "session/VersionTag.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "session/ErrorCode.h"
#include "util/Deployment.h"

#include <mutex>
#include <vector>

namespace trv {

namespace {

ShowState s_state;

// Claimed by the first RaiseError of a show, so that two threads raising at once cannot both post and the
// later one cannot overwrite the first code; cleared with the error code.
std::atomic<bool> s_errorClaimed{false};

struct ResetHook {
    int id;
    std::function<void()> hook;
};
std::mutex s_hookMutex;
std::vector<ResetHook> s_hooks;  // guarded by s_hookMutex
int s_nextHookId = 1;            // guarded by s_hookMutex

}  // namespace

ShowState& showState() { return s_state; }

void ResetShowState()
{
    ShowState& s = s_state;
    Deployment::Value baseUrl = Deployment::load().baseUrl();
    s.baseUrl = baseUrl ? *baseUrl : std::string();
    s.showId = 0;
    s.serverEndpoint = {};
    s.localEndpoint = {};
    s.errorCode.store(0);
    s_errorClaimed.store(false);
    s.userName = "Guest";
    s.userPassword.clear();
    s.streamKeyText.clear();
    s.historyWindowMs = 10000;
    s.readerStartFactor = 20;
    s.loginNumber = 0;
    s.chatUserNumber = -1;
    s.relaySharePercent = 0;
    s.storedText24.clear();
    s.storedText25.clear();
    s.storedText26.clear();
    s.receiveId.store(0);
    s.pathSyncLocal.store(0);
    s.pathSyncServer.store(0);
    s.mainViewWindow.store({});
    s.hostNavigator = nullptr;
    s.showStartTick = plat::tickCount();
    s.drawingPenColour = plat::rgb(255, 0, 0);
    s.drawingPenWidth = 16;
    s.firstCurrentText.clear();
    s.secondCurrentText.clear();

    // Copied so that a hook may add or remove hooks.
    std::vector<ResetHook> hooks;
    {
        std::lock_guard lock(s_hookMutex);
        hooks = s_hooks;
    }
    for (auto& h : hooks)
        h.hook();
}

int addShowResetHook(std::function<void()> hook)
{
    std::lock_guard lock(s_hookMutex);
    int id = s_nextHookId++;
    s_hooks.push_back({id, std::move(hook)});
    return id;
}

void removeShowResetHook(int id)
{
    std::lock_guard lock(s_hookMutex);
    std::erase_if(s_hooks, [id](const ResetHook& h) { return h.id == id; });
}

int32_t RaiseError(int32_t code)
{
    if (code == 0 || s_state.errorCode.load() != 0)
        return 0;
    if (s_errorClaimed.exchange(true))
        return 0;
    // Posted before the code is stored, so the main view never sees a code without its notice following.
    plat::postMessage(s_state.mainViewWindow.load(), plat::WM_APP_RAISE_ERROR, 0, 0);
    s_state.errorCode.store(code);
    return code;
}

std::string showMessagePageUrl()
{
    return messagePageUrl(s_state.baseUrl, s_state.errorCode.load(), s_state.showId, VersionTag::viewer().text());
}

}  // namespace trv

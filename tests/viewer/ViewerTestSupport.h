/*
 * Test helpers that stand in for the browser and its settings. RecordingNavigator keeps every
 * navigation and status call for later assertions. validRecord and recordText build the entry text
 * a viewer starts from, and ScopedHome points the settings store at a temporary directory while it
 * lives.
 */
#pragma once

#include "common/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/HeadlessResponder.h"
#include "platform/Window.h"
#include "session/EntryKey.h"
#include "session/EntryRecordBuilder.h"
#include "session/EntryTags.h"
#include "session/HostNavigator.h"
#include "session/ShowState.h"
#include "util/Deployment.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace trv::test {

// The browser's side of navigation, recorded.
class RecordingNavigator final : public HostNavigator {
public:
    struct Opened {
        std::string url;
        int target;
        int kind;
    };
    void activateForInput(plat::WindowHandle) override {}
    // Calls are appended in order, so opened[0] is the first page the viewer asked for.
    void openUrl(const std::string& url, int target, int kind) override { opened.push_back({url, target, kind}); }
    void setStatusText(const std::string& text) override { status.push_back(text); }
    std::vector<Opened> opened;
    std::vector<std::string> status;
};

// A record with every required tag, for a show with id 4711 at 127.0.0.1:40200.
inline EntryRecordBuilder validRecord()
{
    using namespace entry_tag;
    EntryRecordBuilder b;
    // Callers overwrite the server port, address, rate unit and show id with their own values.
    b.setU16(LocalPort, 40150).setU16(ServerPort, 40200).setU32(ServerAddress, 0x7F000001).setI32(ShowId, 4711);
    b.setI32(HistoryWindowMs, 10000).setU8(ReaderStartFactor, 20).setU8(ReaderStartScale, 0);
    b.setU64(entry_tag::ShowFlags, 0).setU8(RateUnit, 32).setU8(Stored15, 0);
    const uint8_t eight[8] = {};
    b.setBytes(Unused4, eight);
    b.setString(UserName, "viewer");
    b.setI32(LoginNumber, 0).setI32(ChatUserNumber, -1).setI32(Unused18, 0);
    b.setString(BaseUrl, "https://service.invalid");
    return b;
}

inline std::string recordText(const EntryRecordBuilder& b)
{
    auto key = EntryKey::fromDeployment(Deployment::load());
    // A missing deployment key or a failed encoding both give an empty string, not an error.
    auto text = key ? b.text(*key) : std::nullopt;
    return text ? *text : std::string();
}

// Gives every test its own settings store.
class ScopedHome {
public:
    // The existing value is overwritten, and the destructor unsets the variable rather than
    // restoring it.
    ScopedHome() { setenv("TREVOLAN_HOME", m_dir.path().c_str(), 1); }
    ~ScopedHome() { unsetenv("TREVOLAN_HOME"); }

private:
    trvtest::TempDir m_dir;
};

}  // namespace trv::test

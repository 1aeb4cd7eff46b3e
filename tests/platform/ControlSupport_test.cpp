#include "platform/ControlSupport.h"

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace plat;
using namespace plat::test;

constexpr const char* kProp = "test.probe";
constexpr uint32_t kAsk = WM_USER + 1;  // the object answers kAnswer
constexpr uint32_t kRunHook = WM_USER + 2;  // the object runs the test's hook, then goes on with itself
constexpr LResult kAnswer = 7;
constexpr uintptr_t kNoObject = 1;  // CreateParams::userData: `make` declines

// A control object that counts its lives.
struct Probe {
    Probe()
    {
        ++s_made;
        ++s_alive;
    }
    ~Probe() { --s_alive; }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    static inline int s_made = 0;
    static inline int s_alive = 0;
    static inline std::function<void(WindowHandle)> s_hook;
    static inline std::function<void(WindowHandle)> s_atNcDestroy;
    // Written after the hook returns: AddressSanitizer sees it if the object went too early.
    std::vector<uint32_t> m_seen;
};

LResult probeProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    return controls::runControlObject<Probe>(kProp, window, message, wParam, lParam,
        [](const CreateParams* params) {
            return params && params->userData == kNoObject ? nullptr : std::make_unique<Probe>();
        },
        [&](Probe& probe) -> LResult {
            probe.m_seen.push_back(message);
            if (message == kAsk)
                return kAnswer;
            if (message == WM_NCDESTROY && Probe::s_atNcDestroy)
                Probe::s_atNcDestroy(window);
            if (message == kRunHook && Probe::s_hook) {
                Probe::s_hook(window);
                probe.m_seen.push_back(message);
                return kAnswer;
            }
            return defWindowProc(window, message, wParam, lParam);
        });
}

class ControlObjectsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Probe::s_made = 0;
        Probe::s_alive = 0;
        Probe::s_hook = nullptr;
        Probe::s_atNcDestroy = nullptr;
    }
    void TearDown() override
    {
        Probe::s_hook = nullptr;
        Probe::s_atNcDestroy = nullptr;
    }

    static WindowHandle makeProbe(WindowHandle parent = {}, uintptr_t userData = 0)
    {
        CreateParams p;
        p.className = "TEST";
        p.parent = parent;
        p.style = parent ? WS_CHILD : 0;
        p.rect = {0, 0, 50, 20};
        p.proc = probeProc;
        p.userData = userData;
        return createWindow(p);
    }
};

TEST_F(ControlObjectsTest, OneObjectPerWindowMadeAtCreationAndGoneWithIt)
{
    const WindowHandle first = makeProbe();
    ScopedWindow second(makeProbe());
    ASSERT_TRUE(first && second.get());
    EXPECT_EQ(Probe::s_made, 2);
    EXPECT_EQ(sendMessage(first, kAsk, 0, 0), kAnswer);

    // Another WM_NCCREATE reaches the object the window has and makes none.
    CreateParams again;
    EXPECT_EQ(callWindowProc(first, WM_NCCREATE, 0, reinterpret_cast<LParam>(&again)), 1);
    EXPECT_EQ(callWindowProc(first, WM_NCCREATE, 0, 0), 1);
    EXPECT_EQ(Probe::s_made, 2);
    EXPECT_FALSE(controls::controlObjectGone(kProp, first));

    // From WM_NCDESTROY on the window counts as gone, also to what its own handler sends it.
    bool goneAtNcDestroy = false;
    LResult askedAtNcDestroy = -1;
    Probe::s_atNcDestroy = [&](WindowHandle window) {
        goneAtNcDestroy = controls::controlObjectGone(kProp, window);
        askedAtNcDestroy = sendMessage(window, kAsk, 0, 0);
    };
    destroyWindow(first);
    EXPECT_TRUE(goneAtNcDestroy);
    EXPECT_EQ(askedAtNcDestroy, 0);
    EXPECT_EQ(Probe::s_alive, 1);  // the other window keeps its own
    EXPECT_TRUE(controls::controlObjectGone(kProp, first));
    EXPECT_EQ(sendMessage(first, kAsk, 0, 0), 0);
    EXPECT_EQ(sendMessage(second, kAsk, 0, 0), kAnswer);
}

TEST_F(ControlObjectsTest, WithoutAnObjectTheDefaultHandlingAnswers)
{
    // `make` declined: the window lives on with the default handling, also after another WM_NCCREATE that
    // declines again.
    ScopedWindow declined(makeProbe({}, kNoObject));
    ASSERT_TRUE(declined.get());
    CreateParams again;
    again.userData = kNoObject;
    callWindowProc(declined, WM_NCCREATE, 0, reinterpret_cast<LParam>(&again));
    EXPECT_EQ(sendMessage(declined, kAsk, 0, 0), 0);
    EXPECT_EQ(sendMessage(declined, WM_SETTEXT, 0, reinterpret_cast<LParam>("text")), 1);
    EXPECT_EQ(windowText(declined), "text");

    // Messages ahead of WM_NCCREATE make nothing.
    MessageLog log;
    ScopedWindow plain(makeWindow({}, {0, 0, 10, 10}, 0, loggingProc(log)));
    for (uint32_t message : {kAsk, kRunHook, uint32_t{WM_CREATE}, uint32_t{WM_NCDESTROY}})
        EXPECT_EQ(probeProc(plain, message, 0, 0), 0) << message;
    EXPECT_EQ(Probe::s_made, 0);
    EXPECT_TRUE(isWindow(plain));
}

TEST_F(ControlObjectsTest, DestroyedFromInsideItsOwnHandlerItStaysUntilTheOutermostCallReturns)
{
    enum class Destroy { Itself, Parent };
    struct Case {
        const char* name;
        int nesting;  // calls into the object running when the window goes
        Destroy destroy;
    };
    const Case cases[] = {
        {"itself, one call deep", 1, Destroy::Itself},
        {"itself, three calls deep", 3, Destroy::Itself},
        {"its parent, two calls deep", 2, Destroy::Parent},
    };
    for (const Case& c : cases) {
        SetUp();
        const WindowHandle parent = makeWindow({}, {0, 0, 100, 100}, 0, defWindowProc);
        const WindowHandle probe = makeProbe(parent);
        ASSERT_TRUE(probe) << c.name;

        int calls = c.nesting;
        int aliveInside = -1;
        bool goneInside = false;
        LResult askedInside = -1;
        Probe::s_hook = [&](WindowHandle window) {
            if (--calls > 0) {
                sendMessage(window, kRunHook, 0, 0);
                // The nested call has returned; this one still runs in the object.
                EXPECT_EQ(Probe::s_alive, 1) << c.name;
                return;
            }
            destroyWindow(c.destroy == Destroy::Parent ? parent : window);
            aliveInside = Probe::s_alive;
            goneInside = controls::controlObjectGone(kProp, window);
            askedInside = sendMessage(window, kAsk, 0, 0);
        };
        EXPECT_EQ(sendMessage(probe, kRunHook, 0, 0), kAnswer) << c.name;
        EXPECT_EQ(aliveInside, 1) << c.name;
        EXPECT_TRUE(goneInside) << c.name;
        EXPECT_EQ(askedInside, 0) << c.name;  // a dead window answers nothing
        EXPECT_EQ(Probe::s_alive, 0) << c.name;
        EXPECT_FALSE(isWindow(probe)) << c.name;
        destroyWindow(parent);
    }
}

}  // namespace

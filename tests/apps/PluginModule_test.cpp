// The plug-in module loaded into this process as a browser loads it, over the real viewer: two objects of one
// page, of which only the first may run the show.

#include "common/ChildProcess.h"
#include "host/NpapiExports.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/Resources.h"
#include "platform/Window.h"

#include <dlfcn.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

#ifdef TREVOLAN_PLUGIN

// A lock folder and settings store of this test's own.
struct PrivateFolders {
    // XDG_RUNTIME_DIR points here, the lock folder the class's own comment names.
    trvtest::TempDir runtime;
    trvtest::TempDir home;
    // m_folders is the fixture's first member, so the environment is set before SetUp loads the
    // module; the bind address is cleared so that a value in the developer's environment cannot
    // leak in.
    PrivateFolders()
    {
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("TREVOLAN_HOME", home.path().c_str(), 1);
        ::unsetenv("TREVOLAN_BIND_ADDRESS");
    }
};

// One call of the browser's geturl, recorded so the test can check which object navigated where.
struct Navigation {
    NPP instance;
    std::string url;
    std::string target;
};
// Global because geturl is a plain function pointer with no context; SetUp clears it for each
// test.
std::vector<Navigation> s_navigations;

NPError recordGetUrl(NPP instance, const char* url, const char* target)
{
    // A null URL or target is stored as an empty string, because building a std::string from a
    // null pointer is undefined.
    s_navigations.push_back({instance, url ? url : "", target ? target : ""});
    return NPERR_NO_ERROR;
}
// The module's memalloc and memfree pair map straight onto malloc and free.
void* memAlloc(uint32_t size) { return std::malloc(size); }
void memFree(void* p) { std::free(p); }

class PluginModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_navigations.clear();
        // RTLD_NOW makes loading fail at once if any symbol cannot be resolved, instead of failing
        // at the first call.
        m_module = ::dlopen(TREVOLAN_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << ::dlerror();
        auto getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(::dlsym(m_module, "NP_GetEntryPoints"));
        auto initialize = reinterpret_cast<NP_InitializeFunc>(::dlsym(m_module, "NP_Initialize"));
        m_shutdown = reinterpret_cast<NP_ShutdownFunc>(::dlsym(m_module, "NP_Shutdown"));
        m_report = reinterpret_cast<TrevolanHostReportFunc>(::dlsym(m_module, "TrevolanHostReport"));
        // All four exports must resolve, or the test stops before any of them is called.
        ASSERT_TRUE(getEntryPoints && initialize && m_shutdown && m_report);
        // Only the module's entry points leave it.
        EXPECT_EQ(::dlsym(m_module, "_ZN3trv9showStateEv"), nullptr);
        // Only geturl and the memory functions are supplied; the other browser callbacks stay null
        // from the `{}` initialisation.
        m_browser.size = sizeof m_browser;
        m_browser.version = 9;
        m_browser.geturl = recordGetUrl;
        m_browser.memalloc = memAlloc;
        m_browser.memfree = memFree;
        m_plugin.size = sizeof m_plugin;
        // The entry points are filled before NP_Initialize gets the browser table.
        ASSERT_EQ(getEntryPoints(&m_plugin), NPERR_NO_ERROR);
        ASSERT_EQ(initialize(&m_browser), NPERR_NO_ERROR);
    }
    // Objects are destroyed first, then the module is shut down, then the page closes, and the
    // module is unloaded last, so no call runs into unloaded code. A refused object has a null
    // pdata and is skipped.
    void TearDown() override
    {
        for (auto& npp : m_npps) {
            if (npp->pdata)
                m_plugin.destroy(npp.get(), nullptr);
        }
        if (m_shutdown)
            m_shutdown();
        if (m_page)
            plat::destroyWindow(m_page);
        if (m_module)
            ::dlclose(m_module);
    }

    // Each NPP_t is owned by m_npps, so pointers handed out stay valid until TearDown. The
    // attribute strings live in local arrays for the duration of newp, which takes mutable char
    // pointers; the MIME type is passed both as the type argument and as the "type" attribute.
    NPError create(NPP& npp, const std::string& key, const std::string& sid)
    {
        m_npps.push_back(std::make_unique<NPP_t>());
        npp = m_npps.back().get();
        std::string n[] = {"type", "Key", "Sid"};
        std::string v[] = {"application/x-trevolan-tn530-plugin", key, sid};
        char* names[] = {n[0].data(), n[1].data(), n[2].data()};
        char* values[] = {v[0].data(), v[1].data(), v[2].data()};
        return m_plugin.newp(v[0].data(), npp, NP_EMBED, 3, names, values, nullptr);
    }
    // Parses the JSON that TrevolanHostReport returns; parse throws if that text is not JSON.
    nlohmann::json report() { return nlohmann::json::parse(m_report()); }

    PrivateFolders m_folders;
    void* m_module = nullptr;
    NP_ShutdownFunc m_shutdown = nullptr;
    TrevolanHostReportFunc m_report = nullptr;
    NPNetscapeFuncs m_browser {};
    NPPluginFuncs m_plugin {};
    std::vector<std::unique_ptr<NPP_t>> m_npps;
    plat::WindowHandle m_page;
};

// The second object is refused, and the browser is sent to the Err22 message page with sid=0
// through that refused instance.
TEST_F(PluginModuleTest, ASecondObjectOfThePageIsRefusedAndTheFirstShowGoesOn)
{
    NPP first = nullptr;
    ASSERT_EQ(create(first, "not-a-record", "5"), NPERR_NO_ERROR);
    NPP second = nullptr;
    EXPECT_EQ(create(second, "other", "6"), NPERR_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(second->pdata, nullptr);
    ASSERT_EQ(s_navigations.size(), 1u);
    EXPECT_EQ(s_navigations[0].instance, second);
    EXPECT_NE(s_navigations[0].url.find("/Message2.aspx?msg=Err22&sid=0"), std::string::npos) << s_navigations[0].url;
    EXPECT_EQ(s_navigations[0].url.find("version="), std::string::npos) << "the face's own form has no version";
    EXPECT_EQ(s_navigations[0].target, "_self");

    // The first starts its show: its record cannot be read, so after the controller's pause it ends with
    // error 1 and the message page for show 5, posted through the first object's window.
    plat::CreateParams page;
    // The page window is 640 by 480 and uses the default window procedure; its handle value is
    // passed as the NPWindow's native window.
    page.className = "TestPage";
    page.rect = {0, 0, 640, 480};
    page.style = plat::WS_VISIBLE;
    page.proc = plat::defWindowProc;
    m_page = plat::createWindow(page);
    NPWindow window {};
    window.window = reinterpret_cast<void*>(static_cast<uintptr_t>(m_page.value));
    window.width = 640;
    window.height = 480;
    window.type = NPWindowTypeWindow;
    {
        // Under the manual clock, the keeper thread advances time by 500 ms whenever
        // awaitWaiters(1, 50) returns true, so the controller's pause passes without real waiting.
        plat::ScopedManualClock clock;
        std::atomic<bool> done{false};
        std::thread timeKeeper([&] {
            while (!done) {
                if (clock->awaitWaiters(1, 50))
                    clock->advance(500);
            }
        });
        EXPECT_EQ(m_plugin.setwindow(first, &window), NPERR_NO_ERROR);
        // The keeper stops only after setwindow has returned, then pumpPending delivers what the
        // show posted, which includes the first object's navigation.
        done = true;
        timeKeeper.join();
        plat::pumpPending();
    }
    nlohmann::json r = report();
    EXPECT_EQ(r["error_code"], 1) << r.dump();
    EXPECT_EQ(r["show_id"], 5);
    ASSERT_EQ(s_navigations.size(), 2u);
    EXPECT_EQ(s_navigations[1].instance, first);
    EXPECT_NE(s_navigations[1].url.find("/Message2.aspx?msg=Err01&sid=5"), std::string::npos) << s_navigations[1].url;

    // Once the first is gone, the page may embed the show again.
    EXPECT_EQ(m_plugin.destroy(first, nullptr), NPERR_NO_ERROR);
    // The third create succeeds only because the first was destroyed just before.
    NPP third = nullptr;
    EXPECT_EQ(create(third, "k", "7"), NPERR_NO_ERROR);
}

// The stored Vorbis header sets travel inside the module as its "VORBIS" resources, named by their ids.
TEST_F(PluginModuleTest, CarriesTheStoredVorbisSets)
{
    size_t sets = 0;
    for (const auto& file : std::filesystem::directory_iterator(TREVOLAN_SOURCE_DIR "/resources/vorbis")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The resource name is the file name without its extension, and its bytes must equal the
        // file's.
        const auto found = plat::findResource("trevolan-plugin", "VORBIS", file.path().stem().string());
        EXPECT_FALSE(found.empty()) << file.path();
        // Each byte is compared as unsigned, because char may be signed and would not match bytes
        // above 127.
        EXPECT_TRUE(std::equal(found.begin(), found.end(), bytes.begin(), bytes.end(),
                               [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
            << file.path();
        ++sets;
    }
    // The folder holds exactly ten sets; a file added or removed there changes this count.
    EXPECT_EQ(sets, 10u);
}

#else

// Without the plug-in path this test is skipped rather than failed.
TEST(PluginModuleTest, NeedsTheViewer) { GTEST_SKIP() << "the plug-in module is not built"; }

#endif

}  // namespace

/*
 * Acts as a minimal NPAPI browser for the plug-in module: it loads the shared library, gives it a
 * browser function table and embeds one object per page with the parameters a page tag would
 * carry. run fixes the order: load, read the first page's parameters, initialize, then choose the
 * window and sound backends. Then, for each page, it chooses a size, creates the window, calls
 * NPP_New and NPP_SetWindow, loops, and destroys the instance; NP_Shutdown comes last. Every
 * plug-in call goes into m_calls, and navigations, status texts and snapshots are collected for
 * the JSON report. The static browser callbacks find the host again through the instance's ndata.
 */
#include "BrowserHost.h"

#include "EmbeddedObject.h"
#include "StopSignal.h"
#include "host/NpapiExports.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/HeadlessResponder.h"
#include "platform/SystemDesktop.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/WindowPaint.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/sound/SoundBackend.h"

#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace trvhost {

namespace {

// Looked for beside the executable unless the options give a path.
constexpr const char* kModuleName = "libtrevolan-plugin.so";
// The browser table we hand over ends with the URL notifications, which came with minor version 9.
constexpr uint16_t kBrowserVersion = (0 << 8) | 9;

std::string defaultModulePath()
{
    std::error_code error;
    // /proc/self/exe resolves to the running binary on Linux; if it cannot be read, the bare name
    // lets dlopen search its usual library paths.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return kModuleName;
    return (self.parent_path() / kModuleName).string();
}

// "type:suffixes:description;..." into the types.
std::vector<std::string> mimeTypesOf(const char* description)
{
    // For example, "application/x-a:a:A;application/x-b:b:B" gives both types; an empty entry or
    // one starting with ':' adds nothing, and null gives none.
    std::vector<std::string> types;
    std::stringstream entries(description ? description : "");
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        std::string type = entry.substr(0, entry.find(':'));
        if (!type.empty())
            types.push_back(type);
    }
    return types;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A page tag's width or height in pixels ("640", "640px"); none for percentages and nonsense.
std::optional<int> pixelsOf(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    // "640px" parses 640 and leaves "px", which is accepted. "50%" leaves "%" and " 640" fails in
    // from_chars, so both give none, as do 0, negatives and values above kMaxPageSide.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    std::string_view rest(ptr, static_cast<size_t>(end - ptr));
    if (ec != std::errc() || value <= 0 || value > kMaxPageSide || !(rest.empty() || rest == "px" || rest == "PX"))
        return std::nullopt;
    return value;
}

void say(const std::string& text) { std::cerr << "trevolan-viewer: " << text << std::endl; }

}  // namespace

BrowserHost::BrowserHost(HostOptions options)
    : m_options(std::move(options))
{
}

BrowserHost::~BrowserHost()
{
    // close runs first, so NPP_Destroy and NP_Shutdown reach the module while its code is still
    // mapped.
    close();
    // Unloading runs the module's destructors (its resources leave the platform's table).
    if (m_module)
        ::dlclose(m_module);
}

int BrowserHost::run()
{
    // The MIME types must be known before the first page is read, because embedParameters searches
    // the page for them.
    if (!loadModule())
        return kExitFailed;
    if (!embedParameters(0))
        return kExitUsage;
    // Set in the environment before the module is initialized.
    if (m_options.bindAddress)
        ::setenv("TREVOLAN_BIND_ADDRESS", m_options.bindAddress->c_str(), 1);
    // Queued in the headless responder before the module starts, to answer menus it shows later.
    for (uint32_t choice : m_options.menuChoices)
        plat::headlessResponder().queueMenuChoice(choice);
    if (!initializeModule())
        return kExitFailed;

    chooseBackend();
    // Without --audio, a desktop run uses "sdl" and a headless one "null"; a backend that cannot
    // be set ends the run with the usage code.
    std::string audio = m_options.audio.value_or(m_desktop ? "sdl" : "null");
    if (std::string why; !plat::setSoundBackend(audio, why)) {
        say("--audio " + audio + ": " + why);
        return kExitUsage;
    }
    StopSignal stop(plat::currentThreadId());
    // With no page files the loop still runs once, on parameters built from the options.
    const size_t pages = std::max<size_t>(1, m_options.pagePaths.size());
    std::string endedBy;
    std::string moduleReport;
    for (size_t page = 0; page < pages; ++page) {
        if (page > 0 && !embedParameters(page))
            return kExitUsage;
        choosePageSize();
        if (m_options.rightClick &&
            (m_options.rightClick->x >= m_pageSize.width || m_options.rightClick->y >= m_pageSize.height)) {
            // A desktop run that fell back to headless, or a page tag's size, can leave the click outside.
            say("--right-click " + std::to_string(m_options.rightClick->x) + "," +
                std::to_string(m_options.rightClick->y) + " is outside the " + std::to_string(m_pageSize.width) +
                "x" + std::to_string(m_pageSize.height) + " page");
            return kExitUsage;
        }
        // The run's time counts from here: what the object does while the browser embeds it is part of the run.
        uint64_t startMs = plat::clock().nowMs();
        createPage();
        embed();
        retitle();
        endedBy = runLoop(stop, startMs);
        // Only the last page is snapshotted at its end; periodic snapshots happen inside runLoop.
        if (m_options.snapshotPath && page + 1 == pages)
            snapshot();
        // The show's state as it was while the page was open; leaving the page resets the show.
        moduleReport = m_report ? m_report() : "{}";
        closePage();
        // The run time and SIGUSR1 move on to the next page; another signal, a quit or a closed window ends the
        // browser.
        if (endedBy != "time" && endedBy != "SIGUSR1")
            break;
    }
    // Runs before the report is written, so NPP_Destroy and NP_Shutdown appear in its
    // plugin_calls.
    close();
    if (m_options.reportPath && !writeReport(moduleReport, endedBy))
        return kExitFailed;
    return kExitOk;
}

bool BrowserHost::initializeModule()
{
    // Only the entries the host implements are filled. NP_GetEntryPoints fills m_plugin before
    // NP_Initialize gets m_browser, and m_initialized is set only after both succeed, so close
    // calls NP_Shutdown only for an initialized module.
    m_browser.size = sizeof m_browser;
    m_browser.version = kBrowserVersion;
    m_browser.geturl = getUrl;
    m_browser.geturlnotify = getUrlNotify;
    m_browser.status = status;
    m_browser.uagent = userAgent;
    m_browser.memalloc = memAlloc;
    m_browser.memfree = memFree;
    // loadModule has already checked both symbols, so these pointers are not null.
    auto getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(::dlsym(m_module, "NP_GetEntryPoints"));
    auto initialize = reinterpret_cast<NP_InitializeFunc>(::dlsym(m_module, "NP_Initialize"));
    m_plugin.size = sizeof m_plugin;
    m_calls.push_back("NP_GetEntryPoints");
    if (NPError e = getEntryPoints(&m_plugin); e != NPERR_NO_ERROR) {
        say("NP_GetEntryPoints failed with " + std::to_string(e));
        return false;
    }
    m_calls.push_back("NP_Initialize");
    if (NPError e = initialize(&m_browser); e != NPERR_NO_ERROR) {
        say("NP_Initialize failed with " + std::to_string(e));
        return false;
    }
    m_initialized = true;
    return true;
}

bool BrowserHost::loadModule()
{
    std::string path = m_options.pluginPath.value_or(defaultModulePath());
    // RTLD_NOW resolves every symbol at load, so unresolved references fail here rather than
    // mid-run; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    m_module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        const char* why = ::dlerror();
        say("cannot load the plug-in module " + path + ": " + (why ? why : "unknown error"));
        return false;
    }
    // TrevolanHostReport is not required: without it m_report stays null and the run reports "{}".
    for (const char* name : {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown", "NP_GetMIMEDescription"}) {
        if (!::dlsym(m_module, name)) {
            say(path + " is no plug-in module: it lacks " + name);
            return false;
        }
    }
    m_shutdown = reinterpret_cast<NP_ShutdownFunc>(::dlsym(m_module, "NP_Shutdown"));
    m_report = reinterpret_cast<TrevolanHostReportFunc>(::dlsym(m_module, "TrevolanHostReport"));
    auto description = reinterpret_cast<NP_GetMIMEDescriptionFunc>(::dlsym(m_module, "NP_GetMIMEDescription"));
    m_mimeTypes = mimeTypesOf(description());
    if (m_mimeTypes.empty()) {
        say(path + " names no MIME type");
        return false;
    }
    return true;
}

bool BrowserHost::embedParameters(size_t page)
{
    // The module's first type is the default; a type named by the page tag replaces it below.
    m_mimeType = m_mimeTypes.front();
    m_pageTitle.clear();
    if (m_options.pagePaths.empty()) {
        // As the tag of a page that embeds the plug-in would carry them; the size is filled in once chosen.
        m_parameters = {{"type", m_mimeType}, {"width", ""}, {"height", ""}};
        if (m_options.key)
            m_parameters.emplace_back("Key", *m_options.key);
        if (m_options.sid)
            m_parameters.emplace_back("Sid", *m_options.sid);
        return true;
    }
    // page must index pagePaths; run passes 0 up to one less than the number of pages.
    const std::string& path = m_options.pagePaths[page];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        say("cannot read the page " + path);
        return false;
    }
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<EmbeddedObject> object = EmbeddedObject::find(html, m_mimeTypes);
    if (!object) {
        say("the page " + path + " has no <embed> or <object> for the plug-in (type " + m_mimeType +
            ", or a tag with Key or Sid)");
        return false;
    }
    // A tag without a type keeps the module's first type.
    if (!object->type.empty())
        m_mimeType = object->type;
    m_parameters = object->parameters;
    m_pageTitle = findPageTitle(html).value_or("");
    return true;
}

void BrowserHost::chooseBackend()
{
    if (m_options.headless)
        return;
    // Every way this can fail leaves m_desktop false and the default backend in place, so the run
    // goes on headless instead of failing.
    if (!plat::GtkBackend::displayAvailable()) {
        say("no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the page runs headless");
        return;
    }
    std::string why;
    std::unique_ptr<plat::GtkBackend> gtk = plat::GtkBackend::open(why);
    if (!gtk) {
        say(why + ": the page runs headless");
        return;
    }
    plat::setBackend(std::move(gtk));
    plat::setDesktop(std::make_unique<plat::SystemDesktop>());
    m_desktop = true;
}

void BrowserHost::choosePageSize()
{
    // Precedence runs from the --size option, to a tag giving both sides in pixels, to the desktop
    // or headless default. Width "640" with height "50%" keeps the default, because only one side
    // parses.
    m_pageSize = m_desktop ? kDesktopPageSize : kHeadlessPageSize;
    std::string* width = findParameter(m_parameters, "width");
    std::string* height = findParameter(m_parameters, "height");
    std::optional<int> tagWidth = width ? pixelsOf(*width) : std::nullopt;
    std::optional<int> tagHeight = height ? pixelsOf(*height) : std::nullopt;
    if (tagWidth && tagHeight)
        m_pageSize = {*tagWidth, *tagHeight};
    if (m_options.size)
        m_pageSize = *m_options.size;
    // The object is told the area it is given, as the tag of a page of that size would say.
    if (width)
        *width = std::to_string(m_pageSize.width);
    if (height)
        *height = std::to_string(m_pageSize.height);
}

void BrowserHost::createPage()
{
    plat::CreateParams params;
    params.className = "TrevolanBrowserPage";
    params.text = m_pageTitle.empty() ? "Trevolan Viewer" : m_pageTitle;
    // A desktop window is taller by kStatusLineHeight to hold the status line that paintPage
    // draws.
    int statusLine = m_desktop ? kStatusLineHeight : 0;
    constexpr int kDesktopPlace = 40;  // where a desktop without a window manager shows the window
    int place = m_desktop ? kDesktopPlace : 0;
    // The rect is left, top, right and bottom: a 640x480 desktop page gives {40, 40, 680, 520 +
    // kStatusLineHeight}.
    params.rect = {place, place, place + m_pageSize.width, place + m_pageSize.height + statusLine};
    params.style = plat::WS_VISIBLE | plat::WS_CLIPCHILDREN;
    params.proc = [this](plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) {
        return pageProc(w, m, wp, lp);
    };
    m_page = plat::createWindow(params);
    // Headless, the object is given the page window itself.
    if (!m_page || !m_desktop)
        return;
    // On the desktop the object gets the area above the status line, as a browser's page area.
    plat::CreateParams area;
    area.className = "TrevolanBrowserArea";
    area.parent = m_page;
    area.rect = {0, 0, m_pageSize.width, m_pageSize.height};
    area.style = plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_CLIPCHILDREN | plat::WS_CLIPSIBLINGS;
    // Both windows share pageProc, which tells them apart by handle.
    area.proc = [this](plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) {
        return pageProc(w, m, wp, lp);
    };
    m_area = plat::createWindow(area);
}

// The browser's window is titled after the show: the page's title, else the show's id.
void BrowserHost::retitle()
{
    // A page's own title wins, so the show's id is used only without one.
    if (!m_pageTitle.empty() || !plat::isWindow(m_page))
        return;
    std::string showId = m_options.sid.value_or("");
    if (m_report) {
        // Parsing with exceptions off yields a discarded value on bad JSON, which is_object
        // rejects. show_id 0 counts as none and leaves the --sid value.
        nlohmann::json report = nlohmann::json::parse(m_report(), nullptr, false);
        if (report.is_object() && report["show_id"].is_number_integer() && report["show_id"].get<int64_t>() != 0)
            showId = std::to_string(report["show_id"].get<int64_t>());
    }
    if (!showId.empty())
        plat::setWindowText(m_page, "Show " + showId + " - Trevolan Viewer");
}

// The desktop resized the window: the object's area takes what the status line leaves.
void BrowserHost::layOutPage()
{
    if (!plat::isWindow(m_area))
        return;
    plat::Rect client = plat::clientRect(m_page);
    // Clamped at 0 when the window is shorter than the status line.
    int height = std::max(0, client.height() - kStatusLineHeight);
    plat::moveWindow(m_area, {0, 0, client.width(), height});
    plat::invalidateRect(m_page);
    // NPP_SetWindow goes out only while an instance lives and only when the size changed, so
    // repeated WM_SIZE messages of the same size do not reach the plug-in.
    if (m_instanceLive && (m_window.width != static_cast<uint32_t>(client.width()) ||
                           m_window.height != static_cast<uint32_t>(height))) {
        m_window.width = static_cast<uint32_t>(client.width());
        m_window.height = static_cast<uint32_t>(height);
        // NPRect is top, left, bottom, right, so the height comes before the width.
        m_window.clipRect = {0, 0, static_cast<uint16_t>(height), static_cast<uint16_t>(client.width())};
        m_calls.push_back("NPP_SetWindow");
        m_plugin.setwindow(&m_npp, &m_window);
    }
}

void BrowserHost::embed()
{
    // Lets the static callbacks find this host through hostOf.
    m_npp.ndata = this;
    std::vector<char*> names;
    std::vector<char*> values;
    for (auto& [name, value] : m_parameters) {
        // The pointers point into m_parameters' strings, which must not change until NPP_New
        // returns.
        names.push_back(name.data());
        values.push_back(value.data());
    }
    m_calls.push_back("NPP_New");
    // The object is created in NP_EMBED mode with no saved data. The result is kept for the report
    // even when it is an error.
    m_newResult = m_plugin.newp(m_mimeType.data(), &m_npp, NP_EMBED, static_cast<int16_t>(names.size()),
                                names.data(), values.data(), nullptr);
    // On refusal no window is set and m_instanceLive stays false, so closePage skips NPP_Destroy.
    if (m_newResult != NPERR_NO_ERROR) {
        say("the plug-in refused the object (NPP_New: " + std::to_string(m_newResult) + ")");
        return;
    }
    m_instanceLive = true;
    plat::WindowHandle area = m_area ? m_area : m_page;
    if (!area)
        return;
    // The platform handle's value is passed as the NPWindow's window pointer.
    m_window.window = reinterpret_cast<void*>(static_cast<uintptr_t>(area.value));
    m_window.width = static_cast<uint32_t>(m_pageSize.width);
    m_window.height = static_cast<uint32_t>(m_pageSize.height);
    m_window.clipRect = {0, 0, static_cast<uint16_t>(m_pageSize.height), static_cast<uint16_t>(m_pageSize.width)};
    m_window.type = NPWindowTypeWindow;
    m_calls.push_back("NPP_SetWindow");
    m_plugin.setwindow(&m_npp, &m_window);
}

std::string BrowserHost::runLoop(StopSignal& stop, uint64_t startMs)
{
    plat::Clock& clock = plat::clock();
    uint64_t now = clock.nowMs();
    // Without a run time the end is UINT64_MAX, so "time" is never reached.
    const uint64_t end = m_options.runMs ? startMs + *m_options.runMs : UINT64_MAX;
    const uint64_t every = m_options.snapshotEveryMs.value_or(0);
    uint64_t nextSnapshot = every ? now + every : UINT64_MAX;
    auto stopping = [&] {
        return stop.requested() || stop.nextPageRequested() || m_closeRequested || !plat::isWindow(m_page);
    };
    // Starts true when no right click is wanted; otherwise the click is injected once, after the
    // first round of pending messages.
    bool clicked = !m_options.rightClick;

    while (!stopping()) {
        // What start-up posted (a navigation, a notice) is handled before the time is up, however long it took.
        plat::pumpPending();
        if (stopping())
            break;
        if (!clicked) {
            clicked = true;
            plat::Point at{m_options.rightClick->x, m_options.rightClick->y};
            if (!plat::injectMouse(m_page, at, plat::WM_RBUTTONDOWN, plat::MK_RBUTTON) ||
                !plat::injectMouse(m_page, at, plat::WM_RBUTTONUP, 0))
                say("nothing in the page takes the right click");
            // Goes round again so stopping is checked and messages are pumped before any timing.
            continue;
        }
        now = clock.nowMs();
        if (now >= end)
            return "time";
        if (now >= nextSnapshot) {
            snapshot();
            // The snapshot times keep their spacing: with every 1000 and 5000 due, a snapshot
            // taken at 5300 sets the next for 6000. One taken as late as 7200 sets 7201, so missed
            // snapshots are not made up in a burst.
            nextSnapshot = std::max(nextSnapshot + every, now + 1);
            continue;
        }
        // Waits until the end or the next snapshot, whichever comes first, capped to fit the
        // 32-bit wait.
        uint64_t waitMs = std::min<uint64_t>(std::min(end, nextSnapshot) - now, 0x7FFFFFFF);
        if (!plat::waitPumping(stopping, static_cast<uint32_t>(waitMs))) {
            // A WM_QUIT posted on this thread ends the wait at once: the browser is asked to quit.
            plat::Message message;
            if (plat::peekMessage(message, plat::PeekMode::NoRemove) && message.message == plat::WM_QUIT)
                return "quit";
        }
    }
    // Signals are reported before a closed window. What remains is a next-page request, which
    // takeNextPage consumes so the next page's loop does not stop at once.
    if (stop.requested())
        return stop.signalNumber() == SIGINT ? "SIGINT" : "SIGTERM";
    if (m_closeRequested || !plat::isWindow(m_page))
        return "close";
    stop.takeNextPage();
    return "SIGUSR1";
}

void BrowserHost::snapshot()
{
    if (!m_options.snapshotPath)
        return;
    std::string file = *m_options.snapshotPath;
    // Only the first '#' becomes the four-digit, 1-based number of this snapshot: "shot-#.png"
    // gives "shot-0001.png". A failed write is not counted, so the next attempt reuses its number.
    if (size_t mark = file.find('#'); mark != std::string::npos) {
        char number[16];
        std::snprintf(number, sizeof number, "%04zu", m_snapshots.size() + 1);
        file.replace(mark, 1, number);
    }
    // The time is read before the file is written.
    const uint64_t clockMs = plat::clock().nowMs();
    if (!plat::snapshotToFile(m_page, file)) {
        say("cannot write the snapshot " + file);
        return;
    }
    m_snapshots.push_back({file, clockMs});
}

void BrowserHost::closePage()
{
    // The instance is destroyed before its window. The handles and m_closeRequested are reset so
    // the next page starts afresh.
    if (m_instanceLive) {
        NPSavedData* saved = nullptr;
        m_calls.push_back("NPP_Destroy");
        m_plugin.destroy(&m_npp, &saved);
        m_instanceLive = false;
    }
    if (plat::isWindow(m_page))
        plat::destroyWindow(m_page);
    m_page = {};
    m_area = {};
    m_closeRequested = false;
}

void BrowserHost::close()
{
    // Called from both run and the destructor; the second call does nothing, because the flags
    // were reset by the first.
    closePage();
    if (m_initialized) {
        m_calls.push_back("NP_Shutdown");
        m_shutdown();
        m_initialized = false;
    }
}

bool BrowserHost::writeReport(const std::string& moduleReport, const std::string& endedBy) const
{
    nlohmann::ordered_json report = nlohmann::ordered_json::parse(moduleReport, nullptr, false);
    // Without a usable module report, the same top-level keys are written with empty values, so
    // the report keeps its shape.
    if (!report.is_object()) {
        report = nlohmann::ordered_json::object();
        report["error_code"] = 0;
        report["error_text"] = "";
        report["show_id"] = 0;
        report["tree"] = nlohmann::ordered_json::object();
    }
    // ordered_json keeps insertion order, so the host's keys follow the module's.
    report["npp_new_result"] = m_newResult;
    report["ended_by"] = endedBy;
    report["plugin_calls"] = m_calls;
    report["navigations"] = nlohmann::ordered_json::array();
    for (const Navigation& n : m_navigations)
        report["navigations"].push_back({{"url", n.url}, {"target", n.target}});
    report["status_texts"] = m_statusTexts;
    report["snapshots"] = nlohmann::ordered_json::array();
    for (const Snapshot& s : m_snapshots)
        report["snapshots"].push_back({{"file", s.file}, {"clock_ms", s.clockMs}});
    report["message_boxes"] = nlohmann::ordered_json::array();
    for (const plat::MessageBoxRequest& box : plat::headlessResponder().boxesShown())
        report["message_boxes"].push_back({{"title", box.title}, {"text", box.text}});

    // trunc replaces any earlier report at that path.
    std::ofstream out(*m_options.reportPath, std::ios::binary | std::ios::trunc);
    // Texts from the show need not be UTF-8: what is not comes out as U+FFFD rather than failing the report.
    out << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    if (!out.good()) {
        say("cannot write the report " + *m_options.reportPath);
        return false;
    }
    return true;
}

// A null instance gives a null host, which every callback turns into an error or a no-op.
BrowserHost* BrowserHost::hostOf(NPP instance) { return instance ? static_cast<BrowserHost*>(instance->ndata) : nullptr; }

void BrowserHost::recordNavigation(const char* url, const char* target)
{
    std::string u = url ? url : "";
    m_navigations.push_back({u, target ? target : ""});
    // Every navigation is recorded, but it is opened on the desktop only when the run is not
    // --headless and the URL is http or https; nothing is fetched.
    if (!m_options.headless && (startsWith(u, "http://") || startsWith(u, "https://")))
        plat::desktop().openWithDesktop(u);
}

NPError BrowserHost::getUrl(NPP instance, const char* url, const char* target)
{
    BrowserHost* host = hostOf(instance);
    if (!host)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!url)
        return NPERR_INVALID_URL;
    host->recordNavigation(url, target);
    return NPERR_NO_ERROR;
}

NPError BrowserHost::getUrlNotify(NPP instance, const char* url, const char* target, void*)
{
    // The notify data is ignored and the plug-in is not called back.
    return getUrl(instance, url, target);
}

void BrowserHost::status(NPP instance, const char* message)
{
    BrowserHost* host = hostOf(instance);
    if (!host)
        return;
    // Every text is kept for the report. Only the status-line strip is invalidated, and paintPage
    // redraws it with the newest text.
    host->m_statusTexts.emplace_back(message ? message : "");
    host->m_status = host->m_statusTexts.back();
    if (host->m_desktop && plat::isWindow(host->m_page)) {
        plat::Rect client = plat::clientRect(host->m_page);
        plat::Rect line{0, client.height() - kStatusLineHeight, client.width(), client.height()};
        plat::invalidateRect(host->m_page, line);
    }
}

// A fixed static string, so the returned pointer stays valid for the module.
const char* BrowserHost::userAgent(NPP) { return "trevolan-viewer"; }

// Paired with memFree, so memory the module gets here must go back through it.
void* BrowserHost::memAlloc(uint32_t size) { return std::malloc(size); }

void BrowserHost::memFree(void* pointer) { std::free(pointer); }

plat::LResult BrowserHost::pageProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                    plat::LParam lParam)
{
    switch (message) {
    case plat::WM_PAINT:
        paintPage(window);
        return 0;
    case plat::WM_SIZE:
        if (window == m_page)
            layOutPage();
        return 0;
    // No default processing, so the window is not destroyed here; runLoop sees m_closeRequested
    // and ends with "close", after which closePage destroys the window.
    case plat::WM_CLOSE:
        // The user closes the browser: the run ends and the page is closed in order.
        if (window == m_page)
            m_closeRequested = true;
        return 0;
    default:
        return plat::defWindowProc(window, message, wParam, lParam);
    }
}

void BrowserHost::paintPage(plat::WindowHandle window)
{
    plat::PaintContext paint = plat::beginPaint(window);
    plat::Canvas& canvas = paint.canvas();
    plat::Rect client = plat::clientRect(window);
    // Only the area being painted is filled white. The status line with its one-pixel top border
    // is drawn on the desktop page window only.
    canvas.fillRect(paint.paintRect(), plat::rgb(255, 255, 255));
    if (window == m_page && m_desktop) {
        plat::Rect line{0, client.height() - kStatusLineHeight, client.width(), client.height()};
        canvas.fillRect(line, plat::rgb(236, 236, 236));
        canvas.fillRect({line.left, line.top, line.right, line.top + 1}, plat::rgb(190, 190, 190));
        constexpr int kIndent = 6;
        canvas.drawText(m_status, {line.left + kIndent, line.top + 1, line.right - kIndent, line.bottom},
                        plat::Font{"Tahoma", 13}, plat::rgb(0, 0, 0), plat::TextFlags::SingleLine | plat::TextFlags::VCentre | plat::TextFlags::EndEllipsis);
    }
    plat::endPaint(paint);
}

}  // namespace trvhost

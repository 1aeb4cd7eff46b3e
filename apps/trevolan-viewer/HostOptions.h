#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trvhost {

// What trevolan-viewer was asked to do.
struct HostOptions {
    // What to embed: a Key and Sid as an embedding tag would carry them, or a page that holds the tag.
    std::optional<std::string> key;
    std::optional<std::string> sid;
    // Pages opened one after the other in the same process, each for the run time, the object destroyed
    // between them as when a user follows a link.
    std::vector<std::string> pagePaths;

    bool headless = false;
    struct Size {
        int width = 0;
        int height = 0;
    };
    // The page's area for the object; none: the page tag's width and height, else the mode's default.
    std::optional<Size> size;
    std::optional<uint64_t> runMs;  // none: until a signal or the window is closed
    std::optional<std::string> snapshotPath;
    std::optional<uint32_t> snapshotEveryMs;
    std::optional<std::string> reportPath;
    std::vector<uint32_t> menuChoices;  // in the order given
    struct Click {
        int x = 0;
        int y = 0;
    };
    std::optional<Click> rightClick;  // in page coordinates, once the object is embedded
    std::optional<std::string> bindAddress;
    // The sound output: "null", "sdl" or "wav:FILE"; none: sdl on the desktop, null headless.
    std::optional<std::string> audio;
    std::optional<std::string> pluginPath;
    bool help = false;
};

struct ParsedOptions {
    std::optional<HostOptions> options;
    std::string error;  // why there are none
};

// argv[1..]. Options take their value as the next argument or after '='.
ParsedOptions parseHostOptions(const std::vector<std::string>& args);

// The page's area when neither --size nor the page's tag gives one: the desktop window's, or the headless
// page's of earlier runs.
constexpr HostOptions::Size kDesktopPageSize{800, 600};
constexpr HostOptions::Size kHeadlessPageSize{640, 480};
constexpr int kMaxPageSide = 4096;

extern const char kHostUsage[];

}  // namespace trvhost

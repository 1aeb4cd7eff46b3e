#pragma once

#include "host/npapi/Npapi.h"

#include <string>
#include <vector>

namespace trvtest {

// A browser's function table whose calls are recorded. One per process: the table's functions have no
// context of their own.
struct RecordingBrowser {
    struct Navigation {
        NPP instance = nullptr;
        std::string url;
        std::string target;
        bool operator==(const Navigation&) const = default;
    };
    std::vector<Navigation> navigations;
    std::vector<std::string> statusTexts;

    // A table of the given version, functions filled.
    static NPNetscapeFuncs table(uint16_t version = (0 << 8) | 27);
};

RecordingBrowser& recordingBrowser();

}  // namespace trvtest

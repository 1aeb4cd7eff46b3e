#include "platform/Font.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <sys/stat.h>

namespace plat {

namespace {

// Debian's fonts-wine: a family named "Tahoma" among others.
constexpr const char* kWineFontFolder = "/usr/share/wine/fonts";

}  // namespace

void ensureFontsConfigured()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct stat st {};
        if (stat(kWineFontFolder, &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        // Adds to the current configuration, which Pango's font maps use; without it "Tahoma" falls back
        // to the default sans, which is wider.
        FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(kWineFontFolder));
    });
}

}  // namespace plat

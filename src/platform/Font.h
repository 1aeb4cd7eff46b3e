#pragma once

#include <string>

namespace plat {

// A font as the viewer names it: a face, a height, a style. Fonts are plain values; the text code resolves
// and caches what it needs.
struct Font {
    std::string face = "Tahoma";
    // As a Windows font height: > 0 is the cell height (ascent + descent) in pixels, < 0 the character (em)
    // height in pixels. 0 takes the default of 15.
    int heightPx = 15;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;

    bool operator==(const Font&) const = default;
};

struct FontMetrics {
    int ascentPx = 0;
    int descentPx = 0;
    int heightPx = 0;  // ascent + descent: the distance between lines
};

// Makes the fonts that ship with the project's font package known to fontconfig ("Tahoma" lives in
// /usr/share/wine/fonts, a folder fontconfig does not search by default). Runs once per process, before the
// first text is laid out; every text operation calls it. A missing folder leaves the default fonts.
void ensureFontsConfigured();

}  // namespace plat

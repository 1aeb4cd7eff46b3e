/*
 * Turns a Font into a Pango font description and Windows-style line metrics, then measures and
 * draws text with Pango on cairo. resolve combines the cached per-em ascent and descent from
 * verticalMetrics with the requested height to choose the em size and the cell height. measure
 * builds its layout on a per-thread measuring context, and draw builds one on the target cairo_t;
 * both use the same font options, so measured widths match drawn widths. draw places each line by
 * the resolved cell height rather than Pango's own line spacing.
 */
#include "platform/Text.h"

#include <cairo.h>
#include <hb-ot.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace plat::text {

namespace {

// Used when a font's height is 0.
constexpr int kDefaultHeightPx = 15;

// One rendering setup for measuring and drawing, so that measured widths are drawn widths.
const cairo_font_options_t* fontOptions()
{
    // Created once and never freed; every measuring and drawing context shares this pointer.
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        return o;
    }();
    return options;
}

// Deleter that lets unique_ptr release GObject references such as contexts and layouts.
struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct DescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using DescriptionPtr = std::unique_ptr<PangoFontDescription, DescriptionFree>;

// Pango contexts and font maps belong to one thread each.
PangoContext* measuringContext()
{
    // Each thread builds its own context on first use, after ensureFontsConfigured.
    thread_local GPtr<PangoContext> context = [] {
        ensureFontsConfigured();
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_font_options(c, fontOptions());
        return GPtr<PangoContext>(c);
    }();
    return context.get();
}

DescriptionPtr describe(const Font& font, double emPx)
{
    DescriptionPtr d(pango_font_description_new());
    // An empty face falls back to the generic "Sans" family.
    pango_font_description_set_family(d.get(), font.face.empty() ? "Sans" : font.face.c_str());
    pango_font_description_set_weight(d.get(), font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d.get(), font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is given in device pixels times PANGO_SCALE, so it does not depend on
    // resolution.
    pango_font_description_set_absolute_size(d.get(), emPx * PANGO_SCALE);
    return d;
}

// Ascent and descent per em as Windows measures them (the font's clipping ascent and descent), which
// Windows font heights and line spacing are based on. Pango's own metrics may come from other tables.
struct VerticalMetrics {
    // These defaults remain when neither HarfBuzz nor Pango supplies a positive ascent.
    double ascentPerEm = 1.0;
    double descentPerEm = 0.2;
};

VerticalMetrics verticalMetrics(const Font& font)
{
    static std::mutex mutex;
    // The key leaves out the height because the values are per em; the lock is released while the
    // font is measured, so two threads may compute the same key, and emplace keeps the first
    // result.
    static std::map<std::tuple<std::string, bool, bool>, VerticalMetrics> cache;  // guarded by mutex
    const auto key = std::make_tuple(font.face, font.bold, font.italic);
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    constexpr double kReferenceEmPx = 100;
    VerticalMetrics vm;
    DescriptionPtr d = describe(font, kReferenceEmPx);
    PangoFont* loaded = pango_font_map_load_font(pango_cairo_font_map_get_default(), measuringContext(), d.get());
    bool found = false;
    if (loaded) {
        if (hb_font_t* shared = pango_font_get_hb_font(loaded)) {
            hb_face_t* face = hb_font_get_face(shared);
            const unsigned upem = hb_face_get_upem(face);
            // A face-only HarfBuzz font has its scale equal to the units per em, so positions come
            // back in font units; for example, with upem 2048, ascent 1854 and descent 434 give
            // 0.905 and 0.212 per em.
            hb_font_t* unscaled = hb_font_create(face);  // scale = units per em
            hb_position_t ascent = 0, descent = 0;
            if (upem > 0 &&
                hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT, &ascent) &&
                hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT, &descent) &&
                ascent + descent > 0) {
                vm = {static_cast<double>(ascent) / upem, static_cast<double>(descent) / upem};
                found = true;
            }
            hb_font_destroy(unscaled);
        }
        g_object_unref(loaded);
    }
    if (!found) {
        // Fallback: Pango's metrics at the 100 px reference em, divided by PANGO_SCALE and 100 to
        // get values per em.
        if (PangoFontMetrics* m = pango_context_get_metrics(measuringContext(), d.get(), nullptr)) {
            const double scale = PANGO_SCALE * kReferenceEmPx;
            if (pango_font_metrics_get_ascent(m) > 0)
                vm = {pango_font_metrics_get_ascent(m) / scale, pango_font_metrics_get_descent(m) / scale};
            pango_font_metrics_unref(m);
        }
    }
    std::lock_guard lock(mutex);
    cache.emplace(key, vm);
    return vm;
}

struct Resolved {
    DescriptionPtr description;
    FontMetrics metrics;
};

Resolved resolve(const Font& font)
{
    const VerticalMetrics vm = verticalMetrics(font);
    // Follows the Windows sign convention: a positive height is the cell height (ascent plus
    // descent), and a negative one is the em height.
    const int h = font.heightPx == 0 ? kDefaultHeightPx : font.heightPx;
    Resolved r;
    if (h > 0) {
        // A cell height: the em follows from it, and the lines are exactly that far apart.
        const double emPx = h / (vm.ascentPerEm + vm.descentPerEm);
        r.description = describe(font, emPx);
        // The min keeps rounding from pushing the ascent past the cell, which would make the
        // descent negative.
        r.metrics.ascentPx = std::min(h, static_cast<int>(std::lround(vm.ascentPerEm * emPx)));
        r.metrics.descentPx = h - r.metrics.ascentPx;
    } else {
        // Example: h = -12 gives an em of 12, an ascent of 11 and a descent of 3, so the cell is
        // 14.
        const double emPx = -static_cast<double>(h);
        r.description = describe(font, emPx);
        r.metrics.ascentPx = static_cast<int>(std::lround(vm.ascentPerEm * emPx));
        r.metrics.descentPx = static_cast<int>(std::lround(vm.descentPerEm * emPx));
    }
    r.metrics.heightPx = r.metrics.ascentPx + r.metrics.descentPx;
    return r;
}

GPtr<PangoLayout> makeLayout(PangoContext* context, std::string_view utf8, const Font& font,
                             const PangoFontDescription* description)
{
    GPtr<PangoLayout> layout(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), description);
    if (font.underline || font.strikeout) {
        // A new attribute covers the whole text, so underline and strikeout apply to every
        // character.
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.underline)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.strikeout)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout.get(), attrs);
        // The layout keeps its own reference to the list, so this one can be dropped.
        pango_attr_list_unref(attrs);
    }
    // Pango wants valid UTF-8; bytes that are not become replacement characters.
    gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
    // The length -1 works because the validated copy is NUL-terminated; the copy is freed once the
    // layout has taken the text.
    pango_layout_set_text(layout.get(), valid, -1);
    g_free(valid);
    return layout;
}

}  // namespace

TextExtent measure(std::string_view utf8, const Font& font)
{
    const Resolved r = resolve(font);
    if (utf8.empty())
        return {0, r.metrics.heightPx};
    GPtr<PangoLayout> layout = makeLayout(measuringContext(), utf8, font, r.description.get());
    // With single-paragraph mode, newlines do not start new lines, so the width is that of one
    // line; the height is always the cell height, not Pango's.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    return {logical.width, r.metrics.heightPx};
}

FontMetrics metrics(const Font& font)
{
    return resolve(font).metrics;
}

std::string resolvedFamily(const Font& font)
{
    const Resolved r = resolve(font);
    PangoFont* loaded =
        pango_font_map_load_font(pango_cairo_font_map_get_default(), measuringContext(), r.description.get());
    if (!loaded)
        return {};
    // Describes the font Pango actually matched; an empty string means no font loaded or no family
    // was reported.
    DescriptionPtr got(pango_font_describe(loaded));
    g_object_unref(loaded);
    const char* family = pango_font_description_get_family(got.get());
    return family ? family : "";
}

void draw(cairo_t* cr, std::string_view utf8, const Rect& rect, const Font& font, ColorRef colour, TextFlags flags)
{
    if (utf8.empty())
        return;
    ensureFontsConfigured();
    const Resolved r = resolve(font);
    cairo_save(cr);
    // A context made for this cairo_t follows its target and transform; the save and restore undo
    // the clip and source set below.
    GPtr<PangoContext> context(pango_cairo_create_context(cr));
    pango_cairo_context_set_font_options(context.get(), fontOptions());
    GPtr<PangoLayout> layout = makeLayout(context.get(), utf8, font, r.description.get());

    const bool singleLine = hasFlag(flags, TextFlags::SingleLine);
    pango_layout_set_single_paragraph_mode(layout.get(), singleLine);
    // Wrapping needs a positive width; single-line text never wraps, and it may still be
    // ellipsized.
    if (hasFlag(flags, TextFlags::WordBreak) && !singleLine && rect.width() > 0) {
        pango_layout_set_width(layout.get(), rect.width() * PANGO_SCALE);
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
    } else if (hasFlag(flags, TextFlags::EndEllipsis) && rect.width() > 0) {
        pango_layout_set_width(layout.get(), rect.width() * PANGO_SCALE);
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    const bool centre = hasFlag(flags, TextFlags::Centre);
    const bool right = hasFlag(flags, TextFlags::Right);

    // Lines are placed as Windows places them: one cell height apart, the baseline one ascent below the
    // line's top; each line aligned in the rectangle on its own.
    const int lineCount = pango_layout_get_line_count(layout.get());
    // The block height counts whole cells, so for a 20 px rect with one 16 px line VCentre moves
    // the top down by 2; a block taller than the rect gives a negative offset.
    const int blockHeight = lineCount * r.metrics.heightPx;
    int top = rect.top;
    if (hasFlag(flags, TextFlags::VCentre))
        top += (rect.height() - blockHeight) / 2;
    else if (hasFlag(flags, TextFlags::Bottom))
        top += rect.height() - blockHeight;

    if (!hasFlag(flags, TextFlags::NoClip)) {
        cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
        cairo_clip(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(cr, redOf(colour) / 255.0, greenOf(colour) / 255.0, blueOf(colour) / 255.0);
    for (int i = 0; i < lineCount; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), i);
        PangoRectangle logical;
        pango_layout_line_get_pixel_extents(line, nullptr, &logical);
        // Subtracting the line's logical x lines its logical box up with the rect's left edge;
        // centring a 60 px line in 100 px then adds 20.
        int x = rect.left - logical.x;
        if (centre)
            x += (rect.width() - logical.width) / 2;
        else if (right)
            x += rect.width() - logical.width;
        const int baseline = top + i * r.metrics.heightPx + r.metrics.ascentPx;
        cairo_move_to(cr, x, baseline);
        // The line is drawn with its baseline at the current point.
        pango_cairo_show_layout_line(cr, line);
    }
    cairo_restore(cr);
}

}  // namespace plat::text

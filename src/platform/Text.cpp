#include "platform/Text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace plat::text {

namespace {

constexpr int kDefaultHeightPx = 15;

// One rendering setup for measuring and drawing, so that measured widths are drawn widths.
const cairo_font_options_t* fontOptions()
{
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        return o;
    }();
    return options;
}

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
    pango_font_description_set_family(d.get(), font.face.empty() ? "Sans" : font.face.c_str());
    pango_font_description_set_weight(d.get(), font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d.get(), font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d.get(), emPx * PANGO_SCALE);
    return d;
}

// Cell height (ascent + descent) per em for a face and style, measured once at a large size.
double cellPerEm(const Font& font)
{
    static std::mutex mutex;
    static std::map<std::tuple<std::string, bool, bool>, double> cache;  // guarded by mutex
    const auto key = std::make_tuple(font.face, font.bold, font.italic);
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    constexpr double kReferenceEmPx = 1000;
    double ratio = 1.2;
    DescriptionPtr d = describe(font, kReferenceEmPx);
    if (PangoFontMetrics* m = pango_context_get_metrics(measuringContext(), d.get(), nullptr)) {
        const int cell = pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m);
        if (cell > 0)
            ratio = static_cast<double>(cell) / PANGO_SCALE / kReferenceEmPx;
        pango_font_metrics_unref(m);
    }
    std::lock_guard lock(mutex);
    cache.emplace(key, ratio);
    return ratio;
}

DescriptionPtr descriptionFor(const Font& font)
{
    const int h = font.heightPx == 0 ? kDefaultHeightPx : font.heightPx;
    const double emPx = h < 0 ? -static_cast<double>(h) : h / cellPerEm(font);
    return describe(font, emPx);
}

GPtr<PangoLayout> makeLayout(PangoContext* context, std::string_view utf8, const Font& font)
{
    GPtr<PangoLayout> layout(pango_layout_new(context));
    DescriptionPtr d = descriptionFor(font);
    pango_layout_set_font_description(layout.get(), d.get());
    if (font.underline || font.strikeout) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.underline)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.strikeout)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout.get(), attrs);
        pango_attr_list_unref(attrs);
    }
    // Pango wants valid UTF-8; bytes that are not become replacement characters.
    gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
    pango_layout_set_text(layout.get(), valid, -1);
    g_free(valid);
    return layout;
}

}  // namespace

TextExtent measure(std::string_view utf8, const Font& font)
{
    GPtr<PangoLayout> layout = makeLayout(measuringContext(), utf8, font);
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    return {utf8.empty() ? 0 : logical.width, metrics(font).heightPx};
}

FontMetrics metrics(const Font& font)
{
    DescriptionPtr d = descriptionFor(font);
    PangoFontMetrics* m = pango_context_get_metrics(measuringContext(), d.get(), nullptr);
    if (!m)
        return {};
    FontMetrics out;
    out.ascentPx = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
    out.descentPx = PANGO_PIXELS(pango_font_metrics_get_descent(m));
    out.heightPx = out.ascentPx + out.descentPx;
    pango_font_metrics_unref(m);
    return out;
}

std::string resolvedFamily(const Font& font)
{
    DescriptionPtr d = descriptionFor(font);
    PangoFont* loaded = pango_font_map_load_font(pango_cairo_font_map_get_default(), measuringContext(), d.get());
    if (!loaded)
        return {};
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
    cairo_save(cr);
    GPtr<PangoContext> context(pango_cairo_create_context(cr));
    pango_cairo_context_set_font_options(context.get(), fontOptions());
    GPtr<PangoLayout> layout = makeLayout(context.get(), utf8, font);

    const bool singleLine = hasFlag(flags, TextFlags::SingleLine);
    pango_layout_set_single_paragraph_mode(layout.get(), singleLine);
    if (hasFlag(flags, TextFlags::WordBreak) && !singleLine && rect.width() > 0) {
        pango_layout_set_width(layout.get(), rect.width() * PANGO_SCALE);
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
    } else if (hasFlag(flags, TextFlags::EndEllipsis) && rect.width() > 0) {
        pango_layout_set_width(layout.get(), rect.width() * PANGO_SCALE);
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    // Lines align with each other inside the block; the block then aligns inside the rectangle.
    const bool centre = hasFlag(flags, TextFlags::Centre);
    const bool right = hasFlag(flags, TextFlags::Right);
    pango_layout_set_alignment(layout.get(), centre ? PANGO_ALIGN_CENTER : right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);

    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    int x = rect.left - logical.x;
    if (centre)
        x += (rect.width() - logical.width) / 2;
    else if (right)
        x += rect.width() - logical.width;
    int y = rect.top - logical.y;
    if (hasFlag(flags, TextFlags::VCentre))
        y += (rect.height() - logical.height) / 2;
    else if (hasFlag(flags, TextFlags::Bottom))
        y += rect.height() - logical.height;

    if (!hasFlag(flags, TextFlags::NoClip)) {
        cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
        cairo_clip(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(cr, redOf(colour) / 255.0, greenOf(colour) / 255.0, blueOf(colour) / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

}  // namespace plat::text

/*
 * Wraps a cairo_region_t as a value type, converting Rect to cairo's x/y/width/height form and
 * back. Every constructor and assignment leaves m_region pointing at a live region, so the members
 * call cairo without null checks. Empty Rects are filtered out before they reach cairo: unite and
 * subtract then do nothing, and intersect clears the region.
 */
#include "platform/Region.h"

#include <cairo.h>

#include <utility>

namespace plat {

namespace {

// Empty rects become a zero-size rectangle at the origin.
cairo_rectangle_int_t toCairo(const Rect& r)
{
    if (r.empty())
        return {0, 0, 0, 0};
    return {r.left, r.top, r.width(), r.height()};
}

// Turns width and height back into far edges: {x 2, y 3, w 4, h 5} becomes {2, 3, 6, 8}.
Rect fromCairo(const cairo_rectangle_int_t& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

}  // namespace

Region::Region() : m_region(cairo_region_create()) {}

Region::Region(const Rect& rect) : m_region(nullptr)
{
    cairo_rectangle_int_t r = toCairo(rect);
    m_region = rect.empty() ? cairo_region_create() : cairo_region_create_rectangle(&r);
}

Region::Region(std::span<const Rect> rects) : m_region(cairo_region_create())
{
    for (const Rect& r : rects)
        unite(r);
}

Region::Region(const Region& other) : m_region(cairo_region_copy(other.m_region)) {}

// Starts from a fresh empty region and swaps, so other keeps a live, empty region.
Region::Region(Region&& other) noexcept : m_region(cairo_region_create())
{
    std::swap(m_region, other.m_region);
}

Region& Region::operator=(const Region& other)
{
    if (this != &other) {
        cairo_region_t* copy = cairo_region_copy(other.m_region);
        cairo_region_destroy(m_region);
        m_region = copy;
    }
    return *this;
}

Region& Region::operator=(Region&& other) noexcept
{
    if (this != &other) {
        // After the swap, other holds this object's old region; clear destroys it and gives other
        // an empty one, as the header promises for moved-from Regions.
        std::swap(m_region, other.m_region);
        other.clear();
    }
    return *this;
}

Region::~Region()
{
    cairo_region_destroy(m_region);
}

bool Region::empty() const
{
    return cairo_region_is_empty(m_region);
}

Rect Region::bounds() const
{
    // Returns the default Rect instead of whatever extents cairo reports for an empty region.
    if (empty())
        return {};
    cairo_rectangle_int_t r;
    cairo_region_get_extents(m_region, &r);
    return fromCairo(r);
}

bool Region::contains(Point p) const
{
    return cairo_region_contains_point(m_region, p.x, p.y);
}

bool Region::containsRect(const Rect& rect) const
{
    if (rect.empty())
        return true;
    cairo_rectangle_int_t r = toCairo(rect);
    // OVERLAP_IN means the whole rect lies inside. intersects below also accepts OVERLAP_PART.
    return cairo_region_contains_rectangle(m_region, &r) == CAIRO_REGION_OVERLAP_IN;
}

bool Region::intersects(const Rect& rect) const
{
    if (rect.empty())
        return false;
    cairo_rectangle_int_t r = toCairo(rect);
    return cairo_region_contains_rectangle(m_region, &r) != CAIRO_REGION_OVERLAP_OUT;
}

std::vector<Rect> Region::rects() const
{
    int n = cairo_region_num_rectangles(m_region);
    std::vector<Rect> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(m_region, i, &r);
        out.push_back(fromCairo(r));
    }
    return out;
}

void Region::clear()
{
    cairo_region_destroy(m_region);
    m_region = cairo_region_create();
}

void Region::unite(const Rect& rect)
{
    if (rect.empty())
        return;
    cairo_rectangle_int_t r = toCairo(rect);
    cairo_region_union_rectangle(m_region, &r);
}

void Region::unite(const Region& other)
{
    cairo_region_union(m_region, other.m_region);
}

void Region::intersect(const Rect& rect)
{
    // Intersecting with an empty rect leaves nothing.
    if (rect.empty()) {
        clear();
        return;
    }
    cairo_rectangle_int_t r = toCairo(rect);
    cairo_region_intersect_rectangle(m_region, &r);
}

void Region::intersect(const Region& other)
{
    cairo_region_intersect(m_region, other.m_region);
}

void Region::subtract(const Rect& rect)
{
    if (rect.empty())
        return;
    cairo_rectangle_int_t r = toCairo(rect);
    cairo_region_subtract_rectangle(m_region, &r);
}

void Region::subtract(const Region& other)
{
    cairo_region_subtract(m_region, other.m_region);
}

void Region::offset(int dx, int dy)
{
    cairo_region_translate(m_region, dx, dy);
}

bool Region::operator==(const Region& other) const
{
    return cairo_region_equal(m_region, other.m_region);
}

// Takes a by value, so the caller's region is copied, or moved when an rvalue is passed, and then
// changed in place.
Region united(Region a, const Region& b)
{
    a.unite(b);
    return a;
}

Region intersected(Region a, const Region& b)
{
    a.intersect(b);
    return a;
}

Region subtracted(Region a, const Region& b)
{
    a.subtract(b);
    return a;
}

}  // namespace plat

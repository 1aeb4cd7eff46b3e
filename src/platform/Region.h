#pragma once

#include "platform/Types.h"

#include <span>
#include <vector>

typedef struct _cairo_region cairo_region_t;

namespace plat {

// A set of pixels made of rectangles: the invalid area of a window, the visible part of a window, a clip.
// A value type: copies are independent, a moved-from Region is empty.
class Region {
public:
    Region();
    explicit Region(const Rect& rect);
    explicit Region(std::span<const Rect> rects);
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();

    bool empty() const;
    // The smallest rectangle that holds every pixel; an empty Rect for an empty region.
    Rect bounds() const;
    bool contains(Point p) const;
    // True when every pixel of `rect` lies in the region (an empty rect is contained).
    bool containsRect(const Rect& rect) const;
    bool intersects(const Rect& rect) const;
    // Disjoint rectangles in banded order (top to bottom, then left to right).
    std::vector<Rect> rects() const;

    void clear();
    void unite(const Rect& rect);
    void unite(const Region& other);
    void intersect(const Rect& rect);
    void intersect(const Region& other);
    void subtract(const Rect& rect);
    void subtract(const Region& other);
    void offset(int dx, int dy);

    // Same set of pixels.
    bool operator==(const Region& other) const;

    const cairo_region_t* native() const { return m_region; }

private:
    cairo_region_t* m_region;  // never null
};

// Value forms of the algebra.
Region united(Region a, const Region& b);
Region intersected(Region a, const Region& b);
Region subtracted(Region a, const Region& b);

}  // namespace plat

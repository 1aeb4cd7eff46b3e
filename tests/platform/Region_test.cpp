/*
 * Tests plat::Region, a pixel set built from rectangles. A table checks union, intersection and
 * difference, followed by bounds, point and rectangle queries, offsetting, and copy and move
 * behaviour. Region equality compares the pixels covered, so expected results may be written as
 * any rectangles that cover them.
 */
#include "platform/Region.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using plat::Point;
using plat::Rect;
using plat::Region;

enum class Op { Unite, Intersect, Subtract };

struct AlgebraCase {
    const char* name;
    std::vector<Rect> a;
    Op op;
    std::vector<Rect> b;
    std::vector<Rect> expected;  // any rectangles covering exactly the result
};

// Dispatches to the free functions, which take the left operand by value, so a is moved in. The
// return after the switch covers an Op value outside the three enumerators.
Region apply(Region a, Op op, const Region& b)
{
    switch (op) {
    case Op::Unite: return plat::united(std::move(a), b);
    case Op::Intersect: return plat::intersected(std::move(a), b);
    case Op::Subtract: return plat::subtracted(std::move(a), b);
    }
    return a;
}

TEST(Region, AlgebraTable)
{
    // Worked areas: "overlap union" covers 100 + 100 - 25 = 175 pixels, matching bands of 50 + 75
    // + 50. "hole" covers 100 - 16 = 84 pixels, matching 30 + 12 + 12 + 30.
    const std::vector<AlgebraCase> cases = {
        {"disjoint union", {{0, 0, 10, 10}}, Op::Unite, {{20, 0, 30, 10}}, {{0, 0, 10, 10}, {20, 0, 30, 10}}},
        {"touching union merges", {{0, 0, 10, 10}}, Op::Unite, {{10, 0, 20, 10}}, {{0, 0, 20, 10}}},
        {"overlap union", {{0, 0, 10, 10}}, Op::Unite, {{5, 5, 15, 15}},
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {"union with empty", {{0, 0, 10, 10}}, Op::Unite, {}, {{0, 0, 10, 10}}},
        {"overlap intersection", {{0, 0, 10, 10}}, Op::Intersect, {{5, 5, 15, 15}}, {{5, 5, 10, 10}}},
        {"touching intersection is empty", {{0, 0, 10, 10}}, Op::Intersect, {{10, 0, 20, 10}}, {}},
        {"intersection of two-piece regions", {{0, 0, 10, 10}, {20, 0, 30, 10}}, Op::Intersect,
         {{5, 2, 25, 4}}, {{5, 2, 10, 4}, {20, 2, 25, 4}}},
        {"hole", {{0, 0, 10, 10}}, Op::Subtract, {{3, 3, 7, 7}},
         {{0, 0, 10, 3}, {0, 3, 3, 7}, {7, 3, 10, 7}, {0, 7, 10, 10}}},
        {"subtract everything", {{0, 0, 10, 10}}, Op::Subtract, {{-5, -5, 15, 15}}, {}},
        {"subtract disjoint", {{0, 0, 10, 10}}, Op::Subtract, {{10, 10, 20, 20}}, {{0, 0, 10, 10}}},
        {"empty rect adds nothing", {{0, 0, 10, 10}}, Op::Unite, {{5, 5, 5, 20}}, {{0, 0, 10, 10}}},
    };
    for (const AlgebraCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both operands are built from rectangle lists, so an empty list gives an empty Region.
        const Region result = apply(Region(c.a), c.op, Region(c.b));
        EXPECT_EQ(result, Region(c.expected));
        EXPECT_EQ(result.empty(), c.expected.empty());
        // The rectangles handed out cover the same pixels and do not overlap.
        const std::vector<Rect> rects = result.rects();
        // Rebuilding a region from the rectangles rects() hands out must give back the same
        // region.
        EXPECT_EQ(Region(rects), result);
        // An overlap among the rectangles would count its pixels twice and push this sum above the
        // expected one.
        long area = 0;
        for (const Rect& r : rects)
            area += static_cast<long>(r.width()) * r.height();
        long expectedArea = 0;
        for (const Rect& r : Region(c.expected).rects())
            expectedArea += static_cast<long>(r.width()) * r.height();
        EXPECT_EQ(area, expectedArea);
    }
}

TEST(Region, BoundsContainsAndOffset)
{
    Region r(Rect{0, 0, 10, 10});
    // The bounds span both pieces and the empty gap between them.
    r.unite(Rect{20, 30, 25, 40});
    EXPECT_EQ(r.bounds(), (Rect{0, 0, 25, 40}));
    EXPECT_TRUE(r.contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Point{9, 9}));
    EXPECT_FALSE(r.contains(Point{10, 9}));  // right edge is exclusive
    EXPECT_FALSE(r.contains(Point{15, 15}));
    EXPECT_TRUE(r.containsRect(Rect{2, 2, 8, 8}));
    // {5, 5, 21, 31} reaches into the gap between the pieces, so it is not contained, yet it
    // overlaps the first piece.
    EXPECT_FALSE(r.containsRect(Rect{5, 5, 21, 31}));
    EXPECT_TRUE(r.intersects(Rect{5, 5, 21, 31}));
    // {10, 10, 20, 30} only touches the first piece's bottom-right corner and the second piece's
    // top-left corner. Edges are exclusive, so the two share no pixel.
    EXPECT_FALSE(r.intersects(Rect{10, 10, 20, 30}));

    // Shifting {0, 0, 25, 40} by (-5, 100) gives {-5, 100, 20, 140}.
    r.offset(-5, 100);
    EXPECT_EQ(r.bounds(), (Rect{-5, 100, 20, 140}));
    EXPECT_TRUE(r.contains(Point{-5, 100}));
    EXPECT_EQ(Region().bounds(), Rect{});
}

TEST(Region, CopiesAreIndependentAndMovedFromIsEmpty)
{
    Region a(Rect{0, 0, 10, 10});
    Region b = a;
    // Subtracting from the copy leaves the original untouched.
    b.subtract(Rect{0, 0, 5, 10});
    EXPECT_EQ(a.bounds(), (Rect{0, 0, 10, 10}));
    EXPECT_EQ(b.bounds(), (Rect{5, 0, 10, 10}));

    // Moving leaves the source empty rather than unspecified.
    Region c = std::move(a);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is documented
    EXPECT_EQ(c.bounds(), (Rect{0, 0, 10, 10}));
    a = c;
    // Intersecting with the empty Rect{} empties a and leaves c, its source, as it was.
    a.intersect(Rect{});
    EXPECT_TRUE(a.empty());
    EXPECT_FALSE(c.empty());
    c = std::move(b);
    EXPECT_EQ(c.bounds(), (Rect{5, 0, 10, 10}));
    EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace

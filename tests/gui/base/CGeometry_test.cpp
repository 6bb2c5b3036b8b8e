/*
 * Checks rectangle arithmetic, including two different edge rules: a point on the right or bottom
 * edge counts as a hit, while rectangles that merely touch there do not overlap.
 */
#include "gui/base/CGeometry.h"

#include <gtest/gtest.h>

TEST(CGeometry, HitRuleIncludesRightAndBottomEdges)
{
    const CRect r(10, 10, 20, 20);
    struct Case
    {
        CPoint p;
        bool inside;
    };
    for (const Case& c : {Case{{10, 10}, true}, Case{{20, 20}, true}, Case{{21, 20}, false},
                          Case{{20, 21}, false}, Case{{9, 15}, false}, Case{{15, 9}, false}})
        EXPECT_EQ(kvPointInside(r, c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST(CGeometry, BoundUniteAndOverlap)
{
    CRect a(0, 0, 10, 10);
    // Working on a copy keeps a at (0, 0, 10, 10) for the checks below.
    EXPECT_EQ(CRect(a).bound(CRect(5, 5, 20, 20)), CRect(5, 5, 10, 10));
    EXPECT_TRUE(CRect(a).bound(CRect(20, 20, 30, 30)).isEmpty());
    EXPECT_EQ(CRect(a).unite(CRect(20, 5, 30, 8)), CRect(0, 0, 30, 10));
    // An empty rectangle adds nothing to a union, on either side.
    EXPECT_EQ(CRect().unite(a), a);
    EXPECT_EQ(CRect(a).unite(CRect()), a);
    EXPECT_TRUE(a.rectOverlap(CRect(9, 9, 12, 12)));
    EXPECT_FALSE(a.rectOverlap(CRect(10, 0, 12, 10))); // touching edges share no pixel
    EXPECT_EQ(CRect(a).moveTo(5, 7), CRect(5, 7, 15, 17));
}

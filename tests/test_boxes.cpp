// Box and circle objects: size repairs and fall-out margins, the record and body they make, a full
// table refusing them, the out-of-play test, the world-to-pixel and angle conversions, the corner
// formula and the per-frame refresh and outline.
#include <gtest/gtest.h>

#include <cmath>

#include "Boxes.h"
#include "Circles.h"
#include "KELlib.h"
#include "main.h"

namespace {

// Each fixture test starts from a newly initialised world, creates objects through the Phy_
// functions, and reads results from the newest entry in boxes and from the Box2D body attached to
// it. The two must be checked separately, because the record holds whole pixels while the body
// holds fractional world units, 20 pixels to the unit. Refresh tests move the body directly and
// then call the update function, so data flows from body to record. Drawing tests clear the vector
// list of background 3 first and then walk it. The conversion and corner tests are pure arithmetic
// and use no fixture.
class BoxesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KEL_Init(); }
    void SetUp() override {
        InitWorld();
        // Fetched after InitWorld in every SetUp, so that no test works with a pointer taken
        // before the world was set up.
        world = Box2D_Stuff.world;
    }
    // The object most recently created.
    box_type& Newest() { return boxes[boxindex[nboxes - 1]]; }
    // Largest |x| and |y| of the newest box's polygon, in world units.
    b2Vec2 PolygonExtent() {
        // The cast is unchecked, so call this only while the newest object is a box; a circle's
        // fixture holds a different shape class.
        const auto* poly = static_cast<const b2PolygonShape*>(Newest().body->GetFixtureList()->GetShape());
        b2Vec2 e(0, 0);
        for (int i = 0; i < poly->m_count; i++) {
            e.x = std::fmax(e.x, std::fabs(poly->m_vertices[i].x));
            e.y = std::fmax(e.y, std::fabs(poly->m_vertices[i].y));
        }
        return e;
    }
    b2World* world = nullptr;
};

TEST_F(BoxesTest, BoxSizeRepairsAndMargins) {
    struct Case {
        float w, h;
        int halfw, halfh, margin;
        float bodyw, bodyh;  // polygon half extents in world units
    };
    // Negative sizes lose their sign and exact zeros become 1, while a fraction survives in the
    // body alone: 7.9 gives a halfw of 7 but a polygon half extent of 7.9 / 20 = 0.395.
    const Case cases[] = {
        {40, 10, 40, 10, 61, 2.0f, 0.5f},
        {-40, -10, 40, 10, 61, 2.0f, 0.5f},  // dragged from bottom-right to top-left
        {0, 5, 1, 5, 9, 0.05f, 0.25f},       // zero becomes 1 pixel
        {0, 0, 1, 1, 3, 0.05f, 0.05f},
        {0.5f, 3, 0, 3, 6, 0.025f, 0.15f},   // the body keeps the half pixel, the record truncates
        {7.9f, -2.5f, 7, 2, 13, 0.395f, 0.125f},
    };
    for (const Case& c : cases) {
        Phy_CreateBox(world, 1, 100, 100, c.w, c.h);
        const box_type& r = Newest();
        EXPECT_EQ(r.halfw, c.halfw) << c.w << "x" << c.h;
        EXPECT_EQ(r.halfh, c.halfh) << c.w << "x" << c.h;
        EXPECT_EQ(r.margin, c.margin) << c.w << "x" << c.h;
        const b2Vec2 e = PolygonExtent();
        EXPECT_NEAR(e.x, c.bodyw, 1e-6) << c.w << "x" << c.h;
        EXPECT_NEAR(e.y, c.bodyh, 1e-6) << c.w << "x" << c.h;
    }
}

TEST_F(BoxesTest, BoxRecordAndBody) {
    Phy_CreateBoxEx(world, 1, 100.7f, -20.7f, 20, 10, 128);
    box_type& r = Newest();
    EXPECT_EQ(r.state, 1);
    EXPECT_EQ(r.shape, 0);
    EXPECT_EQ(r.dynamic, 1);
    EXPECT_EQ(r.jointcount, 0);
    EXPECT_EQ(r.angle, 128);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, -20);  // truncated toward zero
    EXPECT_EQ(r.body->GetType(), b2_dynamicBody);
    // The user data holds the object's slot in boxes, not its position in boxindex.
    EXPECT_EQ(r.body->GetUserData().pointer, (uintptr_t)boxindex[nboxes - 1]);
    EXPECT_TRUE(r.body->IsAwake());
    // The body keeps the fraction that the record dropped: 100.7 / 20 = 5.035, although r.x is
    // 100.
    EXPECT_NEAR(r.body->GetPosition().x, 100.7f / 20.0, 1e-6);
    // 128 * 0.012271484 lies just below pi / 2, so reading it back gives 127.
    EXPECT_FLOAT_EQ(r.body->GetAngle(), 1.57075f);
    const b2Fixture* fx = r.body->GetFixtureList();
    EXPECT_FLOAT_EQ(fx->GetFriction(), 0.3f);
    EXPECT_FLOAT_EQ(fx->GetRestitution(), 0.3f);
    EXPECT_FLOAT_EQ(fx->GetDensity(), 1.0f);
    EXPECT_NEAR(r.body->GetMass(), 2.0f * 1.0f, 1e-5);  // 2 m by 1 m at density 1
    // The record holds the angle passed at creation until this call replaces it with one computed
    // from the body.
    Phy_UpdateBox((unsigned char)boxindex[nboxes - 1]);
    EXPECT_EQ(r.angle, 127);

    Phy_CreateBox(world, 0, 50, 50, 5, 5);
    EXPECT_EQ(Newest().body->GetType(), b2_staticBody);
    Phy_CreateBox(world, 2, 50, 50, 5, 5);  // only 1 means dynamic
    EXPECT_EQ(Newest().body->GetType(), b2_staticBody);
}

TEST_F(BoxesTest, CircleRepairsAndMargins) {
    struct Case {
        float radius;
        int halfw, margin;
        float worldradius;
    };
    // A radius below 2 becomes 2, and a negative one is not flipped as a box's size is: -3 gives
    // 2, not 3. In these cases the margin is the whole-pixel radius plus 3, so 10.9 gives 10 + 3 =
    // 13, while the body keeps 10.9 / 20 = 0.545.
    const Case cases[] = {
        {1.5f, 2, 5, 0.1f}, {-3, 2, 5, 0.1f}, {2, 2, 5, 0.1f}, {10, 10, 13, 0.5f}, {10.9f, 10, 13, 0.545f},
    };
    for (const Case& c : cases) {
        Phy_CreateCircle(world, 1, 60, 70, c.radius);
        const box_type& r = Newest();
        EXPECT_EQ(r.shape, 1) << c.radius;
        EXPECT_EQ(r.angle, 0) << c.radius;
        EXPECT_EQ(r.halfw, c.halfw) << c.radius;
        EXPECT_EQ(r.margin, c.margin) << c.radius;
        const b2Fixture* fx = r.body->GetFixtureList();
        EXPECT_NEAR(fx->GetShape()->m_radius, c.worldradius, 1e-6) << c.radius;
        EXPECT_FLOAT_EQ(fx->GetDensity(), 0.125f) << c.radius;
    }
}

TEST_F(BoxesTest, FullTableRefusesCreation) {
    while (nboxes < MAX_BOXES) Phy_CreateBox(world, 0, 100, 100, 5, 5);
    // Counted once the table is full, so a refused call that still left a body behind without a
    // record would show up here. The filling loop ends only because every creation raises nboxes.
    const int bodies = world->GetBodyCount();
    Phy_CreateBox(world, 1, 100, 100, 5, 5);
    Phy_CreateCircle(world, 1, 100, 100, 5);
    EXPECT_EQ(nboxes, MAX_BOXES);
    EXPECT_EQ(world->GetBodyCount(), bodies);
    EXPECT_EQ(Phy_TakeSlot(), -1);
}

TEST_F(BoxesTest, OutOfPlayThresholds) {
    Phy_CreateBox(world, 1, 100, 100, 40, 10);  // margin 61
    const int16_t slot = boxindex[nboxes - 1];
    struct Case {
        int x, y;
        bool out;
    };
    // Each pair lies one pixel either side of a limit. The sideways limits are symmetric, but the
    // vertical ones are not: an object may be far higher above the screen than below it.
    const Case cases[] = {
        {100, 401, false}, {100, 402, true},     {1360, 100, false}, {1361, 100, true},
        {-1360, 100, false}, {-1361, 100, true}, {100, -8680, false}, {100, -8681, true},
    };
    for (const Case& c : cases) {
        box_type& r = boxes[slot];
        // Put back in play for each case, since an earlier case may have left the state at 2.
        r.state = 1;
        r.x = c.x;
        r.y = c.y;
        CheckBoxOut(slot);
        EXPECT_EQ(r.state, c.out ? 2 : 1) << c.x << "," << c.y;
    }
}

TEST(BoxConversions, WorldToPixelTruncatesAndWraps) {
    struct Case {
        float world;
        int pixels;
    };
    // The scale is 20 pixels to the unit: -0.026 gives -0.52, which truncates to 0, and 1700 gives
    // 34000, which exceeds 32767 and wraps to -31536.
    const Case cases[] = {
        {264.0f / 20.0f, 263},  // 13.19999981 comes back one pixel short
        {321.0f / 20.0f, 320},
        {2.5f, 50},
        {-0.026f, 0},           // toward zero, not down
        {-0.5f, -10},
        {1700.0f, 34000 - 65536},  // wrapped to 16 bits
    };
    for (const Case& c : cases) EXPECT_EQ(Phy_ToPixel(c.world), c.pixels) << c.world;
}

TEST(BoxConversions, RadiansToTableAngle) {
    struct Case {
        float radians;
        int angle;
    };
    // A full turn is 512 steps, so 0.5 radians is about 40.7 steps and truncates to 40. The result
    // is not folded into one turn: -7 radians stays at -570.
    const Case cases[] = {{-0.5f, -40}, {0.5f, 40}, {1.0f, 81}, {-7.0f, -570}, {0.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(Phy_TableAngle(c.radians), c.angle) << c.radians;
}

TEST(BoxCorners, FormulaWithFlooringShift) {
    struct Case {
        int x, y, w, h, angle;
        int corners[8];
    };
    // Corners run from (x - w, y + h) through (x + w, y + h) and (x + w, y - h) to (x - w, y - h)
    // at angle 0. Opposite corners mirror each other through the centre even after rounding: in
    // the second case 87 + 113 = 2 * 100 and 68 + 32 = 2 * 50. Angles 512 apart give the same
    // corners.
    const Case cases[] = {
        {100, 50, 20, 10, 0, {80, 60, 120, 60, 120, 40, 80, 40}},
        {100, 50, 20, 10, -40, {87, 68, 122, 49, 113, 32, 78, 51}},  // sine 472, cosine 88
        {100, 50, 20, 10, 512 - 40, {87, 68, 122, 49, 113, 32, 78, 51}},
        {0, 0, 5, 3, 0, {-5, 3, 5, 3, 5, -3, -5, -3}},  // -4.5 floors to -5
    };
    for (const Case& c : cases) {
        int32_t out[8];
        Phy_BoxCorners(c.x, c.y, c.w, c.h, c.angle, out);
        for (int k = 0; k < 8; k++) EXPECT_EQ(out[k], c.corners[k]) << "angle " << c.angle << " entry " << k;
    }
}

TEST_F(BoxesTest, UpdateBoxReadsBodyAndMarksOutOfPlay) {
    Phy_CreateBox(world, 1, 100, 50, 20, 10);
    const int16_t slot = boxindex[nboxes - 1];
    box_type& r = boxes[slot];
    r.body->SetTransform(r.body->GetPosition(), -0.5f);
    Phy_UpdateBox((unsigned char)slot);
    EXPECT_EQ(r.angle, -40);
    // The same corners as the formula test gives for angle -40, because -0.5 radians converts to
    // -40 and the centre and half sizes match.
    const int expected[8] = {87, 68, 122, 49, 113, 32, 78, 51};
    for (int k = 0; k < 8; k++) EXPECT_EQ(r.corners[k], expected[k]) << k;
    EXPECT_EQ(r.state, 1);

    r.body->SetTransform(b2Vec2(5.0f, 500.0f / 20.0f), 0.0f);  // far below the screen
    Phy_UpdateBox((unsigned char)slot);
    EXPECT_EQ(r.y, 500);
    EXPECT_EQ(r.state, 2);
}

TEST_F(BoxesTest, CircleKeepsAngleZeroWhileItsCrossTurns) {
    Phy_CreateCircle(world, 1, 100, 100, 40);
    const int16_t slot = boxindex[nboxes - 1];
    box_type& r = boxes[slot];
    r.body->SetTransform(b2Vec2(4.0f, 4.0f), 1.0f);  // table angle 81
    // Empties the list so that the counts below cover only what this one update draws.
    KEL_ResetVecto(3);
    Phy_UpdateCircle((unsigned char)slot);
    EXPECT_EQ(r.angle, 0);
    EXPECT_EQ(r.x, 80);
    EXPECT_EQ(r.y, 80);
    // q = 10: dx = (KEL_SIN[209] * 10) >> 8 = 5, dy = (KEL_SIN[81] * 10) >> 8 = 8.
    int circles = 0, lines = 0;
    bool first = false, second = false;
    for (kel_vectObject* o = kel_bg[3].vecto; o; o = o->next) {
        if (o->type == 3) circles++;
        if (o->type != 0) continue;
        lines++;
        // The centre (80, 80) minus and plus (5, 8); the other arm uses (8, -5), a quarter turn
        // away. Endpoint order matters to both comparisons.
        if (o->x1 == 75 && o->y1 == 72 && o->x2 == 85 && o->y2 == 88) first = true;
        if (o->x1 == 72 && o->y1 == 85 && o->x2 == 88 && o->y2 == 75) second = true;
    }
    EXPECT_EQ(circles, 1);
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST_F(BoxesTest, ShowBoxDrawsClosedOutline) {
    KEL_ResetVecto(3);
    ShowBox(1, 2, 3, 4, 5, 6, 7, 8, 0xF800);
    // Each side starts where the previous one ended, and the last returns to the first corner. The
    // sides may be listed in any order, and the total of 4 together with all four flags rules out
    // extras and duplicates.
    const int expected[4][4] = {{1, 2, 3, 4}, {3, 4, 5, 6}, {5, 6, 7, 8}, {7, 8, 1, 2}};
    bool found[4] = {};
    int n = 0;
    for (kel_vectObject* o = kel_bg[3].vecto; o; o = o->next, n++) {
        EXPECT_EQ(o->type, 0);
        EXPECT_EQ(o->alpha, 32);
        for (int k = 0; k < 4; k++)
            if (o->x1 == expected[k][0] && o->y1 == expected[k][1] && o->x2 == expected[k][2] &&
                o->y2 == expected[k][3])
                found[k] = true;
    }
    EXPECT_EQ(n, 4);
    for (int k = 0; k < 4; k++) EXPECT_TRUE(found[k]) << "side " << k;
}

}  // namespace

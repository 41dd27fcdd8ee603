// The sine table, the direction finder KEL_GetAngle and the one-step turn KEL_AdjustAngle.
#include <gtest/gtest.h>

#include <cstdint>

#include "kel_math.h"

TEST(KelSin, TableValues) {
    EXPECT_EQ(KEL_SIN[0], 0);
    EXPECT_EQ(KEL_SIN[1], 3);
    EXPECT_EQ(KEL_SIN[2], 6);
    EXPECT_EQ(KEL_SIN[64], 181);
    EXPECT_EQ(KEL_SIN[128], 256);
    EXPECT_EQ(KEL_SIN[384], -256);
    for (int i = 0; i < 256; i++) EXPECT_EQ(KEL_SIN[i], -KEL_SIN[i + 256]) << i;
}

struct AngleCase {
    int x0, y0, x1, y1;
    int expected;
};

TEST(KelGetAngle, ProbeSearchResults) {
    const AngleCase cases[] = {
        {0, 0, 10, 0, 0},       {0, 0, 0, -10, 128},    {0, 0, -10, 0, 256},   {0, 0, 0, 10, 384},
        {0, 0, 10, -10, 64},    {0, 0, 10, 10, 448},    {0, 0, -1, -1, 192},   {0, 0, 3, 4, 437},
        {0, 0, -3, -4, 181},    {120, 160, 100, 300, 376}, {0, 0, 1000, 1, 507}, {100, 100, 100, 100, 434},
    };
    for (const AngleCase& c : cases)
        EXPECT_EQ(KEL_GetAngle(c.x0, c.y0, c.x1, c.y1), c.expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << ","
                                                                     << c.y1;
}

TEST(KelAdjustAngle, OneStepTowardsThePoint) {
    EXPECT_EQ(KEL_AdjustAngle(0, 1, 0, 0, 0, -10), 1);
    EXPECT_EQ(KEL_AdjustAngle(10, 5, 0, 0, 10, 0), 5);
    EXPECT_EQ(KEL_AdjustAngle(0, 16, 0, 0, 0, 10), 496);
    EXPECT_EQ(KEL_AdjustAngle(700, 0, 0, 0, 10, 0), 700 & 511);
}

// Far apart points: the squared probe distances pass 63 and 64 bits (-8000000 .. 8000000 is inside
// the documented range, INT32_MIN/MAX far outside it). The result must be defined (the sanitizer
// build halts on an overflow) and the one the same direction gives at an eighth of the distance,
// where the sums are small: far away, the distance's linear term decides every comparison. The
// pairs 11.9 M pixels apart put the probe distances right at 2^63, where a wrapped sum turned
// pointing right into 367.
TEST(KelGetAngle, ExtremeCoordinatesAreExactAndScaleFree) {
    struct Points {
        int32_t x0, y0, x1, y1;
    };
    const int32_t big = 8000000, huge = INT32_MAX;
    const Points cases[] = {
        {-big, -big, big, big}, {big, big, -big, -big},     {-big, big, big, -big},
        {big, -big, -big, big}, {-big, 0, big, 0},          {0, big, 0, -big},
        {-big, -big, big, big / 3}, {INT32_MIN, INT32_MIN, huge, huge}, {huge, 0, INT32_MIN, 0},
        {0, INT32_MIN, huge / 5, huge}, {-5931641, 0, 5931642, 0}, {-5755446, 1434994, 5755447, -1434994},
    };
    for (const Points& c : cases) {
        // The same direction from (0, 0) at an eighth of the distance.
        const int32_t nx = (int32_t)(((int64_t)c.x1 - c.x0) / 8), ny = (int32_t)(((int64_t)c.y1 - c.y0) / 8);
        const int expected = KEL_GetAngle(0, 0, nx, ny);
        EXPECT_EQ(KEL_GetAngle(c.x0, c.y0, c.x1, c.y1), expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        EXPECT_EQ(KEL_AdjustAngle((uint16_t)expected, 3, c.x0, c.y0, c.x1, c.y1),
                  KEL_AdjustAngle((uint16_t)expected, 3, 0, 0, nx, ny));
    }
    EXPECT_EQ(KEL_GetAngle(-big, -big, big, big), 448);  // down and to the right
    EXPECT_EQ(KEL_GetAngle(-5931641, 0, 5931642, 0), 0);
    EXPECT_EQ(KEL_GetAngle(-5755446, 1434994, 5755447, -1434994), 15);
}

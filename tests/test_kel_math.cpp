#include <gtest/gtest.h>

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

// The arrow keys' tilt: where each combination of held arrows pulls, how fast the pull swings,
// that letting go brings it back by the way it went, and that a reading at rest is left alone.
#include <gtest/gtest.h>

#include <cmath>

#include "kel_arrowtilt.h"
#include "kel_host.h"

namespace {

struct Reading {
    int16_t x = 0, y = 600;
};

// Holds the arrows for ms milliseconds in frames of 33 ms; returns the last reading.
Reading Hold(KEL_ArrowTilt* t, unsigned held, uint32_t ms, uint32_t* now, int* changes = nullptr) {
    Reading r;
    r.x = (int16_t)std::lround(-600 * std::sin(t->angle));
    r.y = (int16_t)std::lround(600 * std::cos(t->angle));
    for (uint32_t end = *now + ms; *now < end;) {
        *now += 33;
        if (kel_arrowtilt_step(t, held, *now, &r.x, &r.y) && changes) ++*changes;
    }
    return r;
}

const unsigned L = KEL_ARROW_LEFT, U = KEL_ARROW_UP, R = KEL_ARROW_RIGHT, D = KEL_ARROW_DOWN;

}  // namespace

TEST(ArrowTilt, HeldArrowsSetWherePullGoes) {
    const struct {
        unsigned held;
        int16_t x, y;
    } cases[] = {
        {L, -600, 0},    {R, 600, 0},     {U, 0, -600},      {D, 0, 600},        {0, 0, 600},
        {L | U, -424, -424}, {R | U, 424, -424}, {L | D, -424, 424}, {R | D, 424, 424},
        {L | R, 0, 600}, {U | D, 0, 600}, {L | R | U, 0, -600}, {L | U | R | D, 0, 600},
    };
    for (const auto& c : cases) {
        KEL_ArrowTilt t;
        uint32_t now = 1000;
        Hold(&t, 0, 33, &now);
        const Reading r = Hold(&t, c.held, 1500, &now);
        EXPECT_EQ(r.x, c.x) << "held " << c.held;
        EXPECT_EQ(r.y, c.y) << "held " << c.held;
    }
}

TEST(ArrowTilt, SwingsHalfATurnASecondAndBackOnRelease) {
    KEL_ArrowTilt t;
    uint32_t now = 5000;
    Hold(&t, 0, 33, &now);
    // A quarter of a second of Left: an eighth of a turn, the pull down and to the left.
    int16_t x, y;
    now += 250;
    ASSERT_EQ(kel_arrowtilt_step(&t, L, now, &x, &y), 1);
    EXPECT_EQ(x, -424);
    EXPECT_EQ(y, 424);
    // Up from there turns on by the left and reaches upside down after another 3/8 of a turn.
    Reading r = Hold(&t, U, 693, &now);
    EXPECT_LT(r.x, -50);  // not there yet after 0.69 s
    r = Hold(&t, U, 66, &now);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, -600);
    // Let go: back to straight down within a second, by the left (x never positive on the way).
    int changes = 0;
    for (int f = 0; f < 32; f++) {
        r = Hold(&t, 0, 33, &now, &changes);
        EXPECT_LE(r.x, 0) << "frame " << f;
    }
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 600);
    EXPECT_EQ(changes, 31);  // 1 s: 31 frames of 33 ms, then still
    // At rest nothing changes, so nothing overwrites another source's reading.
    changes = 0;
    Hold(&t, 0, 2000, &now, &changes);
    Hold(&t, D, 2000, &now, &changes);
    EXPECT_EQ(changes, 0);
}

TEST(ArrowTilt, StallsAndFirstStepDoNotJump) {
    KEL_ArrowTilt t;
    int16_t x = 7, y = 7;
    // The first step has no elapsed time: nothing turns, whatever is held.
    EXPECT_EQ(kel_arrowtilt_step(&t, L, 123456, &x, &y), 0);
    // A stall of a minute ends exactly at the target, not past it.
    EXPECT_EQ(kel_arrowtilt_step(&t, R, 123456 + 60000, &x, &y), 1);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 0);
    // The tick count wrapping round keeps the elapsed time right.
    KEL_ArrowTilt w;
    kel_arrowtilt_step(&w, 0, 0xFFFFFFF0u, &x, &y);
    kel_arrowtilt_step(&w, L, 0xFFFFFFF0u + 250, &x, &y);
    EXPECT_NEAR(w.angle, M_PI / 4, 1e-9);
}

TEST(ArrowTilt, WritesTheSharedReadingUnlessASensorFeedsIt) {
    KEL_Tilt reading;
    reading.TiltX = 11;
    reading.TiltY = 22;
    kel_tilt = &reading;
    kel_tiltsensor = 1;
    kel_arrowtilt(0, 100);
    kel_arrowtilt(L, 2100);
    EXPECT_EQ(reading.TiltX.load(), 11);
    kel_tiltsensor = 0;
    kel_arrowtilt(0, 4100);  // swings back from the left: written
    EXPECT_EQ(reading.TiltX.load(), 0);
    EXPECT_EQ(reading.TiltY.load(), 600);
    reading.TiltX = 300;  // a script's tilt stays while no arrow moves the pull
    kel_arrowtilt(0, 6100);
    EXPECT_EQ(reading.TiltX.load(), 300);
    kel_tilt = nullptr;
}

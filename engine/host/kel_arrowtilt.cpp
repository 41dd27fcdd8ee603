// The arrow keys' tilt, shared by the SDL and browser backends.
#include "kel_arrowtilt.h"

#include <cmath>

#include "kel_host.h"

static const double kTurnPerSecond = M_PI;  // half a turn
static const double kOneG = 600.0;

int kel_arrowtilt_step(KEL_ArrowTilt* t, unsigned held, uint32_t now, int16_t* x, int16_t* y) {
    const uint32_t dt = t->ticks ? now - t->ticks : 0;
    t->ticks = now ? now : 1;
    // The pull's direction on the screen: right and down positive.
    const int dx = ((held & KEL_ARROW_RIGHT) ? 1 : 0) - ((held & KEL_ARROW_LEFT) ? 1 : 0);
    const int dy = ((held & KEL_ARROW_DOWN) ? 1 : 0) - ((held & KEL_ARROW_UP) ? 1 : 0);
    const double target = dx == 0 && dy == 0 ? 0.0 : std::atan2(-dx, dy);
    // The way to turn, the shorter one. Exactly opposite (upside down and back) it turns back
    // through the side it is on, so that letting go of Up swings back the way it came; from
    // straight down, Up turns by the left.
    double diff = std::remainder(target - t->angle, 2 * M_PI);
    if (std::fabs(diff) >= M_PI - 1e-9) diff = t->angle > 0 ? -M_PI : M_PI;
    if (diff == 0) return 0;
    const double most = kTurnPerSecond * dt / 1000.0;
    if (most <= 0) return 0;
    const double before = t->angle;
    t->angle = std::fabs(diff) <= most ? before + diff : before + (diff > 0 ? most : -most);
    if (t->angle > M_PI || t->angle < -M_PI) t->angle = std::remainder(t->angle, 2 * M_PI);
    *x = (int16_t)std::lround(-kOneG * std::sin(t->angle));
    *y = (int16_t)std::lround(kOneG * std::cos(t->angle));
    return 1;
}

void kel_arrowtilt(unsigned held, uint32_t now) {
    static KEL_ArrowTilt state;
    int16_t x, y;
    // Stepped even while a sensor feeds the reading, so that a long sensor run is no jump later.
    if (!kel_arrowtilt_step(&state, held, now, &x, &y) || !kel_tilt || kel_tiltsensor) return;
    kel_tilt->TiltX.store(x, std::memory_order_relaxed);
    kel_tilt->TiltY.store(y, std::memory_order_relaxed);
}

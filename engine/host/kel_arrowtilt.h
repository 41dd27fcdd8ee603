// The arrow keys as a tilt sensor, for a desktop or a page without one: gravity pulls toward the
// held arrows (two for a diagonal; opposite ones cancel) and straight down when none is held, as
// a device held tipped that way and let go again. The pull keeps its strength (1 g, 600 reading
// units) and swings toward its new direction at half a turn per second, the shorter way round,
// so objects are seen to slide as the world tips; upside down (Up) and back again go round the
// same side. One function for every backend that reads arrow keys.
#pragma once
#include <cstdint>

enum { KEL_ARROW_LEFT = 1, KEL_ARROW_UP = 2, KEL_ARROW_RIGHT = 4, KEL_ARROW_DOWN = 8 };

struct KEL_ArrowTilt {
    double angle = 0.0;   // radians from straight down, growing toward the left; within -pi..pi
    uint32_t ticks = 0;   // the tick count of the last step, 0 before the first
};

// One step: turns t toward the direction of the held arrows for the milliseconds since the last
// step (now in ms). Returns 1 when the direction changed, with the new reading in x, y.
int kel_arrowtilt_step(KEL_ArrowTilt* t, unsigned held, uint32_t now, int16_t* x, int16_t* y);

// The backends' call, once a frame: steps the process's arrow tilt and writes a changed reading
// into kel_tilt, unless a real tilt sensor feeds it (kel_tiltsensor). A reading that does not
// change is left alone, so a script's tilt stays while no arrow moves it.
void kel_arrowtilt(unsigned held, uint32_t now);

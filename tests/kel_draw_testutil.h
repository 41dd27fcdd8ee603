// Helpers for the frame-buffer tests: a clean screen with a full-screen window, and the set of
// pixels a drawing changed.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "KELlib.h"

typedef std::map<std::pair<int, int>, Color16> PixelMap;  // (x, y) -> colour

inline void kel_test_screen(Color16 fill) {
    for (auto& p : kel_truebuffer) p = fill;
    kel_buffer = kel_truebuffer;
    for (int i = 0; i < KEL_NWINDOWS; i++) kel_truewindow[i] = {0, 0, KEL_SCREEN_W - 1, KEL_SCREEN_H - 1};
    kel_curwindow = 0;
    kel_cursprite = -1;
}

inline Color16 kel_test_px(int x, int y) { return kel_truebuffer[y * KEL_SCREEN_W + x]; }

// Every pixel that differs from the fill colour.
inline PixelMap kel_test_changed(Color16 fill) {
    PixelMap m;
    for (int y = 0; y < KEL_SCREEN_H; y++)
        for (int x = 0; x < KEL_SCREEN_W; x++)
            if (kel_test_px(x, y) != fill) m[{x, y}] = kel_test_px(x, y);
    return m;
}

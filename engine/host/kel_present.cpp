// The window and its picture: the layout from the screen's size, the window's creation and
// closing, and the frame presented as it is, turned by a quarter turn or doubled.
#include <cstdlib>
#include <cstring>

#include "KELlib.h"
#include "kel_fullscreen.h"
#include "kel_main.h"
#include "kel_shell.h"

int16_t HEIGHT = 320;
KEL_HWND kel_hwnd = 0;
Color16* hbitmap = nullptr;
int32_t hbitmap_w = 0, hbitmap_h = 0;
uint8_t kel_softrotate = 0;
uint8_t kel_softzoom = 0;
Color16* kel_rotatebuffer = nullptr;

static int32_t window_w = 240, window_h = 320;

void kel_setlayout(int32_t screenw, int32_t screenh, int32_t* winw, int32_t* winh) {
    free(kel_rotatebuffer);
    kel_rotatebuffer = nullptr;
    kel_softrotate = kel_softzoom = 0;
    HEIGHT = (int16_t)screenh;
    if (screenh == 240 && screenw == 320) {
        HEIGHT = 320;
        kel_softrotate = 1;
        kel_rotatebuffer = (Color16*)calloc(320 * 240, sizeof(Color16));
    }
    if (HEIGHT == 640) {
        kel_softzoom = 1;
        HEIGHT = 320;
        kel_rotatebuffer = (Color16*)calloc(480 * 640, sizeof(Color16));
    }
    if (kel_softzoom) {
        window_w = 480, window_h = 640;
    } else if (kel_softrotate) {
        window_w = 320, window_h = 240;
    } else {
        window_w = 240, window_h = HEIGHT;
    }
    *winw = window_w;
    *winh = window_h;
    if (hbitmap) kel_createbitmap();  // an open window must not keep presenting the freed image
}

// The picture handed to the platform is the frame itself in the normal layout and the turned or
// doubled image otherwise, so presenting copies nothing more than the platform's own transfer.
// Only a screen taller than the frame (never one of the recognised layouts) needs a bitmap of its
// own, holding the frame over black.
static Color16* own_bitmap = nullptr;

void kel_createbitmap() {
    free(own_bitmap);
    own_bitmap = nullptr;
    hbitmap_w = window_w;
    hbitmap_h = window_h;
    if (kel_rotatebuffer)
        hbitmap = kel_rotatebuffer;
    else if (window_w == KEL_SCREEN_W && window_h <= KEL_SCREEN_H)
        hbitmap = kel_truebuffer;
    else
        hbitmap = own_bitmap = (Color16*)calloc((size_t)hbitmap_w * hbitmap_h, sizeof(Color16));
}

void kel_releasebitmap() {
    free(own_bitmap);
    own_bitmap = nullptr;
    hbitmap = nullptr;
    hbitmap_w = hbitmap_h = 0;
}

static void rotateframe() {
    const Color16* src = kel_truebuffer;
    for (int32_t y = 0; y < KEL_SCREEN_H; y++)
        for (int32_t x = 0; x < KEL_SCREEN_W; x++) kel_rotatebuffer[(239 - x) * 320 + y] = src[y * KEL_SCREEN_W + x];
}

static void zoomframe() {
    const Color16* src = kel_truebuffer;
    for (int32_t y = 0; y < KEL_SCREEN_H; y++) {
        uint32_t* row0 = (uint32_t*)(kel_rotatebuffer + (2 * y) * 480);
        uint32_t* row1 = (uint32_t*)(kel_rotatebuffer + (2 * y + 1) * 480);
        for (int32_t x = 0; x < KEL_SCREEN_W; x++) {
            uint32_t p = src[y * KEL_SCREEN_W + x];
            row0[x] = row1[x] = p | (p << 16);  // two pixels per store
        }
    }
}

void drawBuffer(KEL_HWND window) {
    (void)window;
    if (!hbitmap) return;
    if (kel_platform->visible && !kel_platform->visible()) return;  // hidden or minimised
    if (hbitmap == kel_rotatebuffer) {
        if (kel_softzoom)
            zoomframe();
        else
            rotateframe();
    } else if (hbitmap == own_bitmap) {
        size_t pixels = (size_t)hbitmap_w * hbitmap_h, frame = (size_t)KEL_SCREEN_W * KEL_SCREEN_H;
        memcpy(own_bitmap, kel_truebuffer, (pixels < frame ? pixels : frame) * sizeof(Color16));
    }
    kel_platform->present(hbitmap, hbitmap_w, hbitmap_h);
}

int kel_openwindow(int32_t scale) {
    if (!kel_platform->createwindow(KEL_EXEName, window_w, window_h, scale)) return 0;
    kel_createbitmap();
    MainProc(1, KEL_WM_CREATE, 0, 0);  // full-screen mode comes on while the window is created
    kel_hwnd = 1;
    kel_invalidaterect(nullptr);  // show and update: the first paint
    kel_dispatchpending();
    return 1;
}

void kel_closewindow() {
    DisableFullScreen(kel_hwnd);
    MainProc(kel_hwnd, KEL_WM_CLOSE, 0, 0);
    kel_hwnd = 0;
    kel_clearmessages();
}


// The headless backend: a virtual clock (sleeping advances it, nothing waits), no window system,
// messages only from the script, and the presented picture kept in memory for winshot.
#include <cstdlib>

#include "kel_platform.h"

uint32_t kel_virtualclock = 0;

static KEL_RectL window_rect = {0, 0, 0, 0};
static KEL_Picture shown = {nullptr, 0, 0};

static int hl_open(char*, size_t) { return 1; }

static void hl_close() { kel_droppicture(&shown); }

static uint32_t hl_ticks() { return kel_virtualclock; }
static void hl_sleep(uint32_t ms) { kel_virtualclock += ms; }
static void hl_idle() { kel_virtualclock += 1; }  // a busy-poll turn takes a millisecond of virtual time

static int hl_createwindow(const char*, int32_t w, int32_t h, int32_t) {
    window_rect = {0, 0, w, h};
    kel_droppicture(&shown);
    shown = {(Color16*)calloc((size_t)w * h, sizeof(Color16)), w, h};  // black until the first paint
    return shown.pixels != nullptr;
}

static void hl_destroywindow() { window_rect = {0, 0, 0, 0}; }
static void hl_pump() {}

static void hl_present(const Color16* pixels, int32_t w, int32_t h) { kel_keeppicture(&shown, pixels, w, h); }

static const Color16* hl_windowimage(int32_t* w, int32_t* h) {
    *w = shown.w;
    *h = shown.h;
    return shown.pixels;
}

static int hl_getwindowrect(KEL_RectL* r) {
    *r = window_rect;
    return 1;
}

static void hl_setwindowrect(const KEL_RectL* r) { window_rect = *r; }
static void hl_raise() {}

const KEL_Platform kel_platform_headless = {
    "headless",     hl_open,          hl_close,         hl_ticks, hl_sleep,
    hl_idle,        hl_createwindow,  hl_destroywindow, hl_pump,  hl_present,
    hl_windowimage, hl_getwindowrect, hl_setwindowrect, hl_raise,
    nullptr,  // no desktop full screen without a window system
    nullptr,  nullptr,  // no title to show a recording in, no page to offer a clip
    nullptr,  nullptr, nullptr,  // paced on the virtual clock, always "visible"
};

// The headless backend: a virtual clock (sleeping advances it, nothing waits), no window system,
// messages only from the script, and the presented picture kept in memory for winshot.
#include <cstdlib>
#include <cstring>

#include "kel_platform.h"

uint32_t kel_virtualclock = 0;

static int32_t screen_w = 240, screen_h = 320;
static KEL_RectL window_rect = {0, 0, 0, 0};
static Color16* image = nullptr;
static int32_t image_w = 0, image_h = 0;

void kel_headless_setscreen(int32_t w, int32_t h) {
    screen_w = w;
    screen_h = h;
}

static int hl_open(char*, size_t) { return 1; }

static void hl_close() {
    free(image);
    image = nullptr;
    image_w = image_h = 0;
}

static uint32_t hl_ticks() { return kel_virtualclock; }
static void hl_sleep(uint32_t ms) { kel_virtualclock += ms; }
static void hl_idle() { kel_virtualclock += 1; }  // a busy-poll turn takes a millisecond of virtual time

static int hl_createwindow(const char*, int32_t w, int32_t h, int32_t) {
    window_rect = {0, 0, w, h};
    free(image);
    image_w = w;
    image_h = h;
    image = (Color16*)calloc((size_t)w * h, sizeof(Color16));
    return image != nullptr;
}

static void hl_destroywindow() { window_rect = {0, 0, 0, 0}; }
static void hl_pump() {}

static void hl_present(const Color16* pixels, int32_t w, int32_t h) {
    if (w != image_w || h != image_h) {
        free(image);
        image_w = w;
        image_h = h;
        image = (Color16*)malloc((size_t)w * h * sizeof(Color16));
    }
    if (image) memcpy(image, pixels, (size_t)w * h * sizeof(Color16));
}

static const Color16* hl_windowimage(int32_t* w, int32_t* h) {
    *w = image_w;
    *h = image_h;
    return image;
}

static int hl_getwindowrect(KEL_RectL* r) {
    *r = window_rect;
    return 1;
}

static void hl_setwindowrect(const KEL_RectL* r) { window_rect = *r; }
static void hl_raise() {}

static void hl_screensize(int32_t* w, int32_t* h) {
    *w = screen_w;
    *h = screen_h;
}

const KEL_Platform kel_platform_headless = {
    "headless",       hl_open,        hl_close,         hl_ticks,         hl_sleep,
    hl_idle,          hl_createwindow, hl_destroywindow, hl_pump,          hl_present,
    hl_windowimage,   hl_getwindowrect, hl_setwindowrect, hl_raise,        hl_screensize,
};

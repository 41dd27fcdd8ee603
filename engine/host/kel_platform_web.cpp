// The browser backend (WebAssembly, emscripten with ASYNCIFY): the picture goes into the page's
// <canvas id="screen"> (RGB565 widened to RGBA in one pass, one putImageData a frame), pointer
// events (mouse, touch, pen) are the stylus with one active pointer, the keys (Enter, arrows,
// shortcuts) act as on the desktop, and DeviceMotionEvent feeds the tilt reading. The frame wait sleeps by
// handing control back to the browser (the existing loops, the picker's modal one included, keep
// their shape). A headless run keeps the virtual clock of the headless backend, so a script gives
// the frames the native headless run gives; it still paints the canvas and lets the page breathe.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kel_arrowtilt.h"
#include "kel_clip.h"
#include "kel_host.h"
#include "kel_page_events.h"  // EV_*: the kinds of the page's records, made from web/page_events.txt
#include "kel_platform.h"

static int32_t dev_w = 240, dev_h = 320;
static uint8_t* rgba = nullptr;  // dev_w x dev_h x 4 bytes, what the canvas shows
static KEL_Picture shown = {nullptr, 0, 0};
static uint8_t stylus_down = 0;
static intptr_t stylus_at = 0;  // the position last posted while down
static uint8_t held[4] = {0, 0, 0, 0};  // Left, Up, Right, Down
static uint32_t virtual_clock = 0;
static double last_yield = 0.0;  // page time of the last hand-back in a headless run, ms

// The page's side, in web/library_page.js: the listeners that queue the page's records, the
// picture put into the canvas, the page's hooks told of the program's state, the sleeps that hand
// control back to the browser (ASYNCIFY imports) and the storage questions.
extern "C" {
void js_setup(int w, int h);
int js_takeevents(int32_t* out, int max);  // moves up to max ints of queued records to out
void js_present(const uint8_t* pixels, int w, int h, int y0, int y1);
void js_playstate(int running);
void js_uploadchecked(int id, int accepted);
void js_dumped(int ok);
void js_recording(int seconds);
void js_clipsaved(const char* path);
void js_scenework(int kind, int ok);  // kind: the page's record (EV_CAPTURE, EV_LOAD) that asked
void js_teardown();
void js_sleep(int ms);
void js_idlesleep(int ms);
int js_fullscreen(int on);
int js_inbrowserstorage(const char* folder);
int js_stored(const char* path);
}

// The page's call when it may go away (hidden, left, frozen): the application keeps its world
// now, as its quit does. The program is asleep in a frame wait then; the hook refuses other moments.
extern "C" EMSCRIPTEN_KEEPALIVE int kel_web_keep() { return kel_apphooks.keep ? kel_apphooks.keep() : 0; }

static int web_open(char*, size_t) { return 1; }

static void web_close() {
    kel_droppicture(&shown);
    free(rgba);
    rgba = nullptr;
    js_teardown();
}

static uint32_t web_ticks() {
    if (kel_headless) return virtual_clock;
    return (uint32_t)(uint64_t)emscripten_get_now();
}

// Frames in a row whose picture was the one already shown.
static uint32_t unchanged_frames = 0;
// After this many (3 s, longer than any notice stays up) the program is idle: nothing moves and
// nothing counts down on the screen, so its frame wait lasts until the page queues input (or
// kIdleWaitMs pass) instead of one frame. A paused or resting world then costs the page next to
// nothing; the first touch, key or motion reading wakes it at once.
static const uint32_t kIdleFrames = 90;
static const int kIdleWaitMs = 1000;

static void web_sleepms(uint32_t ms) {
    if (kel_headless) {
        virtual_clock += ms;
        return;
    }
    // Idle and no clip under way: wait for input rather than for the frame's end.
    if (unchanged_frames >= kIdleFrames && !kel_clip_busy()) {
        js_idlesleep(kIdleWaitMs);
        return;
    }
    // A clip's encoder takes the wait's first part (one frame's encoding may pass its end by a
    // little, which the 2 ms the frame wait keeps after the sleep absorb).
    const uint32_t deadline = web_ticks() + ms;
    if (ms > 4) kel_clip_work(deadline - 4);
    const int32_t left = (int32_t)(deadline - web_ticks());
    js_sleep(left > 0 ? left : 0);
}

// The last two milliseconds before a frame's deadline: a sleep of 1 ms, not a busy poll, which
// would keep a core busy for those milliseconds of every frame.
static void web_idle() {
    if (kel_headless)
        virtual_clock += 1;
    else
        js_sleep(1);
}

static int web_createwindow(const char*, int32_t w, int32_t h, int32_t) {
    dev_w = w;
    dev_h = h;
    free(rgba);
    rgba = (uint8_t*)calloc((size_t)w * h, 4);
    if (!rgba) return 0;
    js_setup(w, h);
    kel_keepoften = !kel_headless;  // a browser may end the page without notice
    // The page gets a turn between the window and the application's start, so that the start-up
    // is two of the browser's tasks and not one long one (a scripted run keeps its single task).
    if (!kel_headless) js_sleep(0);
    return 1;
}

static void web_destroywindow() {}

static uint8_t keyindex(uintptr_t vk) { return (uint8_t)(vk - KEL_VK_LEFT); }

// Without motion events the arrow keys tilt the reading as on the desktop (kel_arrowtilt.h).
static void arrowtilt() {
    unsigned mask = 0;
    for (int k = 0; k < 4; k++)
        if (held[k]) mask |= 1u << k;  // Left, Up, Right, Down: the KEL_ARROW_* bits
    kel_arrowtilt(mask, web_ticks());
}

// The page hears how its share link's scene work went by the kind of the record that asked for
// it, from the one list of record kinds both sides read (page_events.txt).
static void scenework_done(int work, int ok) { js_scenework(work == KEL_SCENE_CAPTURE ? EV_CAPTURE : EV_LOAD, ok); }

static void onrecord(int32_t kind, int32_t a, int32_t b) {
    switch (kind) {
        case EV_DOWN:
            if (kel_headless) return;  // a scripted run takes its input from the script only
            stylus_down = 1;
            stylus_at = KEL_MakePos(a, b);
            kel_postmessage(KEL_WM_STYLUSDOWN, 0, stylus_at);
            break;
        case EV_MOVE:
            if (!stylus_down) return;
            stylus_at = KEL_MakePos(a, b);
            kel_postmessage(KEL_WM_STYLUSMOVE, 0, stylus_at);
            break;
        case EV_UP:
            if (!stylus_down) return;
            stylus_down = 0;
            // The gesture ends where the pointer lifted (a = -1: the page lost the pointer).
            if (a >= 0 && KEL_MakePos(a, b) != stylus_at) kel_postmessage(KEL_WM_STYLUSMOVE, 0, KEL_MakePos(a, b));
            kel_postmessage(KEL_WM_STYLUSUP, 0, a < 0 ? 0 : KEL_MakePos(a, b));
            break;
        case EV_KEYDOWN:
        case EV_KEYUP:
            if (kel_headless) return;
            if (a >= KEL_VK_LEFT && a <= KEL_VK_DOWN) held[keyindex((uintptr_t)a)] = kind == EV_KEYDOWN;
            kel_postmessage(kind == EV_KEYDOWN ? KEL_WM_KEYDOWN : KEL_WM_KEYUP, (uintptr_t)a, b);  // b: KEL_KEY_*
            break;
        case EV_TILT:
            if (kel_headless || !kel_tilt) return;  // headless runs keep the script's reading
            kel_tiltsensor = 1;
            kel_tilt->TiltX.store((int16_t)a, std::memory_order_relaxed);
            kel_tilt->TiltY.store((int16_t)b, std::memory_order_relaxed);
            break;
        case EV_UPLOAD: {
            char name[32];
            snprintf(name, sizeof name, ".upload-%d.wld", (int)a);
            js_uploadchecked((int)a, kel_apphooks.scenecheck ? kel_apphooks.scenecheck(name) : 0);
            break;
        }
        case EV_DUMP:
            js_dumped(kel_apphooks.dump ? kel_apphooks.dump("/tmp/page-dump.json") : 0);
            break;
        case EV_CLIP:
            if (!kel_headless) KEL_ToggleClip();  // F9's action, also while the picker is open
            break;
        case EV_CAPTURE:
            if (!KEL_QueueSceneWork(KEL_SCENE_CAPTURE, ".share.wld", scenework_done)) js_scenework(EV_CAPTURE, 0);
            break;
        case EV_LOAD: {
            char name[16];
            if (a < 0 || a > 999) return js_scenework(EV_LOAD, 0);
            snprintf(name, sizeof name, "Scene%03d.wld", (int)a);
            if (!KEL_QueueSceneWork(KEL_SCENE_LOAD, name, scenework_done)) js_scenework(EV_LOAD, 0);
            break;
        }
        default:
            break;
    }
}

static void web_pump() {
    static int last_running = -1;
    if (kel_worldrunning != last_running && !kel_headless) {
        last_running = kel_worldrunning;
        js_playstate(last_running);
    }
    int32_t records[300];
    int n;
    while ((n = js_takeevents(records, 300)) > 0) {
        unchanged_frames = 0;  // input: the frames run at their rate again
        for (int i = 0; i + 2 < n; i += 3) onrecord(records[i], records[i + 1], records[i + 2]);
    }
    arrowtilt();
    // A headless run never waits; every 50 ms of page time it hands control back once so that the
    // page keeps painting and answering.
    if (kel_headless && emscripten_get_now() - last_yield > 50.0) {
        js_sleep(0);
        last_yield = emscripten_get_now();
    }
}

// A picture equal to the one shown is not put again: a paused or idle world costs the page
// nothing but its frame loop. Otherwise only the rows from the first to the last changed one.
static void web_present(const Color16* pixels, int32_t w, int32_t h) {
    const bool same_size = shown.pixels && shown.w == w && shown.h == h;
    int32_t y0 = 0, y1 = h;
    if (same_size && rgba && w == dev_w && h == dev_h) {
        const size_t row = (size_t)w * sizeof(Color16);
        while (y0 < h && !std::memcmp(shown.pixels + (size_t)y0 * w, pixels + (size_t)y0 * w, row)) y0++;
        if (y0 == h) {
            unchanged_frames++;
            js_present(rgba, w, h, 0, 0);
            return;
        }
        while (y1 > y0 && !std::memcmp(shown.pixels + (size_t)(y1 - 1) * w, pixels + (size_t)(y1 - 1) * w, row)) y1--;
    }
    unchanged_frames = 0;
    kel_keeppicture(&shown, pixels, w, h);
    if (!rgba || w != dev_w || h != dev_h) return;
    uint32_t* out = (uint32_t*)rgba;
    for (size_t i = (size_t)y0 * w, n = (size_t)y1 * w; i < n; i++) {
        uint32_t c = pixels[i];
        uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        // Channels widened as the PNG writer does, so the canvas shows the screenshot's colours.
        r = (r << 3) | (r >> 2);
        g = (g << 2) | (g >> 4);
        b = (b << 3) | (b >> 2);
        out[i] = 0xFF000000u | (b << 16) | (g << 8) | r;  // R, G, B, A in memory order
    }
    js_present(rgba, w, h, y0, y1);
}

static const Color16* web_windowimage(int32_t* w, int32_t* h) {
    *w = shown.w;
    *h = shown.h;
    return shown.pixels;
}

static int web_getwindowrect(KEL_RectL* r) {
    *r = {0, 0, dev_w, dev_h};
    return 1;
}

static void web_setwindowrect(const KEL_RectL*) {}  // the page places the canvas
static void web_raise() {}
static int web_setfullscreen(int on) { return js_fullscreen(on); }
static void web_recording(int32_t seconds) { js_recording(seconds); }
static void web_clipsaved(const char* path) {
    if (!kel_headless) js_clipsaved(path);  // a scripted run's clip stays a file
}

static const KEL_Platform kel_platform_web = {
    "web",           web_open,          web_close,         web_ticks, web_sleepms,
    web_idle,        web_createwindow,  web_destroywindow, web_pump,  web_present,
    web_windowimage, web_getwindowrect, web_setwindowrect, web_raise, web_setfullscreen,
    web_recording,   web_clipsaved,
    nullptr,         nullptr,           nullptr,  // paced by the shell's millisecond wait
};

// In the page; a headless run keeps its virtual clock there.
const KEL_Platform* kel_chooseplatform(int) { return &kel_platform_web; }

int kel_platform_folderlabel(const char* folder, char* out, size_t outlen) {
    if (!js_inbrowserstorage(folder)) return 0;
    snprintf(out, outlen, "this browser");
    return 1;
}

int kel_platform_stored(const char* path, char* why, size_t whylen) {
    const char* slash = strrchr(path, '/');
    char folder[4096];
    snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - path) : 0, path);
    if (!js_inbrowserstorage(folder)) return 1;  // a folder of the page's memory only: nothing more to wait for
    static const char* const reasons[] = {"this browser's storage failed", "this browser's storage is full",
                                          "this browser's storage failed", "this browser's storage did not answer",
                                          "this browser keeps nothing for this page"};
    const int code = js_stored(path);
    if (code == 1) return 1;
    snprintf(why, whylen, "%s", reasons[code >= 2 && code <= 5 ? code - 1 : 0]);
    return 0;
}

// main resumed by the browser has no caller left to take its return value.
void kel_platform_end(int code) { exit(code); }

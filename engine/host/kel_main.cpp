// The host shell: process entry, window procedure, frame pacing and presentation.
#include "kel_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "KELlib.h"
#include "kel_clip.h"
#include "kel_examples.h"
#include "kel_fullscreen.h"
#include "kel_host.h"
#include "kel_instance.h"
#include "kel_options.h"
#include "kel_safewrite.h"
#include "kel_script.h"
#include "kel_xdg.h"

#ifndef TILT_VERSION
#error "TILT_VERSION, the project's version, comes from the build"
#endif

// ---- globals shared with the application -------------------------------------------------------

volatile sig_atomic_t kel_quitrequest = 0;
KEL_Tilt* kel_tilt = nullptr;
KEL_AppHooks kel_apphooks = {};
uint8_t kel_keepoften = 0;
uint8_t kel_worldrunning = 0;
uint32_t kel_framecount = 0;
uint8_t kel_headless = 0;
uint8_t kel_tiltsensor = 0;
uint8_t kel_keepworld = 0;
uint8_t kel_freshstart = 0;
uint8_t kel_firststart = 0;
volatile sig_atomic_t kel_raiserequest = 0;

int16_t HEIGHT = 320;
char* KEL_Path = nullptr;
char KEL_EXEName[260] = "tiltsandbox";
int32_t kel_FPS = 40;

// ---- shell state --------------------------------------------------------------------------------

KEL_HWND kel_hwnd = 0;
Color16* hbitmap = nullptr;
int32_t hbitmap_w = 0, hbitmap_h = 0;
uint8_t kel_softrotate = 0;
uint8_t kel_softzoom = 0;
Color16* kel_rotatebuffer = nullptr;
uint8_t KEL_SmartPhone = 0;

uint8_t stylustoggle = 0;
int16_t stylusmove = 0;

// Stylus messages that must wait for a later frame: each frame shows the application at most one
// edge (a press or a release), and a release never in the frame of a move, so that a gesture
// starts where it was pressed and ends where it was lifted however many messages one frame holds
// (a quick drag's press, moves and lift can all arrive between two frames). Replayed in order at
// the next frame's start; consecutive moves are folded into the last one.
namespace {
struct StylusMsg {
    uint32_t message;
    intptr_t lparam;
};
StylusMsg stylus_later[32];
int nstylus_later = 0;
uint8_t stylus_moved = 0;  // a move was taken during this refresh

void stylusdefer(uint32_t message, intptr_t lparam) {
    if (nstylus_later > 0 && message == KEL_WM_STYLUSMOVE && stylus_later[nstylus_later - 1].message == message) {
        stylus_later[nstylus_later - 1].lparam = lparam;
        return;
    }
    if (nstylus_later == (int)(sizeof stylus_later / sizeof stylus_later[0])) {
        // Full (a flood of taps): further presses and moves are dropped, and a release takes the
        // last place, so that the stylus never stays down.
        if (message == KEL_WM_STYLUSUP) stylus_later[nstylus_later - 1] = {message, lparam};
        return;
    }
    stylus_later[nstylus_later++] = {message, lparam};
}

// The frame starts: what waited is taken now, as far as this frame's one edge allows.
void stylusreplay(KEL_HWND window) {
    StylusMsg waiting[sizeof stylus_later / sizeof stylus_later[0]];
    const int n = nstylus_later;
    memcpy(waiting, stylus_later, sizeof waiting[0] * (size_t)n);
    nstylus_later = 0;
    stylustoggle = 0;
    stylus_moved = 0;
    for (int i = 0; i < n; i++) MainProc(window, waiting[i].message, 0, waiting[i].lparam);
}
}  // namespace

int32_t kel_destFPS = 40;
int32_t kel_FPSms = 25;
uint32_t next = 0;
KEL_RectL kel_redrawrect = {0, 0, 0, 0};
int32_t kel_fpscnt[64];
uint8_t kel_nfps = 0;
uint8_t kel_fps_first = 1;
uint8_t kel_showfps = 1;
uint8_t kel_refresh = 0;

static uint8_t refresh_started = 0;
// The frame's deadline on the backend's nanosecond clock, where it has one.
static uint64_t next_ns = 0;
static const uint64_t kLateNs = 2000000;  // later than this past the deadline: the frame ran late
// The frame period, kel_FPSms (33 ms at 30 fps): the one the millisecond clocks keep, so a window
// steps the world as often as a headless run or the page does.
static uint64_t framens() { return (uint64_t)kel_FPSms * 1000000ull; }

static uint32_t frame_latest = 0, frame_previous = 0;
static uint8_t app_running = 0;
static int32_t window_w = 240, window_h = 320;

void kel_errorline(const char* text) { fprintf(stderr, "%s: %s\n", KEL_EXEName, text); }

// The length of the valid UTF-8 sequence of a character past the control characters at p, 0
// when there is none (an overlong form, a surrogate, past U+10FFFF, a C1 control).
static size_t utf8length(const unsigned char* p) {
    size_t n;
    uint32_t c;
    if (p[0] >= 0xC2 && p[0] <= 0xDF)
        n = 2, c = p[0] & 0x1F;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF)
        n = 3, c = p[0] & 0x0F;
    else if (p[0] >= 0xF0 && p[0] <= 0xF4)
        n = 4, c = p[0] & 0x07;
    else
        return 0;
    for (size_t k = 1; k < n; k++) {  // stops at the terminator, which is no continuation byte
        if ((p[k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    static const uint32_t least[5] = {0, 0, 0xA0, 0x800, 0x10000};
    if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return n;
}

void KEL_Printable(const char* text, char* out, size_t outlen) {
    if (outlen == 0) return;
    size_t used = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p;) {
        char piece[8];
        size_t n = 1, take = 1;
        if (*p == '\\' || *p == '\n' || *p == '\r' || *p == '\t')
            n = (size_t)snprintf(piece, sizeof piece, "\\%c", *p == '\n' ? 'n' : *p == '\r' ? 'r' : *p == '\t' ? 't' : '\\');
        else if (*p >= 0x20 && *p < 0x7F)
            piece[0] = (char)*p;
        else if (*p >= 0x80 && (take = utf8length(p)) > 0)
            memcpy(piece, p, n = take);
        else
            n = (size_t)snprintf(piece, sizeof piece, "\\x%02x", *p), take = 1;
        // Room for this piece and, unless it is the last, for "..." after it.
        if (used + n + (p[take] ? 4 : 1) > outlen) {
            snprintf(out + used, outlen - used, "%s", outlen - used >= 4 ? "..." : "");
            return;
        }
        memcpy(out + used, piece, n);
        used += n;
        p += take;
    }
    out[used] = 0;
}


void KEL_NoticeFolder(const char* path, char* out, size_t outlen) {
    // A relative path (a script's `clip stop clip.gif`) lies in the current folder: the notice
    // names that folder, not an empty one.
    char full[4096], cwd[4096];
    if (path[0] != '/' && getcwd(cwd, sizeof cwd)) {
        const int n = snprintf(full, sizeof full, "%s%s%s", cwd, strcmp(cwd, "/") ? "/" : "", path);
        if (n > 0 && (size_t)n < sizeof full) path = full;
    }
    const char* slash = strrchr(path, '/');
    // A file in the root folder: its folder is "/".
    const size_t len = slash ? (slash == path ? 1 : (size_t)(slash - path)) : 0;
    char folder[4096];
    snprintf(folder, sizeof folder, "%.*s", (int)len, path);
    if (kel_platform_folderlabel(folder, out, outlen)) return;
    const char* home = getenv("HOME");
    const size_t hl = home ? strlen(home) : 0;
    if (hl > 1 && len >= hl && strncmp(path, home, hl) == 0 && (len == hl || path[hl] == '/'))
        snprintf(out, outlen, "~%.*s", (int)(len - hl), path + hl);
    else
        snprintf(out, outlen, "%.*s", (int)len, path);
}

int KEL_FileStored(const char* path, char* why, size_t whylen) { return kel_platform_stored(path, why, whylen); }

void KEL_SetAppHooks(const KEL_AppHooks& hooks) { kel_apphooks = hooks; }

void KEL_Notice(const char* title, const char* text, const char* line) {
    kel_errorline(line);
    if (kel_apphooks.notice) kel_apphooks.notice(title, text);
}

// ---- message queue ------------------------------------------------------------------------------

enum { QUEUE_SIZE = 1024 };
static KEL_Msg queue[QUEUE_SIZE];
static uint32_t queue_head = 0, queue_count = 0;
static uint8_t paint_pending = 0;
static uint8_t quit_pending = 0;

void kel_postmessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == KEL_WM_QUIT) {
        quit_pending = 1;
        return;
    }
    if (queue_count == QUEUE_SIZE) return;  // a full queue drops the newest, as a full platform queue does
    queue[(queue_head + queue_count) % QUEUE_SIZE] = {message, wparam, lparam};
    queue_count++;
}

int kel_peekmessage(KEL_Msg* msg) {
    if (queue_count) {
        *msg = queue[queue_head];
        queue_head = (queue_head + 1) % QUEUE_SIZE;
        queue_count--;
        return 1;
    }
    if (quit_pending) {
        quit_pending = 0;
        *msg = {KEL_WM_QUIT, 0, 0};
        return 1;
    }
    if (paint_pending) {  // the paint comes when nothing else waits, and validates the window
        paint_pending = 0;
        *msg = {KEL_WM_PAINT, 0, 0};
        return 1;
    }
    return 0;
}

void kel_invalidaterect(const KEL_RectL* r) {
    (void)r;  // the presentation always copies the whole bitmap
    paint_pending = 1;
}

void kel_clearmessages() {
    queue_head = queue_count = 0;
    paint_pending = quit_pending = 0;
}

// ---- layout and presentation --------------------------------------------------------------------

static void createbitmap();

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
    if (hbitmap) createbitmap();  // an open window must not keep presenting the freed image
}

// The picture handed to the platform is the frame itself in the normal layout and the turned or
// doubled image otherwise, so presenting copies nothing more than the platform's own transfer.
// Only a screen taller than the frame (never one of the recognised layouts) needs a bitmap of its
// own, holding the frame over black.
static Color16* own_bitmap = nullptr;

static void createbitmap() {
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

static void releasebitmap() {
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

// ---- window procedure ---------------------------------------------------------------------------

static void destroywindow(KEL_HWND window) {
    MainProc(window, KEL_WM_DESTROY, 0, 0);
    kel_platform->destroywindow();
}

long MainProc(KEL_HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case KEL_WM_CREATE:
            nstylus_later = 0;
            InitFullScreen();
            EnableFullScreen(window);
            return 0;
        case KEL_WM_DESTROY:
            releasebitmap();
            kel_postmessage(KEL_WM_QUIT, 0, 0);
            return 0;
        case KEL_WM_CLOSE:
            // Closed from outside while the sandbox runs: end as the quit button does.
            if (app_running)
                kel_quitrequest = 1;
            else
                destroywindow(window);
            return 0;
        case KEL_WM_PAINT:
            drawBuffer(window);
            return 0;
        case KEL_WM_ERASEBKGND:
            return ~0L;  // the frame covers the whole window
        case KEL_WM_STYLUSDOWN:
            if (nstylus_later || stylustoggle) {
                stylusdefer(message, lparam);
                return 0;
            }
            stylustoggle = 1;
            stylusheld = 1;
            stylusx = (int16_t)((int16_t)(lparam & 0xFFFF) >> kel_softzoom);
            stylusy = (int16_t)((int16_t)((lparam >> 16) & 0xFFFF) >> kel_softzoom);
            stylusmove = 1;
            return 0;
        case KEL_WM_STYLUSMOVE:
            // After this frame's press (the press is seen where it was made) or release.
            if (nstylus_later || stylustoggle) {
                stylusdefer(message, lparam);
                return 0;
            }
            stylusx = (int16_t)((int16_t)(lparam & 0xFFFF) >> kel_softzoom);
            stylusy = (int16_t)((int16_t)((lparam >> 16) & 0xFFFF) >> kel_softzoom);
            stylusmove = 1;
            stylus_moved = 1;
            return 0;
        case KEL_WM_STYLUSUP:
            // In the frame of the press or of a move the release waits a frame, so that the
            // press, or the last position, is seen held.
            if (nstylus_later || stylustoggle || stylus_moved) {
                stylusdefer(message, lparam);
                return 0;
            }
            stylustoggle = 2;
            stylusheld = 0;
            return 0;
        case KEL_WM_KEYDOWN:
            if (wparam == KEL_VK_RETURN)
                PadInfo.enter = 1;
            else if (PadInfo.nkeys < KEL_MAX_KEYS)  // the application's shortcuts read these
                PadInfo.keys[PadInfo.nkeys++] = {(uint8_t)wparam, (uint8_t)lparam};
            return 0;
        case KEL_WM_KEYUP:
            return 0;
        default:
            return 0;
    }
}

// ---- scene work from outside the frame ---------------------------------------------------------

namespace {
struct SceneWorkItem {
    int work;
    char name[64];
    void (*done)(int, int);
};
SceneWorkItem scenework[8];
int nscenework = 0;
}  // namespace

int KEL_QueueSceneWork(int work, const char* name, void (*done)(int work, int ok)) {
    const size_t len = strlen(name);
    if (nscenework == (int)(sizeof scenework / sizeof scenework[0]) || len >= sizeof scenework[0].name) return 0;
    SceneWorkItem& w = scenework[nscenework++];
    w.work = work;
    memcpy(w.name, name, len + 1);
    w.done = done;
    return 1;
}

void KEL_RunSceneWork() {
    // Taken one at a time from the front: a done callback may queue more.
    while (nscenework > 0) {
        const SceneWorkItem w = scenework[0];
        memmove(scenework, scenework + 1, sizeof scenework[0] * (size_t)--nscenework);
        const int ok = kel_apphooks.scenework ? kel_apphooks.scenework(w.work, w.name) : 0;
        if (w.done) w.done(w.work, ok);
    }
}

// ---- one frame ----------------------------------------------------------------------------------

KEL_RectL kel_redrawfromlimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (kel_softzoom) return {2 * x1, 2 * y1, 2 * x2 + 2, 2 * y2 + 2};
    if (kel_softrotate) return {y1, 239 - x2, y2 + 1, 240 - x1};
    return {x1, y1, x2 + 1, y2 + 1};
}

void kel_fpsmeter(uint32_t now) {
    frame_previous = frame_latest;
    frame_latest = now;
    uint32_t elapsed = now - frame_previous;
    kel_fpscnt[kel_nfps] = (int32_t)((elapsed ? 8000u / elapsed : 0u) + 4u);
    kel_nfps++;
    if (kel_nfps % 32 == 0) {
        kel_nfps &= 63;
        int32_t sum = 0;
        for (int32_t v : kel_fpscnt) sum += v;
        kel_FPS = sum >> 9;
        if (kel_fps_first) {  // only 32 samples so far
            kel_FPS *= 2;
            kel_fps_first = 0;
        }
    }
}

void kel_mapstylus() {
    // Turned and clamped in 32 bits: 239 - y leaves the 16-bit range for y far above the window.
    int32_t x = stylusx, y = stylusy;
    if (kel_softrotate) {
        x = 239 - stylusy;
        y = stylusx;
    }
    stylusx = (int16_t)(x < 0 ? 0 : x > 239 ? 239 : x);
    stylusy = (int16_t)(y < 0 ? 0 : y > HEIGHT - 1 ? HEIGHT - 1 : y);
}

void kel_resetpacing() {
    nstylus_later = 0;
    refresh_started = 0;
    frame_latest = frame_previous = 0;
    memset(kel_fpscnt, 0, sizeof kel_fpscnt);
    kel_nfps = 0;
    kel_fps_first = 1;
    kel_FPS = 40;
    next = 0;
    next_ns = 0;
}

// Takes every pending message; 1 when the quit message was among them.
static int dispatchpending() {
    KEL_Msg m;
    while (kel_peekmessage(&m)) {
        if (m.message == KEL_WM_QUIT) return 1;
        MainProc(kel_hwnd, m.message, m.wparam, m.lparam);
    }
    return 0;
}

// Waits for the frame's end while pumping messages; 1 when the quit message was taken.
static int pumpandwait(uint32_t* now) {
    int first = 1;
    for (;;) {
        kel_platform->pump();
        kel_instance_poll();
        if (kel_raiserequest) {
            kel_raiserequest = 0;
            kel_platform->raise();
        }
        if (dispatchpending()) break;
        if (first) {
            first = 0;
            // The script runs after the paint of the frame just composed, so winshot shows it.
            if (kel_script_loaded()) kel_script_pump();
            if (dispatchpending()) break;
            // Copies that asked before the last refresh are told the window came up once the
            // application has gone on into this one and its first messages were taken: a window
            // closed, the quit button pressed or a quit asked for ends it first (the copies that
            // asked then take over).
            if (!kel_quitrequest) kel_instance_answer();
        }
        if (kel_platform->sleepuntil) {
            // One sleep to the frame's absolute deadline: no polling, and a wake-up that comes a
            // little late does not move the frames after it.
            const uint64_t t = kel_platform->nanos();
            if (t < next_ns) {
                kel_platform->sleepuntil(next_ns);
                continue;  // the messages that came meanwhile are taken before the frame ends
            }
            *now = kel_platform->ticks();
            return 0;
        }
        *now = kel_platform->ticks();
        int32_t left = (int32_t)(next - *now);
        if (left <= 0) return 0;
        // One sleep to about 2 ms before the deadline (a sleep may overrun by a little), then
        // busy polls to hit it exactly. Input waits meanwhile: it is read at the frame's end.
        if (left > 2)
            kel_platform->sleep((uint32_t)(left - 2));
        else
            kel_platform->idle();
    }
    *now = kel_platform->ticks();
    return 1;
}

// A headless run whose application ignores the quit request would run forever on the virtual clock.
static void headlessguard() {
    static uint32_t frames_after_quit = 0;
    if (!kel_headless || !kel_quitrequest) return;
    if (++frames_after_quit > 1000) {
        kel_errorline("the program did not end within 1000 frames of the quit request");
        fflush(stderr);
        _exit(4);
    }
}

void KEL_RefreshPrio(uint16_t lowest, uint16_t highest) {
    KEL_Rect lim = kel_refreshlimits;
    kel_redrawrect = kel_redrawfromlimits(lim.x1, lim.y1, lim.x2, lim.y2);
    stylusmove = 0;
    if (!refresh_started) {
        refresh_started = 1;
        next = kel_platform->ticks() + 32;
        if (kel_platform->nanos) next_ns = kel_platform->nanos() + framens();
        kel_fps_first = 1;
        kel_refresh = 1;
    }
    if (kel_refresh) kel_whenrefresh(lowest, highest);
    kel_clip_frame();  // a clip being recorded takes the frame just composed
    stylusreplay(kel_hwnd);

    uint32_t now = 0;
    if (!pumpandwait(&now)) {
        next = now + (uint32_t)kel_FPSms;  // from now: a late frame does not shorten the next ones
        if (kel_platform->nanos) {
            // The period from the last deadline; from now when the frame ran late by more than
            // a wake-up's delay.
            const uint64_t t = kel_platform->nanos();
            next_ns = t > next_ns + kLateNs ? t + framens() : next_ns + framens();
        }
        if (kel_showfps) KEL_DebugText(0, 0, "%d  ", kel_FPS);
        if (kel_refresh) kel_invalidaterect(&kel_redrawrect);
    }
    kel_fpsmeter(now);
    if (stylusmove) kel_mapstylus();
    KEL_UpdateInput();
    kel_framecount++;
    headlessguard();
}

void KEL_Refresh() { KEL_RefreshPrio(0, 1023); }

void KEL_SetFrameRate(uint16_t fps) {
    kel_destFPS = fps;
    kel_FPSms = fps ? 1000 / fps : 0;
}

void KEL_ConvertToAnsi(const char* wide, char* out) {
    // File names are bytes end to end: the conversion copies, terminator included.
    size_t len = strlen(wide);
    memmove(out, wide, len + 1);
}

// ---- start-up -----------------------------------------------------------------------------------

static void onsignal(int) { kel_quitrequest = 1; }

// SIGHUP (the terminal closed), SIGQUIT, SIGINT and SIGTERM are one request: quit as the quit
// button does, so nothing ends the program in the middle of a save. The calls they interrupt are
// restarted (a save's write must not fail because of one). A closed pipe or socket is an error
// return of the write, not the end of the program.
static void installsignals() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
}

// Program folder and name from the executable's path.
static void findprogram(char* folder, size_t folderlen) {
    char path[4096];
    folder[0] = 0;
    if (kel_modulefilename(path, sizeof path)) {
        char* slash = strrchr(path, '/');
        if (slash && slash[1]) {
            kel_copystring(KEL_EXEName, sizeof KEL_EXEName, slash + 1);
            slash[1] = 0;
            if (kel_copystring(folder, folderlen, path)) return;
        }
    }
    // Unknown: the current directory stands in.
    if (getcwd(folder, folderlen - 1)) {
        size_t n = strlen(folder);
        if (n == 0 || folder[n - 1] != '/') strcat(folder, "/");
    } else {
        kel_copystring(folder, folderlen, "./");
    }
}

// The mode new folders of the scene folder get: those of the data home are private to the user,
// as the XDG base directories ask.
static unsigned scenefoldermode = 0755;

int KEL_MakeSceneFolder() {
    if (!KEL_Path || !KEL_Path[0]) return 1;  // the working folder
    struct stat st;
    if (stat(KEL_Path, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    return kel_makefolders(KEL_Path, scenefoldermode);
}

// 1 when folder exists or could be made: its nearest existing ancestor is a folder this user may
// write into. errno says why not.
static int foldercouldbemade(const char* folder) {
    char path[4096];
    if (!kel_copystring(path, sizeof path, folder)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    for (;;) {
        struct stat st;
        if (stat(path, &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return 0;
            }
            return strcmp(path, folder) == 0 || access(path, W_OK | X_OK) == 0;
        }
        char* slash = strrchr(path, '/');
        if (!slash) return access(".", W_OK | X_OK) == 0;  // a relative name in the working folder
        if (slash == path) return access("/", W_OK | X_OK) == 0;
        *slash = 0;
    }
}

// KEL_Path: --dir, else the user's data folder ($XDG_DATA_HOME/tiltsandbox). A build folder is no
// place for a user's scenes: a clean rebuild would delete them. A window run makes the folder at
// once (it keeps its world there when it ends); a headless run only when it writes a scene, but
// refuses at once a folder that could never be made.
// dir gets the folder chosen, for the message when it cannot be used; made is set when it did
// not exist before.
static int choosepath(const KEL_Options* o, char* dir, size_t dirlen, int* made) {
    if (o->dir[0]) {
        kel_copystring(dir, dirlen, o->dir);
    } else if (!kel_xdgdatafolder(dir, dirlen)) {
        return 0;
    }
    struct stat st;
    *made = stat(dir, &st) != 0;
    scenefoldermode = o->dir[0] ? 0755 : 0700;
    if (o->headless ? !foldercouldbemade(dir) : !kel_makefolders(dir, scenefoldermode)) return 0;
    size_t len = strlen(dir);
    free(KEL_Path);
    KEL_Path = (char*)malloc(len + 2);
    memcpy(KEL_Path, dir, len + 1);
    if (len == 0 || KEL_Path[len - 1] != '/') strcat(KEL_Path, "/");
    return 1;
}

static int countentry(const char*, void*) { return 1; }

// The first start: an interactive run (a window, no script) in the default scene folder just
// made, or in the browser's storage found empty (the page always names its folder). Never for
// --dir on the desktop, never headless or scripted: tests and scripts always see the same folder.
static int isfirststart(const KEL_Options* o, const char* dir, int made) {
    if (o->headless || o->script[0]) return 0;
    char label[64];
    if (kel_platform_folderlabel(dir, label, sizeof label)) return kel_findfiles(dir, "*", countentry, nullptr) == 0;
    return !o->dir[0] && made;
}

static int reportfailure(const char* what, const char* detail) {
    fprintf(stderr, "%s: %s%s%s\n", KEL_EXEName, what, detail && detail[0] ? ": " : "", detail ? detail : "");
    return 2;
}

int kel_openwindow(int32_t scale) {
    if (!kel_platform->createwindow(KEL_EXEName, window_w, window_h, scale)) return 0;
    createbitmap();
    MainProc(1, KEL_WM_CREATE, 0, 0);  // full-screen mode comes on while the window is created
    kel_hwnd = 1;
    kel_invalidaterect(nullptr);  // show and update: the first paint
    dispatchpending();
    return 1;
}

void kel_closewindow() {
    DisableFullScreen(kel_hwnd);
    MainProc(kel_hwnd, KEL_WM_CLOSE, 0, 0);
    kel_hwnd = 0;
    kel_clearmessages();
}

// The quit cross quits on its press (as on the handheld); the window stays until the button is
// released, so that the release does not land on whatever lies under the pointer once the window
// is gone. A close, a signal or ten seconds end the wait; scripted input has no pointer to wait for.
static void waitforrelease() {
    if (kel_headless || kel_script_loaded() || !stylusheld || stylustoggle == 2) return;
    const uint32_t start = kel_platform->ticks();
    while (stylusheld && stylustoggle != 2 && !kel_quitrequest && kel_platform->ticks() - start < 10000) {
        stylusreplay(kel_hwnd);  // a release that waits for a later frame counts here too
        kel_platform->pump();
        if (dispatchpending()) break;
        kel_platform->sleep(10);
    }
}

// Everything between start-up and tear-down: window, sandbox, window closed.
static int runwindow(const KEL_Options* o, int (*appmain)()) {
    char err[512] = "";
    if (!kel_platform->open(err, sizeof err)) return reportfailure("no display available", err);
    installsignals();
    int32_t w, h;
    kel_setlayout(o->screenw, o->screenh, &w, &h);
    KEL_SmartPhone = 0;
    if (!kel_openwindow(o->scale)) {
        kel_platform->close();
        return reportfailure("cannot create the window", "");
    }
    app_running = 1;
    appmain();
    kel_clip_end();  // a clip under way is saved before the window goes
    waitforrelease();
    app_running = 0;
    kel_closewindow();
    kel_platform->close();
    return 0;
}

// A second start ends at once: it says so, and that its own options were not applied (the
// running copy keeps its folder, screen, scale and world). One copy runs for every scene folder,
// so a start that asked for another folder or a fresh world is told how to get it.
static void tellraised(int argc, char** argv, const KEL_Options* o) {
    char line[1024] = "already running: its window was raised";
    char hint[160] = "";
    if (o->dir[0] || o->fresh)
        snprintf(hint, sizeof hint, " (one copy runs at a time: quit it, then start this again to %s)",
                 o->dir[0] ? "open that folder" : "start with a fresh world");
    const size_t room = sizeof line - strlen(hint);
    if (argc > 1) {
        size_t n = strlen(line);
        n += (size_t)snprintf(line + n, room - n, "; not applied here:");
        for (int i = 1; i < argc && n < room; i++) {
            const char* quote = strpbrk(argv[i], " \t\"'") ? "'" : "";
            n += (size_t)snprintf(line + n, room - n, " %s%s%s", quote, argv[i], quote);
        }
        if (n >= room) memcpy(line + room - 4, "...", 4);
    }
    strcat(line, hint);
    kel_errorline(line);
}

// Temporary files of pictures and clips that a kill left in the pictures folder (their writer no
// longer runs) go, as the scene writer's own do in the scene folder.
static void sweeppictures() {
    char folder[4096];
    if (kel_xdgpicturesfolder(folder, sizeof folder)) (void)kel_removestaletemps(folder);
}

int KEL_HostMain(int argc, char** argv, int (*appmain)()) {
    KEL_Options o;
    char err[600];
    char folder[4096];
    findprogram(folder, sizeof folder);
    if (!kel_parseoptions(argc, argv, &o, err, sizeof err)) {
        kel_errorline(err);
        return 2;
    }
    if (o.help) {
        fputs(kel_usage(), stdout);
        return 0;
    }
    if (o.version) {
        printf("tiltsandbox %s\n", TILT_VERSION);
        return 0;
    }
    if (o.script[0] && !kel_script_load(o.script, err, sizeof err)) {
        fprintf(stderr, "%s: %s: %s\n", KEL_EXEName, o.script, err);
        return 2;
    }
    // A second copy hands over before it touches anything: its scene folder is not even made.
    if (!o.headless) {
        const int other = kel_singleinstance(KEL_EXEName);
        if (other == 1) {  // the first copy was raised
            tellraised(argc, argv, &o);
            return 0;
        }
        if (other == 2) {
            kel_errorline(kel_instance_why());
            return 2;
        }
    }
    char scenes[4096] = "";
    int made = 0;
    if (!choosepath(&o, scenes, sizeof scenes, &made)) {
        kel_script_free();
        return reportfailure("cannot use the scene folder", scenes);
    }
    kel_firststart = (uint8_t)isfirststart(&o, scenes, made);
    if (kel_firststart) {
        char examples[4096];
        if (kel_examplesfolder(folder, examples, sizeof examples)) kel_installexamples(examples, KEL_Path);
    }
    kel_headless = o.headless;
    // Scripted runs stay deterministic and leave the user's world alone: with a window too, a
    // script starts from the starting world and keeps nothing unless asked to.
    kel_keepworld = (uint8_t)((!o.headless && !o.script[0]) || o.resume);
    kel_freshstart = o.fresh;
    kel_platform = kel_chooseplatform(o.headless);
    kel_buffer = kel_truebuffer;
    if (kel_keepworld && !kel_folderlock(scenes)) {
        kel_errorline(kel_instance_why());
        kel_instance_release();
        return 2;
    }
    sweeppictures();
    int code = runwindow(&o, appmain);
    if (code == 0 && kel_script_failed()) code = kel_script_failed();
    kel_instance_release();  // a copy started from now on runs by itself
    kel_script_free();
    kel_platform_end(code);
    return code;
}

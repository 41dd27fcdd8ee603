// One frame (KEL_RefreshPrio): compose, wait for the frame's deadline while pumping the platform,
// ask for the paint, measure the frame rate and update the input.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "KELlib.h"
#include "kel_clip.h"
#include "kel_debug.h"
#include "kel_host.h"
#include "kel_input.h"
#include "kel_instance.h"
#include "kel_main.h"
#include "kel_platform.h"
#include "kel_script.h"
#include "kel_shell.h"

uint32_t kel_framecount = 0;
int32_t kel_FPS = 40;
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
    kel_stylusforget();
    refresh_started = 0;
    frame_latest = frame_previous = 0;
    memset(kel_fpscnt, 0, sizeof kel_fpscnt);
    kel_nfps = 0;
    kel_fps_first = 1;
    kel_FPS = 40;
    next = 0;
    next_ns = 0;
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
        if (kel_dispatchpending()) break;
        if (first) {
            first = 0;
            // The script runs after the paint of the frame just composed, so winshot shows it.
            if (kel_script_loaded()) kel_script_pump();
            if (kel_dispatchpending()) break;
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
    kel_stylusreplay(kel_hwnd);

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

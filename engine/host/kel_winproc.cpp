// The window procedure: the platform's messages turned into the stylus and key state, the paint
// and the window's end.
#include <cstring>

#include "kel_fullscreen.h"
#include "kel_host.h"
#include "kel_input.h"
#include "kel_main.h"
#include "kel_shell.h"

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
}  // namespace

void kel_stylusreplay(KEL_HWND window) {
    StylusMsg waiting[sizeof stylus_later / sizeof stylus_later[0]];
    const int n = nstylus_later;
    memcpy(waiting, stylus_later, sizeof waiting[0] * (size_t)n);
    nstylus_later = 0;
    stylustoggle = 0;
    stylus_moved = 0;
    for (int i = 0; i < n; i++) MainProc(window, waiting[i].message, 0, waiting[i].lparam);
}

void kel_stylusforget() { nstylus_later = 0; }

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
            kel_releasebitmap();
            kel_postmessage(KEL_WM_QUIT, 0, 0);
            return 0;
        case KEL_WM_CLOSE:
            // Closed from outside while the sandbox runs: end as the quit button does.
            if (kel_apprunning)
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

// The operating-system services the host shell needs, with one backend per platform:
// SDL2 (a real window), headless (virtual clock, scripted input, picture kept in memory) and, in
// the WebAssembly build, the browser page (a canvas, pointer events, device motion).
#pragma once
#include <cstddef>
#include <csignal>
#include <cstdint>
#include "kel_input.h"
#include "kel_types.h"

// Messages of the shell's window procedure (MainProc).
enum : uint32_t {
    KEL_WM_NULL = 0,
    KEL_WM_CREATE,
    KEL_WM_DESTROY,
    KEL_WM_CLOSE,  // the window was closed from outside
    KEL_WM_PAINT,
    KEL_WM_ERASEBKGND,
    KEL_WM_STYLUSDOWN,  // lparam: window position, x in the low 16 bits, y in the high 16 bits
    KEL_WM_STYLUSMOVE,
    KEL_WM_STYLUSUP,
    KEL_WM_KEYDOWN,  // wparam: virtual key; lparam: KEL_KEY_* modifier flags
    KEL_WM_KEYUP,
    KEL_WM_QUIT,
    KEL_WM_OTHER,  // anything the procedure leaves to default processing
};

// Virtual keys (KEL_VK_*) and modifier flags (KEL_KEY_*): kel_input.h.

struct KEL_Msg {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// Packs a window position the way the stylus messages carry it.
inline intptr_t KEL_MakePos(int32_t x, int32_t y) {
    return (intptr_t)(int32_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x);
}

// Rectangle with right and bottom exclusive.
struct KEL_RectL {
    int32_t left, top, right, bottom;
};

// A platform backend. Window geometry is in device-screen pixels; the SDL backend scales it.
struct KEL_Platform {
    const char* name;
    // Connects to the window system; 0 with a one-line reason in err when there is none.
    int (*open)(char* err, size_t errlen);
    void (*close)();
    uint32_t (*ticks)();          // milliseconds, 32 bits, increasing
    void (*sleep)(uint32_t ms);
    void (*idle)();               // one busy-poll turn of the frame wait
    int (*createwindow)(const char* title, int32_t w, int32_t h, int32_t scale);  // 1 on success
    void (*destroywindow)();
    void (*pump)();               // turns pending platform events into posted messages
    // Shows a w x h picture. It may be the frame buffer itself, which the next compose rewrites:
    // whatever the backend keeps (windowimage) it copies before returning.
    void (*present)(const Color16* image, int32_t w, int32_t h);
    const Color16* (*windowimage)(int32_t* w, int32_t* h);  // the picture last presented
    int (*getwindowrect)(KEL_RectL* r);
    void (*setwindowrect)(const KEL_RectL* r);
    void (*raise)();              // bring the window to the front
    // Desktop full screen on (1) or off (0); 1 when done. Null where there is no such mode.
    int (*setfullscreen)(int on);
    // A clip is being recorded for seconds (-1: none): the window title or the page shows it,
    // never the picture. Null where nobody sees it.
    void (*showrecording)(int32_t seconds);
    // A clip was written to path (the page offers it for download and sharing); null: nothing more.
    void (*clipsaved)(const char* path);
    // Frame pacing on a nanosecond clock where the backend has one (null otherwise: the shell
    // paces with ticks, sleep and idle): the monotonic clock, a sleep until an absolute time of
    // it, and whether the window can be seen at all (hidden or minimised: nothing is presented).
    uint64_t (*nanos)();
    void (*sleepuntil)(uint64_t deadline);
    int (*visible)();
};

// The headless backend, which every build has; the window's backend of a build is reached
// through kel_chooseplatform.
extern const KEL_Platform kel_platform_headless;
extern const KEL_Platform* kel_platform;  // the backend in use

// What differs between the builds beyond the table, one definition in each build's backend
// unit (kel_platform_sdl.cpp, kel_platform_web.cpp):
// The backend of a run: headless or not (the browser build has one backend for both).
const KEL_Platform* kel_chooseplatform(int headless);
// A name for the user of a folder the platform keeps in a place without a path (the browser's
// storage) into out: 1 when it gave one, 0 for an ordinary folder.
int kel_platform_folderlabel(const char* folder, char* out, size_t outlen);
// Whether a file just written is kept where the next start finds it, for a platform that keeps
// its folders in a place of its own (the browser's storage, written after the file system): waits
// for the outcome there (a few milliseconds; a time limit bounds it). 1 when it is kept (always
// where files go straight to disk); 0 with the reason, a short phrase, in why.
int kel_platform_stored(const char* path, char* why, size_t whylen);
// Called with the exit code once the host shell is done, before KEL_HostMain returns it.
void kel_platform_end(int code);

// The headless backend's virtual clock (tests set it directly).
extern uint32_t kel_virtualclock;

// The picture a backend last presented, kept for windowimage.
struct KEL_Picture {
    Color16* pixels;  // null when there is none or memory ran out
    int32_t w, h;
};
// Copies a w x h picture into p, getting new memory when the size changed.
void kel_keeppicture(KEL_Picture* p, const Color16* pixels, int32_t w, int32_t h);
// Frees p's pixels and empties it.
void kel_droppicture(KEL_Picture* p);

// The shell's message queue (kel_msgqueue.cpp): posted messages come first, then a paint when part
// of the window was marked for repainting.
void kel_postmessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
int kel_peekmessage(KEL_Msg* msg);
void kel_invalidaterect(const KEL_RectL* r);  // null: the whole window
void kel_clearmessages();

// Set when another copy asked this one to come to the front (kel_instance_poll).
extern volatile sig_atomic_t kel_raiserequest;

// Common services (kel_platform.cpp).
// The executable's full path (/proc/self/exe) into out; 0 when it cannot be found or is too long.
int kel_modulefilename(char* out, size_t outlen);
// Calls found(name, user) for every entry of folder matching the shell pattern (case-sensitive);
// stops early when found returns 0. Returns the number of matches reported, -1 when the folder
// cannot be read.
int kel_findfiles(const char* folder, const char* pattern, int (*found)(const char* name, void* user), void* user);

// The host shell's window procedure, presentation, pacing and its globals.
#pragma once
#include <cstdint>
#include "kel_platform.h"
#include "kel_types.h"

typedef intptr_t KEL_HWND;  // 0: no window

extern KEL_HWND kel_hwnd;
extern Color16* hbitmap;           // the picture presented, the size of the window: the frame
                                   // itself, kel_rotatebuffer when turned or doubled
extern int32_t hbitmap_w, hbitmap_h;
extern uint8_t kel_softrotate;
extern uint8_t kel_softzoom;
extern Color16* kel_rotatebuffer;  // turned (320 x 240) or doubled (480 x 640) image
extern uint8_t KEL_SmartPhone;
extern char KEL_EXEName[260];
extern int32_t kel_destFPS;
extern int32_t kel_FPSms;
extern uint32_t next;
extern KEL_RectL kel_redrawrect;
extern int32_t kel_fpscnt[64];
extern uint8_t kel_nfps;
extern uint8_t kel_fps_first;
extern uint8_t kel_showfps;
// The stylus message bookkeeping of the window procedure: stylustoggle 0 idle, 1 a press was
// taken during the current refresh, 2 a release was (further stylus messages then wait for the
// next refresh); stylusmove 1 when a stylus message arrived during the current refresh. The raw position and held state are the engine's (kel_input.h).
extern uint8_t stylustoggle;
extern int16_t stylusmove;

long MainProc(KEL_HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void drawBuffer(KEL_HWND window);

// Layout from the device screen size: sets HEIGHT, kel_softrotate, kel_softzoom and allocates
// kel_rotatebuffer (the presentation bitmap comes with the window, kel_openwindow). Returns the
// window size.
void kel_setlayout(int32_t screenw, int32_t screenh, int32_t* winw, int32_t* winh);
// Creates the window of the current layout with its bitmap, switches full-screen mode on and
// paints it once; 0 when no window could be created. kel_closewindow undoes it.
int kel_openwindow(int32_t scale);
void kel_closewindow();
// The window rectangle to repaint for the refresh limits (x1, y1, x2, y2 inclusive).
KEL_RectL kel_redrawfromlimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// One sample of the frame-rate meter at tick count now.
void kel_fpsmeter(uint32_t now);
// Stylus position back into frame coordinates and onto the screen (refresh step 10).
void kel_mapstylus();
// Puts the refresh's pacing back to its first-call state (tests).
void kel_resetpacing();
// TiltSandbox-YYYYMMDD-HHMMSS followed by ext in folder, or with -2, -3 ... from the number first,
// when that name is taken (pictures in one second); the number used, 0 when no free name fits
// (errno set).
int kel_picturename(char* out, size_t outlen, const char* folder, const char* ext, int first);

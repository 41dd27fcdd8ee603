// KELlib: engine start, windows, refresh limits and the refresh compositor.
// Including this header gives the whole engine interface.
#pragma once
#include "kel_types.h"
#include "kel_buffer.h"
#include "kel_bg.h"
#include "kel_vecto.h"
#include "kel_sprites.h"
#include "kel_spriteanim.h"
#include "kel_gif.h"
#include "kel_text.h"
#include "kel_debug.h"
#include "kel_input.h"
#include "kel_math.h"

extern Color16 kel_truebuffer[KEL_SCREEN_W * KEL_SCREEN_H];
extern Color16* kel_buffer;
extern int16_t HEIGHT;  // owned by the host shell

extern KEL_Rect kel_window[KEL_NWINDOWS];
extern KEL_Rect kel_truewindow[KEL_NWINDOWS];
extern uint8_t kel_curwindow;
extern KEL_Rect kel_refreshlimits;

extern uint8_t kel_backdrop;
extern Color16 kel_bgcolor;

extern uint8_t prio_nbg[KEL_NPRIO];
extern uint8_t prio_nextbg[KEL_NBG];
extern int16_t prio_nsprite[KEL_NPRIO];
extern int16_t prio_nextsprite[KEL_NSPRITES];

struct KEL_Fade {
    uint8_t level;  // 32 no fade, 0 solid colour
    Color16 color;
    uint16_t prio;
    KEL_Rect rect;
};
extern KEL_Fade kel_fade;

void KEL_Init();
void KEL_SetWindowLimits(uint8_t index, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void KEL_SetRefreshLimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kel_whenrefresh(uint16_t lowest, uint16_t highest);

// Fade facilities (not used by the sandbox).
void KEL_SetFadeLimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t prio);
void KEL_FadeIn(Color16 colour, uint16_t frames);
void KEL_FadeOut(Color16 colour, uint16_t frames);
void KEL_ForTime(uint16_t frames);
void kel_dotransp();  // blends kel_fade.rect toward kel_fade.color at weight 32 - level

// The host shell's frame (engine/host/kel_pacing.cpp).
void KEL_Refresh();
void KEL_RefreshPrio(uint16_t lowest, uint16_t highest);
void KEL_SetFrameRate(uint16_t fps);
extern int32_t kel_FPS;
extern uint8_t kel_refresh;  // 0 = the refresh neither composes nor presents
extern char* KEL_Path;  // the scene folder, ending with '/'

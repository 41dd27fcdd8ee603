// Per-frame stylus and key state, sprite hit tests and sprite dragging.
#include "kel_input.h"

#include <cstddef>

#include "KELlib.h"

// Turns raw stylus and pad input into per-frame state, and tests and drags sprites against it.
// KEL_UpdateInput has to run once per frame before the sprite calls, since they read the position,
// movement and held flag it leaves in Stylus. KEL_MovedSprite carries a drag from frame to frame:
// KEL_MoveSpriteEx claims and renews it, and KEL_UpdateInput ends it on release or when the
// renewals stop.
KEL_StylusType Stylus;
KEL_MovedSpriteType KEL_MovedSprite;
KEL_PadInfoType PadInfo;
KEL_PadType Pad;
uint8_t stylusheld = 0;
int16_t stylusx = 0, stylusy = 0;

void KEL_InitStylus() {
    Stylus.held = Stylus.released = Stylus.pressed = 0;
    Stylus.x = 120;
    Stylus.y = (int16_t)(HEIGHT / 2);
    Stylus.dx = Stylus.dy = 0;
}

void KEL_UpdateInput() {
    uint8_t h = stylusheld;
    // Both edges compare the previous frame's held flag with the new one, so they must be worked
    // out before held is overwritten.
    Stylus.pressed = (uint8_t)(Stylus.held == 0 && h == 1);
    Stylus.released = (uint8_t)(Stylus.held == 1 && h == 0);
    Stylus.held = h;
    if (h == 1) {
        if (Stylus.pressed) {
            // Stylus.x and y still hold where the last touch ended; a difference taken now would
            // be a jump, not a movement.
            Stylus.dx = Stylus.dy = 0;
        } else {
            Stylus.dx = (int16_t)(stylusx - Stylus.x);
            Stylus.dy = (int16_t)(stylusy - Stylus.y);
        }
        Stylus.x = stylusx;
        Stylus.y = stylusy;
    }
    // Drag watchdog: a drag survives one frame without a continuing call, not two.
    KEL_MovedSprite.idle++;
    // With idle set to 0 by a drag call, three updates without another call count 1, 2, 3, and the
    // third ends the drag.
    if (KEL_MovedSprite.idle > 2 || !Stylus.held) {
        KEL_MovedSprite.idle = 0;
        KEL_MovedSprite.active = 0;
    }
    Pad.enter_previous = Pad.enter;
    Pad.enter = Pad.enter_pressed = PadInfo.enter;
    // Clearing the collected input makes each key press last for one update.
    PadInfo.enter = 0;
    Pad.nkeys = PadInfo.nkeys;
    for (int k = 0; k < PadInfo.nkeys; k++) Pad.keys[k] = PadInfo.keys[k];
    PadInfo.nkeys = 0;
}

int KEL_SpriteTouched(uint16_t slot) {
    const KEL_SpriteEntry* s = kel_sprites[slot];
    if (!s || !s->visible) return 0;
    int32_t w = s->w, h = s->h;
    // Zoom is in 1024ths: a width of 33 at zoom 512 gives 16, covering x - 8 to x + 7.
    if (s->zoom != 1024) {
        w = (w * s->zoom) >> 10;
        h = (h * s->zoom) >> 10;
    }
    int32_t left = s->x - (w >> 1), top = s->y - (h >> 1);
    return Stylus.x >= left && Stylus.x <= left + w - 1 && Stylus.y >= top && Stylus.y <= top + h - 1;
}

uint8_t KEL_SpriteTouchedPix(uint16_t slot) {
    const KEL_SpriteEntry* s = kel_sprites[slot];
    if (!s) return 0;
    int32_t w = s->w, h = s->h;
    int32_t left = s->x - (w >> 1), top = s->y - (h >> 1);
    if (Stylus.x < left || Stylus.x > left + w - 1 || Stylus.y < top || Stylus.y > top + h - 1) return 0;
    int32_t u = Stylus.x - left, v = Stylus.y - top;
    // Frames lie one after another: in a 16 x 16 sprite, frame 2, row 3, column 5 is 512 + 48 + 5
    // = 565.
    size_t i = (size_t)s->frame * h * w + (size_t)v * w + u;
    switch (s->format) {
        case 1:
            // Index 0 counts as not touched.
            return s->pixels ? ((const uint8_t*)s->pixels)[i] : 0;
        case 2:
            return s->pixels && ((const Color16*)s->pixels)[i] != kel_transpcolor;
        case 3:
            return s->mask ? s->mask[i] : 0;
        default:
            return 0;
    }
}

// The drag's start test: one pixel more to the right and below than KEL_SpriteTouched, no zoom.
static int dragstarts(uint16_t slot, const KEL_SpriteEntry* s, uint8_t pixeltest) {
    int32_t left = s->x - (s->w >> 1), top = s->y - (s->h >> 1);
    if (Stylus.x < left || Stylus.x > left + s->w || Stylus.y < top || Stylus.y > top + s->h) return 0;
    // With the pixel test on, the extra column and row cannot start a drag, because
    // KEL_SpriteTouchedPix rejects them.
    return !pixeltest || KEL_SpriteTouchedPix(slot);
}

int KEL_MoveSpriteEx(uint16_t slot, uint8_t follow, uint8_t pixeltest) {
    KEL_SpriteEntry* s = kel_sprites[slot];
    if (!s || !s->visible || !Stylus.held) return 0;
    int starting = 0;
    // The first sprite to pass the test owns the drag, so call order decides between overlapping
    // sprites. Only held is required, so a stylus sliding onto a sprite also starts one.
    if (!KEL_MovedSprite.active && dragstarts(slot, s, pixeltest)) {
        KEL_MovedSprite.active = 1;
        KEL_MovedSprite.id = slot;
        starting = 1;
    }
    if (!KEL_MovedSprite.active || KEL_MovedSprite.id != slot) return 0;
    // The starting call leaves the sprite in place; movement begins with the next one.
    if (!starting) {
        if (follow) {
            s->x = Stylus.x;
            s->y = Stylus.y;
        } else {
            s->x = (int16_t)(s->x + Stylus.dx);
            s->y = (int16_t)(s->y + Stylus.dy);
        }
    }
    KEL_MovedSprite.idle = 0;
    return 1;
}

// Frame animation of sprites, paced by the host's frame rate.
#include "kel_spriteanim.h"

#include "KELlib.h"

void KEL_StartSpriteAnimEx(int16_t id, int16_t first, int16_t last, int16_t speed, uint8_t bounce, int16_t repeats) {
    KEL_SpriteEntry* e = kel_sprites[id];
    e->animacc = 0;
    e->animbounce = bounce;
    if (first <= last) {
        e->animfirst = e->frame = first;
        e->animlast = last;
        e->animstep = 1;
    } else {  // played backwards: from first down to last
        e->animfirst = last;
        e->animlast = e->frame = first;
        e->animstep = -1;
    }
    e->animspeed = (uint16_t)speed;
    e->animrepeat = repeats;
    e->animon = 1;
}

namespace {

// The frame has left animfirst..animlast: wrap or bounce, and count one pass.
void end_of_pass(KEL_SpriteEntry* e) {
    if (e->animbounce) {
        e->animstep = (int16_t)-e->animstep;
        e->frame = (int16_t)(e->frame + (e->animrepeat == 1 ? e->animstep : 2 * e->animstep));
    } else {
        e->frame = e->animstep > 0 ? e->animfirst : e->animlast;
    }
    e->animrepeat--;
    if (e->animrepeat == 0)
        e->animon = 0;
    else if (e->animrepeat < 0)
        e->animrepeat = -1;
}

}  // namespace

void KEL_UpdateSpriteAnim(uint16_t id) {
    KEL_SpriteEntry* e = kel_sprites[id];
    if (!e || !e->animon) return;
    uint32_t fps = (uint32_t)kel_FPS;
    e->animacc = (uint8_t)(e->animacc + (e->animspeed & 0xFF));
    if (fps == 0) return;  // no measured rate yet: nothing can be paced
    while (e->animacc >= fps) {
        e->animacc = (uint8_t)(e->animacc - fps);
        e->frame = (int16_t)(e->frame + e->animstep);
        bool out = e->animstep > 0 ? e->frame > e->animlast : e->frame < e->animfirst;
        if (out) end_of_pass(e);
    }
}

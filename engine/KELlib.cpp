// Engine start, windows, refresh limits, the priority chains and the refresh compositor.
#include "KELlib.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

alignas(16) Color16 kel_truebuffer[KEL_SCREEN_W * KEL_SCREEN_H];
Color16* kel_buffer = kel_truebuffer;

KEL_Rect kel_window[KEL_NWINDOWS];
KEL_Rect kel_truewindow[KEL_NWINDOWS];
uint8_t kel_curwindow;
KEL_Rect kel_refreshlimits;

uint8_t kel_backdrop;
Color16 kel_bgcolor;

uint8_t prio_nbg[KEL_NPRIO];
uint8_t prio_nextbg[KEL_NBG];
int16_t prio_nsprite[KEL_NPRIO];
int16_t prio_nextsprite[KEL_NSPRITES];

KEL_Fade kel_fade = {32, 0, 0, {0, 0, KEL_SCREEN_W - 1, KEL_SCREEN_H - 1}};

namespace {

int16_t max16(int16_t a, int16_t b) { return a > b ? a : b; }
int16_t min16(int16_t a, int16_t b) { return a < b ? a : b; }

// The refresh limits clipped to the frame buffer: the only area a refresh may write.
KEL_Rect buffer_limits() {
    KEL_Rect r;
    r.x1 = max16(kel_refreshlimits.x1, 0);
    r.y1 = max16(kel_refreshlimits.y1, 0);
    r.x2 = min16(kel_refreshlimits.x2, KEL_SCREEN_W - 1);
    r.y2 = min16(kel_refreshlimits.y2, KEL_SCREEN_H - 1);
    return r;
}

// Each window intersected with the refresh limits; not normalised, so a window that misses them
// ends up empty (x1 > x2 or y1 > y2).
void compute_truewindows() {
    KEL_Rect lim = buffer_limits();
    for (int i = 0; i < KEL_NWINDOWS; i++) {
        const KEL_Rect& w = kel_window[i];
        kel_truewindow[i] = {max16(w.x1, lim.x1), max16(w.y1, lim.y1), min16(w.x2, lim.x2), min16(w.y2, lim.y2)};
    }
}

// Rows y1..y2 of the frame buffer (empty when y1 > y2).
struct RowRange {
    int32_t y1 = 0, y2 = -1;
    int32_t size() const { return y2 - y1 + 1; }
};

void fill_rows(int32_t y1, int32_t y2, Color16 c) {
    if (y1 <= y2) kel_fillpixels(kel_buffer + y1 * KEL_SCREEN_W, (size_t)(y2 - y1 + 1) * KEL_SCREEN_W, c);
}

// Fills the refresh area with the backdrop colour, except whole rows in `covered`: a sprite of
// this refresh overwrites those with opaque pixels from edge to edge.
void fill_backdrop(const RowRange& covered) {
    KEL_Rect r = buffer_limits();
    if (r.x1 > r.x2 || r.y1 > r.y2) return;
    const Color16 c = kel_bgcolor;
    if (r.x1 == 0 && r.x2 == KEL_SCREEN_W - 1) {
        // Whole rows: one span over all of them, or over those above and below the covered ones.
        if (covered.size() <= 0) {
            fill_rows(r.y1, r.y2, c);
            return;
        }
        fill_rows(r.y1, min16(r.y2, (int16_t)(covered.y1 - 1)), c);
        fill_rows(max16(r.y1, (int16_t)(covered.y2 + 1)), r.y2, c);
        return;
    }
    for (int y = r.y1; y <= r.y2; y++) kel_fillspan(kel_buffer + y * KEL_SCREEN_W, r.x1, r.x2 + 1, c);
}

int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// The rows KEL_ShowSprite fills from the buffer's left edge to its right edge with the entry's
// opaque pixels (same placement and clipping as its copy); empty for an entry that may leave any
// pixel of its rows as it was: keyed, blended, mirrored, animated, scaled, turned or narrower.
RowRange opaque_rows(const KEL_SpriteEntry* s) {
    RowRange rows;
    if (!s->opaque || s->alpha < 32 || s->flipx || s->flipy || s->animon || !s->pixels) return rows;
    if (s->zoom != 1024 || (s->angle & 511) != 0) return rows;
    if (s->format != 2 && !(s->format == 1 && s->palette)) return rows;
    const KEL_Rect& win = kel_truewindow[s->window & (KEL_NWINDOWS - 1)];
    const int32_t left = s->x - (s->w >> 1), top = s->y - (s->h >> 1);
    // Image columns and rows drawn: the sprite limits within the image.
    const int32_t c0 = max32(s->lim.x1, 0), c1 = min32(s->lim.x2, s->w - 1);
    if (win.x1 > 0 || win.x2 < KEL_SCREEN_W - 1 || left + c0 > 0 || left + c1 < KEL_SCREEN_W - 1) return rows;
    rows.y1 = max32(win.y1, top + max32(s->lim.y1, 0));
    rows.y2 = min32(win.y2, top + min32(s->lim.y2, s->h - 1));
    return rows;
}

// The lowest and highest level that got a background or a sprite in this refresh: the levels
// outside have nothing to draw.
struct LevelRange {
    int lo = KEL_NPRIO, hi = -1;
    void add(int level) {
        if (level < lo) lo = level;
        if (level > hi) hi = level;
    }
};

// What linking found: the levels in use, and the most rows one sprite drawn in this refresh
// (its level within lowest..highest) covers from edge to edge.
struct Linked {
    LevelRange used;
    RowRange covered;
};

// An opaque sprite linked at level `level`: keeps its rows if it is drawn and they are the most
// covered so far.
__attribute__((noinline)) void add_cover(const KEL_SpriteEntry* s, int32_t level, int32_t lowest, int32_t highest,
                                         RowRange& covered) {
    if (level < lowest || level > highest) return;
    const RowRange rows = opaque_rows(s);
    if (rows.size() > covered.size()) covered = rows;
}

// Links the sprites in id order, each at the head of its level's chain when it is drawn at all.
// Most of the table between the lowest and highest id is empty: a group of eight entries that
// are all null is passed over with one test.
Linked link_sprites(int32_t lowest, int32_t highest) {
    LevelRange used;
    RowRange covered;
    auto link = [&](int32_t id) {
        const KEL_SpriteEntry* s = kel_sprites[id];
        if (!s || !s->visible || s->alpha <= 0 || s->zoom == 0) return;
        const int32_t level = s->prio;
        if (level < 0 || level >= KEL_NPRIO) return;  // outside the level table
        prio_nextsprite[id] = prio_nsprite[level];
        prio_nsprite[level] = (int16_t)id;
        used.add(level);
        if (s->opaque) add_cover(s, level, lowest, highest, covered);
    };
    const int32_t kGroup = 8;
    int32_t id = kel_minsprite < 0 ? 0 : kel_minsprite;
    const int32_t end = (kel_maxsprite >= KEL_NSPRITES ? KEL_NSPRITES - 1 : kel_maxsprite) + 1;
    for (; id + kGroup <= end; id += kGroup) {
        uintptr_t any = 0;
        for (int32_t k = 0; k < kGroup; k++) any |= reinterpret_cast<uintptr_t>(kel_sprites[id + k]);
        if (!any) continue;
        for (int32_t k = 0; k < kGroup; k++) link(id + k);
    }
    for (; id < end; id++) link(id);
    return Linked{used, covered};
}

void link_backgrounds(LevelRange& used) {
    for (int bg = 0; bg < KEL_NBG; bg++) {
        const KEL_Bg& b = kel_bg[bg];
        if (!b.used || b.alpha <= 0 || b.prio >= KEL_NPRIO) continue;
        prio_nextbg[bg] = prio_nbg[b.prio];
        prio_nbg[b.prio] = (uint8_t)bg;
        used.add(b.prio);
    }
}

void draw_level(int level) {
    for (uint8_t bg = prio_nbg[level]; bg != 255; bg = prio_nextbg[bg]) KEL_ShowBg((int8_t)bg);
    for (int16_t id = prio_nsprite[level]; id != -1; id = prio_nextsprite[id]) KEL_ShowSprite(id);
    if (level == kel_fade.prio && kel_fade.level < 32) kel_dotransp();
}

}  // namespace

void KEL_Init() {
    KEL_InitStylus();
    KEL_InitSprites();
    srand((unsigned)time(nullptr));
    kel_refresh = 1;
    kel_window[0] = {0, 0, KEL_SCREEN_W - 1, (int16_t)(HEIGHT - 1)};
    kel_refreshlimits = {0, 0, KEL_SCREEN_W - 1, (int16_t)(HEIGHT - 1)};
    kel_backdrop = 1;
    kel_fade.level = 32;
    kel_fade.color = 0;
    kel_fade.prio = 0;
    kel_fade.rect = {0, 0, KEL_SCREEN_W - 1, (int16_t)(HEIGHT - 1)};
}

void KEL_SetWindowLimits(uint8_t index, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (index >= KEL_NWINDOWS) return;
    kel_window[index] = {x1, y1, x2, y2};
}

void KEL_SetRefreshLimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { kel_refreshlimits = {x1, y1, x2, y2}; }

void kel_whenrefresh(uint16_t lowest, uint16_t highest) {
    compute_truewindows();
    if (lowest < KEL_NPRIO) {
        memset(prio_nbg + lowest, 255, KEL_NPRIO - lowest);
        for (int l = lowest; l < KEL_NPRIO; l++) prio_nsprite[l] = -1;
    }
    if (highest >= KEL_NPRIO) highest = KEL_NPRIO - 1;
    // Linked before the backdrop is filled: the levels drawn are lowest..highest, so a sprite
    // linked at one of them is drawn, and the rows it covers need no backdrop.
    Linked linked = link_sprites(lowest, highest);
    if (kel_backdrop) fill_backdrop(linked.covered);
    LevelRange& used = linked.used;
    link_backgrounds(used);
    if (kel_fade.level < 32 && kel_fade.prio < KEL_NPRIO) used.add(kel_fade.prio);
    const int top = used.hi < (int)highest ? used.hi : (int)highest;
    const int bottom = used.lo > (int)lowest ? used.lo : (int)lowest;
    for (int level = top; level >= bottom; level--) draw_level(level);
}

// Blends every pixel of the fade rectangle (inside the area this refresh redraws) toward the fade
// colour at weight 32 - level.
void kel_dotransp() {
    if (kel_fade.level >= 32) return;
    KEL_Rect lim = buffer_limits();
    const KEL_Rect& f = kel_fade.rect;
    int x1 = max16(f.x1, lim.x1), y1 = max16(f.y1, lim.y1);
    int x2 = min16(f.x2, lim.x2), y2 = min16(f.y2, lim.y2);
    const uint32_t weight = 32u - kel_fade.level;
    for (int y = y1; y <= y2; y++) kel_blendspan(kel_buffer + y * KEL_SCREEN_W, x1, x2 + 1, kel_fade.color, weight);
}

void KEL_SetFadeLimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t prio) {
    kel_fade.rect = {x1, y1, x2, y2};
    kel_fade.prio = prio;
}

// Fades from the picture to the solid colour over the given number of refreshes.
void KEL_FadeOut(Color16 colour, uint16_t frames) {
    kel_fade.color = colour;
    if (frames == 0) frames = 1;
    for (uint32_t i = 1; i <= frames; i++) {
        kel_fade.level = (uint8_t)(32 - 32 * i / frames);
        KEL_Refresh();
    }
}

// Fades from the solid colour back to the picture over the given number of refreshes.
void KEL_FadeIn(Color16 colour, uint16_t frames) {
    kel_fade.color = colour;
    if (frames == 0) frames = 1;
    for (uint32_t i = 1; i <= frames; i++) {
        kel_fade.level = (uint8_t)(32 * i / frames);
        KEL_Refresh();
    }
}

// Keeps showing the picture (with the fade as it stands) for the given number of refreshes.
void KEL_ForTime(uint16_t frames) {
    for (uint32_t i = 0; i < frames; i++) KEL_Refresh();
}

// Vector layer: per-background object lists and the line, rectangle, gradient and circle
// primitives drawn straight into the frame buffer.
#include "kel_vecto.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "KELlib.h"

uint8_t kel_usewulines = 1;

// ---------------------------------------------------------------------------------------------
// Object records come from blocks kept for the whole run; released records go onto a free list,
// so a frame that empties a list and fills it again allocates nothing.
namespace {

enum { kBlockObjects = 256 };

struct ObjectBlock {
    ObjectBlock* next;
    kel_vectObject objects[kBlockObjects];
};

ObjectBlock* g_blocks;
kel_vectObject* g_free;
// Last object of each slot's list, so appending does not walk the list. Trusted only while the
// slot's list is non-empty; the list operations below keep it up to date.
kel_vectObject* g_tail[KEL_NBG];

bool grow_pool() {
    ObjectBlock* b = new (std::nothrow) ObjectBlock;
    if (!b) return false;
    b->next = g_blocks;
    g_blocks = b;
    for (int i = 0; i < kBlockObjects; i++) {
        b->objects[i].next = g_free;
        g_free = &b->objects[i];
    }
    return true;
}

void release_object(kel_vectObject* o) {
    o->next = g_free;
    g_free = o;
}

// A zeroed record of the given type from the pool, grown when empty; null without memory.
inline __attribute__((always_inline)) kel_vectObject* take_object(uint8_t type) {
    kel_vectObject* o = g_free;
    if (!o) {
        if (!grow_pool()) return nullptr;
        o = g_free;
    }
    g_free = o->next;
    *o = kel_vectObject{};
    o->type = type;
    return o;
}

// The last record of the slot's list (null when empty): the kept tail while it still ends the
// list, else found by walking it.
inline __attribute__((always_inline)) kel_vectObject* list_tail(uint8_t bg) {
    kel_vectObject* last = kel_bg[bg].vecto;
    if (!last) return nullptr;
    kel_vectObject* tail = g_tail[bg];
    if (tail && !tail->next) last = tail;
    while (last->next) last = last->next;
    return last;
}

// A zeroed record appended at the tail of the slot's list; null without memory. Inlined into the
// Add functions: the per-frame outlines append several hundred lines a frame.
inline __attribute__((always_inline)) kel_vectObject* append_object(uint8_t bg, uint8_t type) {
    kel_vectObject* o = take_object(type);
    if (!o) return nullptr;
    if (kel_vectObject* last = list_tail(bg)) {
        last->next = o;
        o->prev = last;
    } else {
        kel_bg[bg].vecto = o;
    }
    g_tail[bg] = o;
    return o;
}

// ---------------------------------------------------------------------------------------------
// Pixel access. Line end points come from integer clipping that may round one pixel past the
// window; the checked forms keep every write inside the frame buffer.
inline bool in_buffer(int32_t x, int32_t y) { return (uint32_t)x < KEL_SCREEN_W && (uint32_t)y < KEL_SCREEN_H; }

inline void put(int32_t x, int32_t y, Color16 c) {
    if (in_buffer(x, y)) kel_buffer[y * KEL_SCREEN_W + x] = c;
}

const KEL_Rect& cur_window() { return kel_truewindow[kel_curwindow & (KEL_NWINDOWS - 1)]; }

// Both end points (the upper one first) inside window w: clipping would move nothing.
template <typename T>
bool ends_inside(const KEL_Rect& w, T x0, T y0, T x1, T y1) {
    return x0 >= w.x1 && x1 >= w.x1 && x0 < w.x2 && x1 < w.x2 && y0 >= w.y1 && y1 < w.y2;
}

// Clipped lines longer than this can only come from absurd input; they are dropped instead of
// walking millions of pixels outside the screen.
enum { kMaxLineExtent = 4096 };

bool clip_line(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
    if (!AjustLineLimits(&x0, &y0, &x1, &y1)) return false;
    return labs((long)x1 - x0) <= kMaxLineExtent && labs((long)y1 - y0) <= kMaxLineExtent;
}

// Pixel writers of one line: the source colour spread once, the bounds test only where the
// line's box leaves the buffer, the opacity applied only by the alpha variant.
template <bool kChecked, bool kAlpha>
struct LinePen {
    static constexpr bool kBlends = kAlpha;  // solid pixels are blended too
    Color16 c;
    uint32_t spread;
    uint32_t a;
    void blend(int32_t x, int32_t y, uint32_t w) const {
        if (kChecked && !in_buffer(x, y)) return;
        Color16& p = kel_buffer[y * KEL_SCREEN_W + x];
        p = kel_blendspread(p, spread, w);
    }
    void solid(int32_t x, int32_t y) const {
        if (kAlpha) {
            blend(x, y, a);
        } else if (!kChecked || in_buffer(x, y)) {
            kel_buffer[y * KEL_SCREEN_W + x] = c;
        }
    }
    void weighted(int32_t x, int32_t y, uint32_t w) const { blend(x, y, kAlpha ? (w * a) >> 5 : w); }
};

// The Wu line over clipped end points, (x0, y0) the upper one.
template <typename Pen>
void wu_steps(const Pen& pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    pen.solid(x0, y0);
    const int16_t dx = (int16_t)(x1 >= x0 ? x1 - x0 : x0 - x1);
    const int16_t sx = x1 >= x0 ? 1 : -1;
    const int16_t dy = (int16_t)(y1 - y0);
    if (dy == 0) {
        if (!Pen::kBlends && in_buffer(0, y0)) {  // a level opaque line: the span's part in the buffer
            const int32_t lo = x0 < x1 ? x0 : x1, hi = x0 < x1 ? x1 : x0;
            kel_fillspan(kel_buffer + y0 * KEL_SCREEN_W, lo < 0 ? 0 : lo, hi < KEL_SCREEN_W ? hi + 1 : KEL_SCREEN_W,
                         pen.c);
            return;
        }
        for (int32_t i = 1; i <= dx; i++) pen.solid(x0 + sx * i, y0);
        return;
    }
    if (dx == 0) {
        for (int32_t i = 1; i <= dy; i++) pen.solid(x0, y0 + i);
        return;
    }
    if (dx == dy) {
        for (int32_t i = 1; i <= dx; i++) pen.solid(x0 + sx * i, y0 + i);
        return;
    }
    uint16_t acc = 0;
    int32_t x = x0, y = y0;
    if (dx > dy) {
        const uint16_t step = (uint16_t)((uint32_t)((int32_t)dy * 65536) / (uint32_t)dx);
        for (int32_t i = 1; i < dx; i++) {
            uint16_t next = (uint16_t)(acc + step);
            if (next <= acc) y++;  // the accumulator wrapped
            acc = next;
            uint32_t e = acc >> 11;
            x = x0 + sx * i;
            pen.weighted(x, y, 32 - e);
            pen.weighted(x, y + 1, e + 1);
        }
    } else {
        const uint16_t step = (uint16_t)((uint32_t)((int32_t)dx * 65536) / (uint32_t)dy);
        for (int32_t i = 1; i < dy; i++) {
            uint16_t next = (uint16_t)(acc + step);
            if (next <= acc) x += sx;
            acc = next;
            uint32_t e = acc >> 11;
            y = y0 + i;
            pen.weighted(x, y, 32 - e);
            pen.weighted(x + sx, y, e + 1);
        }
    }
    pen.solid(x1, y1);
}

// Most pixels an outline blends still hold the backdrop colour: their results come from a table
// of the 33 weights, kept while the colour and the backdrop stay the same, and for the pixel pair
// of each step from a table of both results by the accumulator's top five bits (the main
// pixel's in the low half).
struct BackdropTables {
    Color16 key, colour;
    bool made;
    Color16 single[33];
    uint32_t pair[32];
};
BackdropTables g_backdrop;

__attribute__((noinline)) void make_backdrop_tables(Color16 key, Color16 c) {
    BackdropTables& t = g_backdrop;
    const uint32_t spread = kel_spread(c);
    for (uint32_t a = 0; a <= 32; a++) t.single[a] = kel_blendspread(key, spread, a);
    for (uint32_t e = 0; e < 32; e++) t.pair[e] = t.single[32 - e] | (uint32_t)t.single[e + 1] << 16;
    t.key = key;
    t.colour = c;
    t.made = true;
}

// The blended steps of an opaque Wu line inside the buffer: from p, its upper end, dx columns
// towards sx and dy rows down; neither level, upright nor diagonal.
__attribute__((noinline)) void wu_blend_inside(Color16 c, Color16* p, int32_t dx, int32_t sx, int32_t dy) {
    // Major steps move p along the line's long axis; when the accumulator wraps, p moves one more
    // along the short one, where the second pixel of each step lies.
    const bool xmajor = dx > dy;
    const int32_t major = xmajor ? sx : KEL_SCREEN_W, minor = xmajor ? KEL_SCREEN_W : sx;
    const int32_t n = xmajor ? dx : dy;
    const uint32_t step = (uint32_t)((xmajor ? dy : dx) * 65536) / (uint32_t)n;
    const Color16 key = kel_bgcolor;
    if (!g_backdrop.made || g_backdrop.key != key || g_backdrop.colour != c) make_backdrop_tables(key, c);
    const BackdropTables& t = g_backdrop;
    auto blend = [&](Color16& d, uint32_t a) {
        if (d == key)
            d = t.single[a];
        else
            d = kel_blendspread(d, kel_spread(c), a);
    };
    // The accumulator's 16 bits sit at the top of a 32-bit word, so its wrap is the add's carry.
    const uint32_t step32 = step << 16;
    const int32_t plain = major, wrapped = major + minor;
    uint32_t acc = 0;
    for (int32_t i = 1; i < n; i++) {
        const uint32_t next = acc + step32;
        p += next < acc ? wrapped : plain;
        acc = next;
        const uint32_t e = acc >> 27;
        Color16& d0 = p[0];
        Color16& d1 = p[minor];
        if (__builtin_expect(d0 == key && d1 == key, 1)) {
            const uint32_t v = t.pair[e];
            d0 = (Color16)v;
            d1 = (Color16)(v >> 16);
        } else {
            blend(d0, 32 - e);
            blend(d1, e + 1);
        }
    }
}

// The opaque Wu line wholly inside the buffer, (x0, y0) the upper end: the common case of every
// outline edge. The same pixels as wu_steps with LinePen<false, false>, walked with a pointer.
// Inlined: level, upright and diagonal lines (half the outline edges) need no call.
inline __attribute__((always_inline)) void wu_steps_inside(Color16 c, int32_t x0, int32_t y0, int32_t x1,
                                                           int32_t y1) {
    Color16* p = kel_buffer + (y0 * KEL_SCREEN_W + x0);
    *p = c;
    const int32_t dx = x1 >= x0 ? x1 - x0 : x0 - x1, sx = x1 >= x0 ? 1 : -1, dy = y1 - y0;
    if (dy == 0 || dx == 0 || dx == dy) {
        const int32_t n = dx > dy ? dx : dy;
        const int32_t move = (dx ? sx : 0) + (dy ? KEL_SCREEN_W : 0);
        // The far end first, then pixels 1..n in pairs: the pairs stop short of it when n is odd.
        p[n * move] = c;
        Color16* q = p + move;
        for (int32_t i = n >> 1; i > 0; i--, q += 2 * move) q[0] = c, q[move] = c;
        return;
    }
    // No step reaches the ends' rows (upright) or columns (level), so either end may come first.
    p[dy * KEL_SCREEN_W + (x1 - x0)] = c;
    wu_blend_inside(c, p, dx, sx, dy);
}

// The Wu line at opacity a (32 = the plain anti-aliased line: opaque pixels are written). Kept
// out of line: the common opaque line inside the window takes the short way of DrawWuLine.
__attribute__((noinline)) void wu_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color16 c, uint32_t a) {
    if (y0 > y1) {  // the upper end first, as the clipping orders them
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // Both ends inside the window: skip the clipping call (its own first test).
    if (!ends_inside(cur_window(), x0, y0, x1, y1) && !clip_line(x0, y0, x1, y1)) return;
    const uint32_t spread = kel_spread(c);
    // Every pixel lies within the end points' box widened by one column and row.
    const int32_t xl = x0 < x1 ? x0 : x1, xr = x0 < x1 ? x1 : x0;
    const bool inside = xl >= 1 && xr < KEL_SCREEN_W - 1 && y0 >= 0 && y1 < KEL_SCREEN_H - 1 && y0 <= y1;
    if (a >= 32) {
        if (inside)
            wu_steps_inside(c, x0, y0, x1, y1);
        else
            wu_steps(LinePen<true, false>{c, spread, 32}, x0, y0, x1, y1);
    } else {
        if (inside)
            wu_steps(LinePen<false, true>{c, spread, a}, x0, y0, x1, y1);
        else
            wu_steps(LinePen<true, true>{c, spread, a}, x0, y0, x1, y1);
    }
}

// Where an opaque line takes the short way: both ends inside the window and every pixel inside
// the buffer (the end points' box widened by one column and row), so nothing needs clipping or
// a test. Columns left..left+width-1 and rows top..top+height-1; widths of 0 when none.
struct FastLineArea {
    int32_t left, top;
    uint32_t width, height;
};

FastLineArea fast_line_area() {
    const KEL_Rect& w = cur_window();
    const int32_t left = w.x1 > 1 ? w.x1 : 1, right = w.x2 < KEL_SCREEN_W - 1 ? w.x2 : KEL_SCREEN_W - 1;
    const int32_t top = w.y1 > 0 ? w.y1 : 0, bottom = w.y2 < KEL_SCREEN_H - 1 ? w.y2 : KEL_SCREEN_H - 1;
    return {left, top, right > left ? (uint32_t)(right - left) : 0u, bottom > top ? (uint32_t)(bottom - top) : 0u};
}

// The opaque anti-aliased line; inlined into the layer's walk, which draws several hundred a frame.
inline __attribute__((always_inline)) void opaque_wu_line(const FastLineArea& f, int32_t x0, int32_t y0, int32_t x1,
                                                          int32_t y1, Color16 colour) {
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // With y0 <= y1, both rows inside means y0 >= top and y1 below the last.
    auto within = [](int32_t v, int32_t lo, uint32_t n) { return (uint32_t)v - (uint32_t)lo < n; };
    if (within(x0, f.left, f.width) && within(x1, f.left, f.width) && within(y0, f.top, f.height) &&
        within(y1, f.top, f.height))
        wu_steps_inside(colour, x0, y0, x1, y1);
    else
        wu_line(x0, y0, x1, y1, colour, 32);
}

int32_t order(int32_t& lo, int32_t& hi) {
    if (lo > hi) {
        int32_t t = lo;
        lo = hi;
        hi = t;
        return 1;
    }
    return 0;
}

// Fills rows ra..rb-1 and columns ca..cb-1 of an area at (ox, oy), restricted to the visible part.
void fill_band(const kel_cliprect& l, int32_t ox, int32_t oy, int32_t ra, int32_t rb, int32_t ca, int32_t cb,
               Color16 c, uint32_t a) {
    if (ra < l.r0) ra = l.r0;
    if (rb > l.r1) rb = l.r1;
    if (ca < l.c0) ca = l.c0;
    if (cb > l.c1) cb = l.c1;
    if (ra >= rb || ca >= cb) return;
    for (int32_t r = ra; r < rb; r++) {
        Color16* row = kel_buffer + (oy + r) * KEL_SCREEN_W + ox;
        if (a >= 32)
            kel_fillspan(row, ca, cb, c);
        else
            kel_blendspan(row, ca, cb, c, a);
    }
}

// One circle fill span (inclusive columns), kept inside the window.
void circle_span(const KEL_Rect& w, int32_t y, int32_t xa, int32_t xb, Color16 c) {
    if (y < w.y1 || y > w.y2) return;
    if (xa < w.x1) xa = w.x1;
    if (xb > w.x2) xb = w.x2;
    if (xa > xb) return;
    kel_fillspan(kel_buffer + y * KEL_SCREEN_W, xa, xb + 1, c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lists.

void KEL_LoadVectoBg(uint8_t bg) {
    kel_dovecto = kel_DoVect;
    KEL_Bg& b = kel_bg[bg];
    if (!b.used) {
        b.used = 1;
        b.kind = 255;
        b.prio = bg;
        b.alpha = 32;
    }
    // Objects left on a deleted slot go back to the pool rather than being orphaned.
    KEL_ResetVecto(bg);
}

void KEL_ResetVecto(uint8_t bg) {
    // The whole list goes onto the free list at once, in its order, so the next frame's records
    // come back in the same order.
    if (kel_vectObject* last = list_tail(bg)) {
        last->next = g_free;
        g_free = kel_bg[bg].vecto;
    }
    kel_bg[bg].vecto = nullptr;
    g_tail[bg] = nullptr;
}

kel_vectObject* KEL_VectoAddLine(uint8_t bg, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour,
                                 uint8_t alpha) {
    kel_vectObject* o = append_object(bg, 0);
    KEL_VectoChgLine(o, x1, y1, x2, y2, colour, alpha);
    return o;
}

void KEL_VectoAddLines(uint8_t bg, const int32_t* ends, int32_t n, Color16 colour, uint8_t alpha) {
    // The tail is looked up once; each record then links after the one before (or as the head).
    kel_vectObject* last = list_tail(bg);
    kel_vectObject** link = last ? &last->next : &kel_bg[bg].vecto;
    for (int32_t i = 0; i < n; i++, ends += 4) {
        kel_vectObject* o = take_object(0);
        if (!o) continue;
        *link = o;
        link = &o->next;
        o->prev = last;
        o->x1 = ends[0];
        o->y1 = ends[1];
        o->x2 = ends[2];
        o->y2 = ends[3];
        o->color2 = colour;
        o->alpha = alpha;
        last = o;
    }
    if (last) g_tail[bg] = last;
}

kel_vectObject* KEL_VectoAddRectangle(uint8_t bg, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t thickness,
                                      Color16 border, Color16 fill, int8_t alpha) {
    kel_vectObject* o = append_object(bg, 1);
    KEL_VectoChgRectangle(o, x1, y1, x2, y2, thickness, border, fill, alpha);
    return o;
}

kel_vectObject* KEL_VectoAddGradient(uint8_t bg, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour1,
                                     Color16 colour2, int8_t alpha) {
    kel_vectObject* o = append_object(bg, 2);
    KEL_VectoChgGradient(o, x1, y1, x2, y2, colour1, colour2, alpha);
    return o;
}

kel_vectObject* KEL_VectoAddCircle(uint8_t bg, int32_t x, int32_t y, int16_t radius, Color16 outline, Color16 fill,
                                   int8_t alpha) {
    kel_vectObject* o = append_object(bg, 3);
    KEL_VectoChgCircle(o, x, y, radius, outline, fill, alpha);
    return o;
}

void KEL_VectoChgLine(kel_vectObject* o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour,
                      uint8_t alpha) {
    if (!o) return;
    o->type = 0;
    o->x1 = x1;
    o->y1 = y1;
    o->x2 = x2;
    o->y2 = y2;
    o->color2 = colour;
    o->alpha = alpha;
}

void KEL_VectoChgRectangle(kel_vectObject* o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t thickness,
                           Color16 border, Color16 fill, int8_t alpha) {
    if (!o) return;
    o->type = 1;
    o->x1 = x1;
    o->y1 = y1;
    o->x2 = x2;
    o->y2 = y2;
    o->size = thickness;
    o->color1 = border;
    o->color2 = fill;
    o->alpha = (uint8_t)alpha;
}

void KEL_VectoChgGradient(kel_vectObject* o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour1,
                          Color16 colour2, int8_t alpha) {
    if (!o) return;
    o->type = 2;
    o->x1 = x1;
    o->y1 = y1;
    o->x2 = x2;
    o->y2 = y2;
    o->color1 = colour1;
    o->color2 = colour2;
    o->alpha = (uint8_t)alpha;
}

void KEL_VectoChgCircle(kel_vectObject* o, int32_t x, int32_t y, int16_t radius, Color16 outline, Color16 fill,
                        int8_t alpha) {
    if (!o) return;
    o->type = 3;
    o->x1 = x;
    o->y1 = y;
    o->size = (uint8_t)radius;
    o->color1 = outline;
    o->color2 = fill;
    o->alpha = (uint8_t)alpha;
}

kel_vectObject* KEL_VectoNew(uint8_t bg) { return append_object(bg, 0); }

void KEL_VectoDelete(kel_vectObject* o) {
    if (!o) return;
    if (o->prev) {
        o->prev->next = o->next;
    } else {
        for (int bg = 0; bg < KEL_NBG; bg++)
            if (kel_bg[bg].vecto == o) kel_bg[bg].vecto = o->next;
    }
    if (o->next) o->next->prev = o->prev;
    for (int bg = 0; bg < KEL_NBG; bg++)
        if (g_tail[bg] == o) g_tail[bg] = o->prev;
    release_object(o);
}

void kel_DoVect(uint8_t bg) {
    const KEL_Bg& b = kel_bg[bg];
    // Drawing changes neither the window, the layer's opacity nor the choice of line.
    const int32_t layer_alpha = b.alpha;
    const bool wu = kel_usewulines != 0;
    const FastLineArea fast = fast_line_area();
    for (const kel_vectObject* o = b.vecto; o; o = o->next) {
        int32_t a = (layer_alpha * o->alpha) >> 5;
        if (a <= 0) continue;
        if (o->type == 0) {  // most objects: outline edges, drawn opaque
            if (wu)
                opaque_wu_line(fast, o->x1, o->y1, o->x2, o->y2, o->color2);
            else
                kel_vectline(o->x1, o->y1, o->x2, o->y2, o->color2);
            continue;
        }
        if (a > 32) a = 32;  // beyond opaque: drawn opaque
        switch (o->type) {
            case 1:
                kel_vectrectangle(o->x1, o->y1, o->x2, o->y2, o->size, o->color1, o->color2, (uint8_t)a);
                break;
            case 2:
                kel_vectgradient(o->x1, o->y1, o->x2, o->y2, o->color1, o->color2, (uint8_t)a);
                break;
            case 3:
                kel_vectcircle((int16_t)o->x1, (int16_t)o->y1, o->size, o->color1, o->color2, (uint16_t)a);
                break;
            default:
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Lines.

// Orders the end points top to bottom and clips them to the current window's columns
// W.x1..W.x2-1 and rows W.y1..W.y2-1 along the line y*1024 = k*x + b (k, b fixed before any end
// moves). Returns 0 when the line misses the window.
int AjustLineLimits(int32_t* px0, int32_t* py0, int32_t* px1, int32_t* py1) {
    int64_t x0 = *px0, y0 = *py0, x1 = *px1, y1 = *py1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const KEL_Rect& w = cur_window();
    // Both ends inside: nothing moves, and the slope (two divisions) is not needed.
    if (ends_inside(w, x0, y0, x1, y1)) {
        *px0 = (int32_t)x0;
        *py0 = (int32_t)y0;
        *px1 = (int32_t)x1;
        *py1 = (int32_t)y1;
        return 1;
    }
    const int64_t k = x0 != x1 ? ((y0 - y1) * 1024) / (x0 - x1) : 0;
    const int64_t b = y0 * 1024 - k * x0;
    const int64_t left = w.x1, right = (int64_t)w.x2 - 1, top = w.y1, bottom = (int64_t)w.y2 - 1;
    auto y_at = [&](int64_t x) { return (k * x + b) >> 10; };
    auto x_at = [&](int64_t y) { return k != 0 ? (y * 1024 - b) / k : 0; };

    if (x0 < left) {
        if (x1 < left) return 0;
        x0 = left;
        y0 = y_at(left);
    } else if (x1 < left) {
        x1 = left;
        y1 = y_at(left);
    }
    if (x0 < w.x2) {
        if (x1 >= w.x2) {
            x1 = right;
            y1 = y_at(right);
        }
    } else {
        if (x1 >= w.x2) return 0;
        x0 = right;
        y0 = y_at(right);
    }

    if (y0 < top) {
        if (y1 < top) return 0;
        if (x0 != x1) x0 = x_at(top);
        y0 = top;
    }
    if (y1 >= w.y2) {
        if (y0 >= w.y2) return 0;
        if (x0 != x1) x1 = x_at(bottom);
        y1 = bottom;
    }
    *px0 = (int32_t)x0;
    *py0 = (int32_t)y0;
    *px1 = (int32_t)x1;
    *py1 = (int32_t)y1;
    return 1;
}

void kel_vectline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color16 colour) {
    if (!clip_line(x0, y0, x1, y1)) return;
    const int32_t dx = x1 - x0, dy = y1 - y0;
    const int32_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int32_t x = x0, y = y0;
    put(x, y, colour);
    if (ay >= ax) {
        int32_t e = ay >> 1;
        for (int32_t i = 0; i < ay; i++) {
            e += ax;
            if (e >= ay) {
                x += sx;
                e -= ay;
            }
            y += sy;
            put(x, y, colour);
        }
    } else {
        int32_t e = ax >> 1;
        for (int32_t i = 0; i < ax; i++) {
            e += ay;
            if (e >= ax) {
                y += sy;
                e -= ax;
            }
            x += sx;
            put(x, y, colour);
        }
    }
}

void DrawWuLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color16 colour) {
    opaque_wu_line(fast_line_area(), x0, y0, x1, y1, colour);
}

void DrawWuLineAlpha(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color16 colour, uint8_t alpha) {
    if (alpha == 0) return;
    wu_line(x0, y0, x1, y1, colour, alpha > 32 ? 32 : alpha);
}

// ---------------------------------------------------------------------------------------------
// Areas.

void kel_vectrectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t thickness, Color16 border,
                       Color16 fill, uint8_t alpha) {
    if (alpha == 0) return;  // a blend at weight 0 changes nothing
    order(x1, x2);
    order(y1, y2);
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1, t = thickness;
    const kel_cliprect l = kel_copylimits(x1, y1, w, h);
    if (l.c0 >= l.c1 || l.r0 >= l.r1) return;
    if (border != kel_transpcolor && t != 0) {
        fill_band(l, x1, y1, 0, t, 0, w, border, alpha);
        fill_band(l, x1, y1, 1, h - 1, 0, t, border, alpha);
        fill_band(l, x1, y1, h - t, h, 0, w, border, alpha);
        fill_band(l, x1, y1, 1, h - 1, w - t, w, border, alpha);
    }
    if (fill != kel_transpcolor) fill_band(l, x1, y1, t, h - t, t, w - t, fill, alpha);
}

void kel_vectgradient(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour1, Color16 colour2,
                      uint8_t alpha) {
    if (alpha != 32) return;
    order(x1, x2);
    Color16 ct = colour1, cb = colour2;
    if (order(y1, y2)) {
        ct = colour2;
        cb = colour1;
    }
    const int32_t h = y2 - y1 + 1, w = x2 - x1 + 1;
    const uint32_t step = 65536u / (uint32_t)h;
    const kel_cliprect l = kel_copylimits(x1, y1, w, h);
    if (l.c0 >= l.c1) return;
    for (int32_t r = l.r0; r < l.r1; r++) {
        const uint32_t weight = 32 - (((uint32_t)r * step) >> 11);
        const Color16 c = weight == 32 ? ct : weight == 0 ? cb : kel_blend(cb, ct, weight);
        kel_fillspan(kel_buffer + (y1 + r) * KEL_SCREEN_W + x1, l.c0, l.c1, c);
    }
}

namespace {

// The midpoint circle's outline points and fill rows, each pixel and row tested against the
// window.
void circle_clipped(const KEL_Rect& w, int32_t cx, int32_t cy, int32_t r, Color16 outline, Color16 fill,
                    bool filled) {
    auto plot = [&](int32_t x, int32_t y) {
        if (x >= w.x1 && x <= w.x2 && y >= w.y1 && y <= w.y2) kel_buffer[y * KEL_SCREEN_W + x] = outline;
    };
    int32_t x = 0, y = r, d = (5 - 4 * r) >> 2;
    plot(cx, cy + r);
    plot(cx, cy - r);
    plot(cx + r, cy);
    plot(cx - r, cy);
    if (filled) circle_span(w, cy, cx - r + 1, cx + r - 1, fill);
    while (x < y) {
        x++;
        bool ydown = false;
        if (d < 0) {
            d += 2 * x + 1;
        } else {
            y--;
            d += 2 * (x - y) + 1;
            ydown = true;
        }
        if (x < y) {
            plot(cx + x, cy + y), plot(cx - x, cy + y), plot(cx + x, cy - y), plot(cx - x, cy - y);
            plot(cx + y, cy + x), plot(cx - y, cy + x), plot(cx + y, cy - x), plot(cx - y, cy - x);
        } else if (x == y) {
            plot(cx + x, cy + y), plot(cx - x, cy + y), plot(cx + x, cy - y), plot(cx - x, cy - y);
        }
        if (!filled) continue;
        if (x < y) {
            circle_span(w, cy + x, cx - y + 1, cx + y - 1, fill);
            circle_span(w, cy - x, cx - y + 1, cx + y - 1, fill);
        }
        if (ydown && x <= y) {
            circle_span(w, cy + y, cx - x + 1, cx + x - 1, fill);
            circle_span(w, cy - y, cx - x + 1, cx + x - 1, fill);
        }
    }
}

// The same circle wholly inside the window and the buffer: nothing to test. Rows are walked with
// pointers to the centre's column in rows cy + y, cy - y, cy + x and cy - x.
void circle_inside(int32_t cx, int32_t cy, int32_t r, Color16 outline, Color16 fill, bool filled) {
    Color16* const centre = kel_buffer + cy * KEL_SCREEN_W + cx;
    Color16 *below_y = centre + r * KEL_SCREEN_W, *above_y = centre - r * KEL_SCREEN_W;
    Color16 *below_x = centre, *above_x = centre;
    *below_y = outline;
    *above_y = outline;
    centre[r] = outline;
    centre[-r] = outline;
    if (filled) kel_fillspan(centre, 1 - r, r, fill);
    int32_t x = 0, y = r, d = (5 - 4 * r) >> 2;
    while (x < y) {
        x++;
        below_x += KEL_SCREEN_W;
        above_x -= KEL_SCREEN_W;
        bool ydown = false;
        if (d < 0) {
            d += 2 * x + 1;
        } else {
            y--;
            below_y -= KEL_SCREEN_W;
            above_y += KEL_SCREEN_W;
            d += 2 * (x - y) + 1;
            ydown = true;
        }
        if (x <= y) {
            below_y[x] = outline, below_y[-x] = outline, above_y[x] = outline, above_y[-x] = outline;
            if (x < y) below_x[y] = outline, below_x[-y] = outline, above_x[y] = outline, above_x[-y] = outline;
        }
        if (!filled) continue;
        if (x < y) {
            kel_fillspan(below_x, 1 - y, y, fill);
            kel_fillspan(above_x, 1 - y, y, fill);
        }
        if (ydown && x <= y) {
            kel_fillspan(below_y, 1 - x, x, fill);
            kel_fillspan(above_y, 1 - x, x, fill);
        }
    }
}

}  // namespace

// Midpoint circle; always opaque (the opacity argument is not used).
void kel_vectcircle(int16_t cx, int16_t cy, int16_t radius, Color16 outline, Color16 fill, uint16_t /*alpha*/) {
    const KEL_Rect& w = cur_window();
    const int32_t r = radius;
    const bool filled = fill != kel_transpcolor;
    const bool inside = w.x1 + r <= cx && cx <= w.x2 - r && w.y1 + r <= cy && cy <= w.y2 - r && cx - r >= 0 &&
                        cx + r < KEL_SCREEN_W && cy - r >= 0 && cy + r < KEL_SCREEN_H;
    if (inside)
        circle_inside(cx, cy, r, outline, fill, filled);
    else
        circle_clipped(w, cx, cy, r, outline, fill, filled);
}

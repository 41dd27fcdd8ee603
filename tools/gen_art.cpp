// The art generator: draws every image of the menu and the file picker and writes them as GIF89a
// files with a 256-entry global palette (magenta 255,0,255 where transparent), and the
// application icon as RGBA PNGs for the desktop and the browser page.
//
//   gen_art FONTDIR GIFDIR ICONDIR [PREVIEWDIR]
//
// FONTDIR holds font0.txt .. font4.txt (the titles are set in our own fonts); GIFDIR receives
// NAME.gif for every image; ICONDIR receives tiltsandbox-N.png for N = 48, 64, 128, 192, 256,
// 512, the maskable tiltsandbox-maskable-N.png for N = 180, 512 and favicon.ico (16 and 32 px);
// PREVIEWDIR, when given, receives NAME.ppm copies plus mockup.ppm, the menu bar with its buttons
// as the program places them (tools/make_art turns them into PNGs).
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fontfile.h"

namespace {

typedef uint32_t Rgb;  // 0xRRGGBB
const Rgb kMagenta = 0xFF00FF;

Rgb RgbOf(int r, int g, int b) {
    auto c = [](int v) { return (Rgb)std::min(255, std::max(0, v)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}
int R(Rgb c) { return (int)(c >> 16 & 255); }
int G(Rgb c) { return (int)(c >> 8 & 255); }
int B(Rgb c) { return (int)(c & 255); }
Rgb Mix(Rgb a, Rgb b, double t) {  // t 0 gives a, 1 gives b
    return RgbOf((int)std::lround(R(a) + (R(b) - R(a)) * t), (int)std::lround(G(a) + (G(b) - G(a)) * t),
                 (int)std::lround(B(a) + (B(b) - B(a)) * t));
}

struct Canvas {
    int w, h;
    std::vector<Rgb> px;
    Canvas(int w_, int h_, Rgb fill = kMagenta) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
    bool In(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    Rgb Get(int x, int y) const { return px[(size_t)y * w + x]; }
    void Set(int x, int y, Rgb c) {
        if (In(x, y)) px[(size_t)y * w + x] = c;
    }
    void Blit(const Canvas& src, int dx, int dy, int sy0 = 0, int sh = -1) {
        if (sh < 0) sh = src.h;
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < src.w; x++) {
                Rgb c = src.Get(x, sy0 + y);
                if (c != kMagenta) Set(dx + x, dy + y, c);
            }
    }
};

void FillRect(Canvas& c, int x0, int y0, int x1, int y1, Rgb col) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) c.Set(x, y, col);
}

// --- Shapes: a shape is a test on a point in pixel coordinates (pixel centres at +0.5). ---

typedef std::function<bool(double, double)> Shape;

// A shape rasterised with 4 x 4 samples per pixel; a pixel is in when half its samples are.
struct Mask {
    int w, h;
    std::vector<uint8_t> on;
    Mask(int w_, int h_) : w(w_), h(h_), on((size_t)w_ * h_, 0) {}
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && on[(size_t)y * w + x]; }
};

Mask Raster(const Canvas& c, const Shape& s) {
    Mask m(c.w, c.h);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            int n = 0;
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 4; i++) n += s(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
            m.on[(size_t)y * c.w + x] = n >= 8;
        }
    return m;
}

Shape Circle(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}
Shape Box(double x0, double y0, double x1, double y1) {  // corners in pixel edges
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}
// Rectangle of half sizes hw, hh around (cx, cy) turned by deg degrees (counter-clockwise on screen).
Shape TurnedBox(double cx, double cy, double hw, double hh, double deg) {
    double a = deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    return [=](double x, double y) {
        double dx = x - cx, dy = y - cy;
        double u = dx * ca - dy * sa, v = dx * sa + dy * ca;
        return std::fabs(u) <= hw && std::fabs(v) <= hh;
    };
}
Shape Polygon(std::vector<std::pair<double, double>> p) {  // even-odd rule
    return [=](double x, double y) {
        bool in = false;
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            double xi = p[i].first, yi = p[i].second, xj = p[j].first, yj = p[j].second;
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
}
Shape Segment(double x0, double y0, double x1, double y1, double r) {  // a capsule
    return [=](double x, double y) {
        double vx = x1 - x0, vy = y1 - y0, t = ((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy);
        t = std::max(0.0, std::min(1.0, t));
        double dx = x - (x0 + t * vx), dy = y - (y0 + t * vy);
        return dx * dx + dy * dy <= r * r;
    };
}
// Ring between radii r0 and r1 over the angles a0..a1 (degrees, counter-clockwise, 0 = right).
Shape Arc(double cx, double cy, double r0, double r1, double a0, double a1) {
    return [=](double x, double y) {
        double dx = x - cx, dy = cy - y, d = std::sqrt(dx * dx + dy * dy);
        if (d < r0 || d > r1) return false;
        double a = std::atan2(dy, dx) * 180 / M_PI;
        while (a < a0) a += 360;
        return a <= a1;
    };
}
Shape Union(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) || b(x, y); };
}
Shape Minus(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) && !b(x, y); };
}

// Paints a shape: an optional outline (pixels touching the shape, 8 neighbours) and the fill,
// whose colour may depend on the position.
typedef std::function<Rgb(int, int)> Paint;
Paint Flat(Rgb c) {
    return [=](int, int) { return c; };
}
// Lighter towards the top left of the box (x0, y0)-(x1, y1), darker towards the bottom right, in
// five bands (flat bands read better at 1x than a smooth ramp and keep the palette small).
Paint Lit(Rgb base, int x0, int y0, int x1, int y1, double amount = 0.45) {
    Rgb light = Mix(base, 0xFFFFFF, amount), dark = Mix(base, 0x000000, amount * 0.8);
    return [=](int x, int y) {
        double t = ((x - x0) + (y - y0)) / (double)std::max(1, (x1 - x0) + (y1 - y0));
        t = std::floor(std::max(0.0, std::min(1.0, t)) * 4.999) / 4;
        return t < 0.5 ? Mix(light, base, t * 2) : Mix(base, dark, (t - 0.5) * 2);
    };
}
void Draw(Canvas& c, const Shape& s, const Paint& fill, Rgb outline = kMagenta) {
    Mask m = Raster(c, s);
    if (outline != kMagenta)
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                if (m.At(x, y)) continue;
                bool near = false;
                for (int j = -1; j <= 1 && !near; j++)
                    for (int i = -1; i <= 1; i++) near |= m.At(x + i, y + j);
                if (near) c.Set(x, y, outline);
            }
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (m.At(x, y)) c.Set(x, y, fill(x, y));
}
// Blends a shape towards colour col with weight t over whatever is below (for translucent parts).
void Tint(Canvas& c, const Shape& s, Rgb col, double t) {
    Mask m = Raster(c, s);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (m.At(x, y) && c.Get(x, y) != kMagenta) c.Set(x, y, Mix(c.Get(x, y), col, t));
}
void Shift(Canvas& c, int dx, int dy, Rgb keep) {  // moves every pixel not equal to keep
    Canvas old = c;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (old.Get(x, y) != keep) c.Set(x, y, keep);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (old.Get(x, y) != keep) c.Set(x + dx, y + dy, old.Get(x, y));
}

// --- Text in our own fonts. ---

FontFile g_fonts[5];

int TextWidth(int font, const std::string& s) {
    int w = 0;
    for (unsigned char ch : s) w += g_fonts[font].glyphs[ch].width + 1;
    return s.empty() ? 0 : w - 1;
}
void Text(Canvas& c, int font, int x, int y, const std::string& s, Rgb col) {
    for (unsigned char ch : s) {
        const FontGlyph& g = g_fonts[font].glyphs[ch];
        for (int j = 0; j < (int)g.rows.size(); j++)
            for (int i = 0; i < g.width; i++)
                if (g.rows[j][i] == '#') c.Set(x + i, y + j, col);
        x += g.width + 1;
    }
}

// --- Writing. ---

bool WriteGif(const Canvas& c, const std::string& path) {
    std::map<Rgb, int> index;
    std::vector<Rgb> colours;
    auto add = [&](Rgb col) {
        if (!index.count(col)) {
            index[col] = (int)colours.size();
            colours.push_back(col);
        }
    };
    if (std::find(c.px.begin(), c.px.end(), kMagenta) != c.px.end()) add(kMagenta);  // index 0
    for (Rgb col : c.px) add(col);
    if (colours.size() > 256) {
        std::fprintf(stderr, "%s: %zu colours, more than 256\n", path.c_str(), colours.size());
        return false;
    }
    for (Rgb col : colours) {
        unsigned c16 = (R(col) >> 3) << 11 | (G(col) >> 2) << 5 | (B(col) >> 3);
        if (col != kMagenta && c16 == 0xF81F) {
            std::fprintf(stderr, "%s: colour %06X would turn transparent\n", path.c_str(), col);
            return false;
        }
    }
    GifColorType map[256] = {};
    for (size_t i = 0; i < colours.size(); i++) map[i] = {(GifByteType)R(colours[i]), (GifByteType)G(colours[i]),
                                                          (GifByteType)B(colours[i])};
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if (!gif) {
        std::fprintf(stderr, "%s: cannot write (%s)\n", path.c_str(), GifErrorString(err));
        return false;
    }
    EGifSetGifVersion(gif, true);
    ColorMapObject* cmap = GifMakeMapObject(256, map);
    bool ok = EGifPutScreenDesc(gif, c.w, c.h, 8, 0, cmap) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, c.w, c.h, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(c.w);
    for (int y = 0; ok && y < c.h; y++) {
        for (int x = 0; x < c.w; x++) row[x] = (GifPixelType)index[c.Get(x, y)];
        ok = EGifPutLine(gif, row.data(), c.w) == GIF_OK;
    }
    GifFreeMapObject(cmap);
    if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
    if (!ok) std::fprintf(stderr, "%s: GIF encoding failed\n", path.c_str());
    return ok;
}

bool WritePpm(const Canvas& c, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6 %d %d 255\n", c.w, c.h);
    for (Rgb col : c.px) {
        unsigned char p[3] = {(unsigned char)R(col), (unsigned char)G(col), (unsigned char)B(col)};
        std::fwrite(p, 1, 3, f);
    }
    return std::fclose(f) == 0;
}

// ===================================================================================
// The art.
// ===================================================================================

// Colours of the menu.
const Rgb kInk = 0x1A1A2E;          // outlines
const Rgb kBlue = 0x2F6FE8, kBlueDark = 0x0C2C78;
const Rgb kRed = 0xE02828, kRedDark = 0x6E0808;
const Rgb kGreen = 0x2CB83A, kGreenDark = 0x0B4A14;
const Rgb kYellow = 0xFFE234, kYellowDark = 0x6A4A00;
const Rgb kGold = 0xC8961E;

// The 24 x 24 square of every tile, its four corner pixels cut off.
Shape TileShape() {
    return Minus(Box(0, 0, 24, 24), Union(Union(Box(0, 0, 1, 1), Box(23, 0, 24, 1)),
                                          Union(Box(0, 23, 1, 24), Box(23, 23, 24, 24))));
}

// A 24 x 24 button tile. Plain: bright, raised. Selected: darker, pressed in.
void ButtonTile(Canvas& c, bool selected) {
    Shape tile = TileShape();
    Rgb top = selected ? 0xD89A12 : 0xFFFBE6, bottom = selected ? 0xF2C24A : 0xFFE27A;
    Draw(c, tile, [=](int, int y) { return Mix(top, bottom, y / 23.0); });
    Rgb edge = selected ? 0x7A4E00 : 0xC0901C;
    for (int i = 1; i < 23; i++) {
        c.Set(i, 0, edge), c.Set(i, 23, edge), c.Set(0, i, edge), c.Set(23, i, edge);
    }
    Rgb hi = selected ? 0xA66C00 : 0xFFFFFF, lo = selected ? 0xFFE9A0 : 0xE0AE30;
    for (int i = 2; i < 22; i++) {
        c.Set(i, 1, hi), c.Set(1, i, hi);  // pressed: shadow along the top and left
        c.Set(i, 22, lo), c.Set(22, i, lo);
    }
}

// A tab tile on show: darker and framed.
void TabTile(Canvas& c) {
    Shape tile = TileShape();
    Draw(c, tile, [](int, int y) { return Mix(0xC98A10, 0xE8B232, y / 23.0); });
    for (int i = 1; i < 23; i++) {
        c.Set(i, 0, 0x5A3800), c.Set(i, 23, 0x5A3800), c.Set(0, i, 0x5A3800), c.Set(23, i, 0x5A3800);
        c.Set(i, 1, 0x9A6400), c.Set(1, i, 0x9A6400);
    }
}

// A yellow tile (play buttons, quit, page arrows).
void YellowTile(Canvas& c) {
    Shape tile = TileShape();
    Draw(c, tile, [](int, int y) { return Mix(0xFFF070, 0xF4C400, y / 23.0); });
    for (int i = 1; i < 23; i++) {
        c.Set(i, 0, 0xB08000), c.Set(i, 23, 0x8A6000), c.Set(0, i, 0xB08000), c.Set(23, i, 0x8A6000);
        c.Set(i, 1, 0xFFFFD0), c.Set(1, i, 0xFFFFD0);
    }
}

// --- Icons, drawn into a 24 x 24 cell. ---

void Hammer(Canvas& c) {
    Draw(c, Segment(5, 20, 14, 11, 1.7), Lit(0xA86A2C, 4, 11, 14, 21), 0x3C2008);
    Shape head = TurnedBox(15.5, 9.5, 7, 3, -45);  // across the handle's end
    Draw(c, head, Lit(0x9AA4B4, 9, 3, 22, 16), kInk);
    Draw(c, TurnedBox(11.3, 5.3, 1.4, 3, -45), Flat(0x6A7486));  // the claw end, darker
}

void ArrowPointer(Canvas& c) {
    Draw(c, Polygon({{7, 3}, {7, 19.5}, {10.8, 15.8}, {13.6, 21.5}, {16.2, 20.3}, {13.5, 14.7}, {18.6, 14.7}}),
         Flat(0xFFFFFF), kInk);
}

void MemoryCard(Canvas& c, double x0, double y0, double w, double h, Rgb body) {
    double cut = w * 0.32;
    Shape card = Polygon({{x0, y0}, {x0 + w - cut, y0}, {x0 + w, y0 + cut}, {x0 + w, y0 + h}, {x0, y0 + h}});
    Draw(c, card, Lit(body, (int)x0, (int)y0, (int)(x0 + w), (int)(y0 + h), 0.35), kInk);
    int n = w >= 11 ? 4 : 3;  // gold contacts along the top
    for (int i = 0; i < n; i++) {
        double cx = x0 + 1.5 + i * (w - cut - 1.5) / n;
        Draw(c, Box(cx, y0 + 1, cx + 1, y0 + h * 0.3), Flat(0xF2C230));
    }
    Draw(c, Box(x0 + 2, y0 + h * 0.55, x0 + w - 2, y0 + h - 2), Flat(0xF4F4F4));  // the label
}

void DoubleArrow(Canvas& c, bool vertical, Rgb fill, Rgb outline) {
    auto p = [&](double a, double b) { return vertical ? std::make_pair(b, a) : std::make_pair(a, b); };
    Draw(c, Polygon({p(1.5, 12), p(6.5, 7.6), p(6.5, 10.6), p(17.5, 10.6), p(17.5, 7.6), p(22.5, 12),
                     p(17.5, 16.4), p(17.5, 13.4), p(6.5, 13.4), p(6.5, 16.4)}),
         Flat(fill), outline);
}

void CrossedArrows(Canvas& c) {
    DoubleArrow(c, false, kBlue, kBlueDark);
    DoubleArrow(c, true, kBlue, kBlueDark);
    Draw(c, Box(10.6, 10.6, 13.4, 13.4), Flat(kBlue));  // join the crossing
}

// A ring between radii r0 and r1 over the angles a0..a1 (counter-clockwise) with an arrowhead at
// the a1 end (pointing on counter-clockwise) or at the a0 end (pointing on clockwise).
Shape ArcArrow(double cx, double cy, double r0, double r1, double a0, double a1, bool headatend, double spread = 3.6) {
    double th = (headatend ? a1 : a0) * M_PI / 180, rm = (r0 + r1) / 2, hw = (r1 - r0) / 2 + spread;
    double px = cx + rm * std::cos(th), py = cy - rm * std::sin(th);
    double rx = std::cos(th), ry = -std::sin(th);
    double tx = headatend ? -std::sin(th) : std::sin(th), ty = headatend ? -std::cos(th) : std::cos(th);
    double len = hw * 1.5;
    Shape head = Polygon({{px + rx * hw, py + ry * hw}, {px - rx * hw, py - ry * hw}, {px + tx * len, py + ty * len}});
    return Union(Arc(cx, cy, r0, r1, a0, a1), head);
}

void AngleArrow(Canvas& c) {
    // A turned stick on its pivot, and the arrow turning it, arched over the top.
    Draw(c, TurnedBox(12, 18, 8.5, 1.1, 18), Flat(0x6A7484));
    Draw(c, Circle(12, 18, 1.7), Flat(kInk));
    Draw(c, ArcArrow(12, 15, 6, 8.8, 8, 172, false, 3.2), Flat(kBlue), kBlueDark);
}

void RedCross(Canvas& c, double inset) {
    Shape x = Union(Segment(inset, inset, 24 - inset, 24 - inset, 2.3), Segment(24 - inset, inset, inset, 24 - inset, 2.3));
    Draw(c, x, Lit(kRed, 4, 4, 20, 20, 0.4), kRedDark);
}

void Cube(Canvas& c, double x0, double y0, double s, Rgb base, Rgb outline, bool translucent = false) {
    double d = s * 0.42;  // depth of the top and side faces
    Shape front = Box(x0, y0 + d, x0 + s, y0 + d + s);
    Shape top = Polygon({{x0, y0 + d}, {x0 + d, y0}, {x0 + d + s, y0}, {x0 + s, y0 + d}});
    Shape side = Polygon({{x0 + s, y0 + d}, {x0 + s + d, y0}, {x0 + s + d, y0 + s}, {x0 + s, y0 + s + d}});
    Shape all = Union(front, Union(top, side));
    if (translucent) {  // a see-through copy: faces blended into what is behind
        Tint(c, all, base, 0.45);
        Tint(c, top, 0xFFFFFF, 0.30);
        Tint(c, side, outline, 0.25);
        Mask m = Raster(c, all);  // a see-through outline
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                if (m.At(x, y) && (!m.At(x - 1, y) || !m.At(x + 1, y) || !m.At(x, y - 1) || !m.At(x, y + 1)))
                    c.Set(x, y, Mix(c.Get(x, y), outline, 0.6));
        return;
    }
    Draw(c, all, Flat(base), outline);
    Draw(c, top, Flat(Mix(base, 0xFFFFFF, 0.45)));
    Draw(c, side, Flat(Mix(base, 0x000000, 0.35)));
    Draw(c, front, Lit(base, (int)x0, (int)(y0 + d), (int)(x0 + s), (int)(y0 + d + s), 0.25));
}

void Ball(Canvas& c, double cx, double cy, double r, Rgb base, Rgb outline) {
    Draw(c, Circle(cx, cy, r),
         [=](int x, int y) {
             double hx = cx - r * 0.38, hy = cy - r * 0.38;
             double d = std::sqrt((x + 0.5 - hx) * (x + 0.5 - hx) + (y + 0.5 - hy) * (y + 0.5 - hy)) / (r * 1.4);
             d = std::min(1.0, d);
             int step = (int)(d * 5);  // five bands keep the palette small
             double t = step / 4.0;
             return t < 0.25 ? Mix(0xFFFFFF, base, 0.45) : Mix(base, 0x000000, std::max(0.0, t - 0.5) * 0.6);
         },
         outline);
}

void PushPin(Canvas& c) {
    Draw(c, Segment(4.5, 20.5, 10, 15, 0.8), Flat(0x8C8C96), 0x2A2A30);  // the needle
    Draw(c, TurnedBox(11.6, 13.4, 3.6, 1.6, 45), Lit(kGreen, 8, 10, 15, 17), kGreenDark);  // the collar
    Ball(c, 15, 9, 6, kGreen, kGreenDark);
}

void YellowMark(Canvas& c, double cx, double cy) {
    Shape plus = Union(Box(cx - 1, cy - 3, cx + 1, cy + 3), Box(cx - 3, cy - 1, cx + 3, cy + 1));
    Draw(c, plus, Flat(kYellow), kYellowDark);
}

void Page(Canvas& c, double x0, double y0, double w, double h) {
    double f = 4;
    Draw(c, Polygon({{x0, y0}, {x0 + w - f, y0}, {x0 + w, y0 + f}, {x0 + w, y0 + h}, {x0, y0 + h}}), Flat(0xFFFFFF),
         kInk);
    Draw(c, Polygon({{x0 + w - f, y0}, {x0 + w - f, y0 + f}, {x0 + w, y0 + f}}), Flat(0xC8C8D0));
}

void StraightArrow(Canvas& c, double cx, double y0, double y1, Rgb fill, Rgb outline) {  // from y0 to y1
    double dir = y1 > y0 ? 1 : -1, headlen = 5;
    Shape shaft = Box(cx - 1.8, std::min(y0, y1 - dir * headlen), cx + 1.8, std::max(y0, y1 - dir * headlen));
    Shape head = Polygon({{cx - 5.2, y1 - dir * headlen}, {cx + 5.2, y1 - dir * headlen}, {cx, y1}});
    Draw(c, Union(shaft, head), Flat(fill), outline);
}

// --- The images. ---

Canvas Frames(int w, int fh, const std::vector<std::function<void(Canvas&)>>& frames) {
    Canvas out(w, fh * (int)frames.size());
    for (size_t i = 0; i < frames.size(); i++) {
        Canvas f(w, fh);
        frames[i](f);
        out.Blit(f, 0, (int)i * fh);
    }
    return out;
}

// A pair of button frames: bright (not selected) then pressed (selected, icon 1 px down-right).
std::vector<std::function<void(Canvas&)>> ButtonPair(std::function<void(Canvas&)> icon) {
    return {[=](Canvas& c) {
                ButtonTile(c, false);
                icon(c);
            },
            [=](Canvas& c) {
                Canvas ic(24, 24);
                icon(ic);
                ButtonTile(c, true);
                Shift(ic, 1, 1, kMagenta);
                c.Blit(ic, 0, 0);
            }};
}

std::vector<std::function<void(Canvas&)>> Concat(std::vector<std::vector<std::function<void(Canvas&)>>> parts) {
    std::vector<std::function<void(Canvas&)>> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Icons that need the tile under them (for the see-through copy) draw after it; all others
// draw on a transparent cell and are laid over the tile.
void CloneIcon(Canvas& c) {
    Cube(c, 8.5, 2.5, 10, kBlue, kBlueDark, true);
    Cube(c, 3, 8, 10, kBlue, kBlueDark);
}

Canvas MenuMove() {
    return Frames(24, 24, Concat({ButtonPair(CrossedArrows), ButtonPair(AngleArrow),
                                  ButtonPair([](Canvas& c) { RedCross(c, 5.5); })}));
}

Canvas MenuPlot() {
    auto cloneplain = [](Canvas& c) {
        ButtonTile(c, false);
        CloneIcon(c);
    };
    auto clonesel = [](Canvas& c) {
        ButtonTile(c, true);
        Canvas ic = c;  // draw the copy over the pressed tile, then shift the icon part
        CloneIcon(ic);
        for (int y = 23; y >= 0; y--)
            for (int x = 23; x >= 0; x--)
                if (ic.Get(x, y) != c.Get(x, y) && x + 1 < 23 && y + 1 < 23) c.Set(x + 1, y + 1, ic.Get(x, y));
    };
    return Frames(24, 24, Concat({ButtonPair([](Canvas& c) { Cube(c, 4, 4, 11, kBlue, kBlueDark); }),
                                  ButtonPair([](Canvas& c) { Ball(c, 12, 12, 7.5, kRed, kRedDark); }),
                                  {cloneplain, clonesel}, ButtonPair(PushPin)}));
}

Canvas MenuSave() {
    auto clear = [](Canvas& c) {
        // An open card: its cover swung back, a blank page in front.
        Draw(c, Polygon({{3, 6}, {9, 3}, {9, 19}, {3, 21}}), Lit(0x4A5A9A, 3, 3, 9, 21), kInk);
        MemoryCard(c, 7, 4, 11, 16, 0x4A5A9A);
        Page(c, 9.5, 7.5, 10, 13);
    };
    auto save = [](Canvas& c) {
        MemoryCard(c, 6.5, 11.5, 12, 10, 0x4A5A9A);
        StraightArrow(c, 12, 1.5, 14, kRed, kRedDark);
    };
    auto load = [](Canvas& c) {
        MemoryCard(c, 6.5, 11.5, 12, 10, 0x4A5A9A);
        StraightArrow(c, 12, 16, 1, kBlue, kBlueDark);
    };
    return Frames(24, 24, Concat({ButtonPair(clear), ButtonPair(save), ButtonPair(load)}));
}

Canvas MenuTabIcons() {
    auto pair = [](std::function<void(Canvas&)> icon) {
        return std::vector<std::function<void(Canvas&)>>{[=](Canvas& c) {
                                                             TabTile(c);
                                                             icon(c);
                                                         },
                                                         [=](Canvas& c) { icon(c); }};
    };
    return Frames(24, 24, Concat({pair(Hammer), pair(ArrowPointer),
                                  pair([](Canvas& c) { MemoryCard(c, 5.5, 2.5, 13, 19, 0x3A4C8E); })}));
}

Canvas MenuPlay() {
    auto play = [](Canvas& c) {
        YellowTile(c);
        Draw(c, Polygon({{7.5, 4.5}, {7.5, 19.5}, {19.5, 12}}), Lit(kGreen, 7, 4, 19, 19, 0.35), kGreenDark);
    };
    auto pause = [](Canvas& c) {
        YellowTile(c);
        Draw(c, Box(6.5, 5, 10.5, 19), Lit(0x3050C0, 6, 5, 10, 19), kBlueDark);
        Draw(c, Box(13.5, 5, 17.5, 19), Lit(0x3050C0, 13, 5, 17, 19), kBlueDark);
    };
    auto undo = [](Canvas& c) {  // up and over to the left, the head pointing down
        YellowTile(c);
        Draw(c, ArcArrow(13.5, 14, 3.6, 6.4, -70, 165, true), Flat(kGreen), kGreenDark);
    };
    auto redo = [](Canvas& c) {
        YellowTile(c);
        Draw(c, ArcArrow(10.5, 14, 3.6, 6.4, 15, 250, false), Flat(kGreen), kGreenDark);
    };
    return Frames(24, 24, {play, pause, undo, redo});
}

Canvas MenuSecondary() {
    auto tile = [](Canvas& c) { ButtonTile(c, false); };
    auto top = [=](Canvas& c) {
        tile(c);
        Ball(c, 12, 13, 7.5, kRed, kRedDark);
        YellowMark(c, 12, 6.5);
    };
    auto centre = [=](Canvas& c) {
        tile(c);
        Ball(c, 12, 12, 7.5, kRed, kRedDark);
        YellowMark(c, 12, 12);
    };
    auto dynamic = [=](Canvas& c) {
        tile(c);
        const double ends[3] = {7.5, 6, 7.5};  // motion marks trailing the cube, the middle one shorter
        for (int i = 0; i < 3; i++) Draw(c, Box(2, 10 + i * 3.5, ends[i], 11.5 + i * 3.5), Flat(kBlueDark));
        Cube(c, 8, 4.5, 9.5, kBlue, kBlueDark);
    };
    auto stat = [=](Canvas& c) {
        tile(c);
        Cube(c, 5, 4, 11, kRed, kRedDark);
    };
    return Frames(24, 24, {top, centre, dynamic, stat});
}

Canvas MenuGravity() {
    auto knob = [](Canvas& c, bool bright) {
        Shape tile = Minus(Box(0, 0, 22, 22), Union(Union(Box(0, 0, 2, 2), Box(20, 0, 22, 2)),
                                                     Union(Box(0, 20, 2, 22), Box(20, 20, 22, 22))));
        Draw(c, tile, Flat(bright ? 0xFFFFF2 : 0xF6EDCC));
        Rgb edge = bright ? 0xE0B040 : 0xB89448;
        Draw(c, Minus(tile, Box(1, 1, 21, 21)), Flat(edge));
        Ball(c, 11, 11, 8.2, bright ? 0xF0D890 : 0xD8C080, 0x6A5420);
        // The letter G, drawn as a ring with a bar.
        Shape g = Union(Arc(11, 11, 3, 5.2, 40, 360), Box(11, 10.2, 16.2, 12.4));
        g = Union(g, Box(14.2, 10.2, 16.2, 15));
        Draw(c, g, Flat(0xD81818));
    };
    return Frames(22, 22, {[=](Canvas& c) { knob(c, false); }, [=](Canvas& c) { knob(c, true); }});
}

Canvas MenuScrollbar() {
    Canvas c(8, 48);
    Shape bar = Union(Box(1, 2, 7, 46), Union(Circle(4, 3, 3), Circle(4, 45, 3)));
    Draw(c, bar, [](int x, int) { return x <= 2 ? Rgb(0xC08C18) : x >= 6 ? Rgb(0x6A4600) : Rgb(0x98680C); },
         kMagenta);
    for (int y = 3; y < 45; y++) c.Set(4, y, 0x7A5204);  // the groove
    return c;
}

const char* kDigits[11][7] = {
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "..##.", ".#...", "#....", "#####"},
    {".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},
    {".....", ".....", ".....", "#####", ".....", ".....", "....."},
};

Canvas Numbers() {
    Canvas c(7, 99);
    for (int d = 0; d < 11; d++) {
        int oy = d * 9;
        auto ink = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < 5 && y < 7 && kDigits[d][y][x] == '#';
        };
        for (int y = 0; y < 9; y++)
            for (int x = 0; x < 7; x++) {
                bool white = ink(x - 1, y - 1), near = false;
                for (int j = -1; j <= 1; j++)
                    for (int i = -1; i <= 1; i++) near |= ink(x - 1 + i, y - 1 + j);
                if (white) c.Set(x, oy + y, 0xFFFFFF);
                else if (near) c.Set(x, oy + y, 0x000000);
            }
    }
    return c;
}

Canvas Quit() {
    Canvas c(24, 24);
    YellowTile(c);
    RedCross(c, 6);
    return c;
}

Canvas Pin() {
    Canvas c(8, 8);
    Shape plus = Union(Box(3, 1, 5, 7), Box(1, 3, 7, 5));
    Draw(c, plus, Flat(kYellow), kYellowDark);
    c.Set(3, 3, 0xFFFFA0);
    return c;
}

Canvas SaveButtons() {
    auto arrow = [](Canvas& c, bool up) {
        YellowTile(c);
        Shape tri = up ? Polygon({{12, 5}, {20, 17.5}, {4, 17.5}}) : Polygon({{12, 19}, {20, 6.5}, {4, 6.5}});
        Draw(c, tri, Flat(0x3A2A10), 0x9A7000);
    };
    return Frames(24, 24, {[=](Canvas& c) { arrow(c, true); }, [=](Canvas& c) { arrow(c, false); }});
}

Canvas NewFile() {
    Canvas c(40, 45, 0x000000);
    const int f = 2;
    Text(c, f, (40 - TextWidth(f, "New")) / 2, 11, "New", 0xFFFFFF);
    Text(c, f, (40 - TextWidth(f, "File")) / 2, 24, "File", 0xFFFFFF);
    return c;
}

// The product mark: a tilted box resting against a ball on a slope.
void Logo(Canvas& c, int x0, int y0) {
    Canvas m(32, 22, 0x000001);
    Draw(m, Polygon({{0, 21}, {32, 15.5}, {32, 22}, {0, 22}}), Flat(0x8A5A00));  // the slope
    Draw(m, TurnedBox(10, 11.5, 6, 6, 10), Lit(kBlue, 4, 5, 16, 18, 0.4), kBlueDark);
    Draw(m, TurnedBox(10, 11.5, 2.5, 2.5, 10), Flat(Mix(kBlue, 0xFFFFFF, 0.35)));
    Ball(m, 24, 10.5, 5.2, kRed, kRedDark);
    for (int y = 0; y < 22; y++)
        for (int x = 0; x < 32; x++)
            if (m.Get(x, y) != 0x000001) c.Set(x0 + x, y0 + y, m.Get(x, y));
}

Canvas MenuBar() {
    Canvas c(240, 48);
    for (int y = 0; y < 24; y++) FillRect(c, 0, y, 239, y, Mix(0xFFF27A, 0xF0B800, y / 23.0));
    FillRect(c, 0, 23, 239, 23, 0xFFF6C8);  // light line under the button row
    for (int y = 24; y < 48; y++) FillRect(c, 0, y, 239, y, Mix(0xFFF8DC, 0xE6A800, (y - 24) / 23.0));
    FillRect(c, 0, 24, 239, 24, 0xC89010);  // the seam between the rows
    // The panel behind the digits: columns 167..200, rows 27..44.
    Shape panel = Minus(Box(167, 27, 201, 45), Union(Union(Box(167, 27, 169, 29), Box(199, 27, 201, 29)),
                                                      Union(Box(167, 43, 169, 45), Box(199, 43, 201, 45))));
    Draw(c, panel, [](int, int y) { return Mix(0x7A5000, 0x9A6A08, (y - 27) / 17.0); });
    for (int x = 169; x <= 199; x++) c.Set(x, 27, 0x4A3000), c.Set(x, 44, 0xFFE080);
    for (int y = 29; y <= 42; y++) c.Set(167, y, 0x4A3000), c.Set(200, y, 0xFFE080);
    Logo(c, 206, 25);
    return c;
}

Canvas SaveBack() {
    Canvas c(240, 320);
    auto bg = [](int y) { return Mix(0xFFF07A, 0x8ACB5A, (y / 4) / 79.0); };  // 80 bands
    for (int y = 0; y < 320; y++) FillRect(c, 0, y, 239, y, bg(y));
    // Faint doodles: outlines a little darker than the background.
    Canvas d(240, 320);
    auto ring = [&](double cx, double cy, double r) { Draw(d, Arc(cx, cy, r - 1, r, 0, 360), Flat(0)); };
    auto face = [&](double cx, double cy, double r) {
        ring(cx, cy, r);
        Draw(d, Circle(cx - r * 0.35, cy - r * 0.25, 1.3), Flat(0));
        Draw(d, Circle(cx + r * 0.35, cy - r * 0.25, 1.3), Flat(0));
        Draw(d, Arc(cx, cy, r * 0.5 - 1, r * 0.5, 200, 340), Flat(0));
    };
    auto box = [&](double cx, double cy, double s, double deg) {
        Draw(d, Minus(TurnedBox(cx, cy, s, s, deg), TurnedBox(cx, cy, s - 1.2, s - 1.2, deg)), Flat(0));
    };
    auto hammer = [&](double x, double y) {
        Draw(d, Minus(Segment(x, y + 16, x + 9, y + 7, 1.8), Segment(x, y + 16, x + 9, y + 7, 0.7)), Flat(0));
        Draw(d, Minus(TurnedBox(x + 10.5, y + 5.5, 7, 3, -45), TurnedBox(x + 10.5, y + 5.5, 5.8, 1.8, -45)), Flat(0));
    };
    face(26, 70, 12);
    face(206, 150, 14);
    face(60, 255, 10);
    box(190, 60, 10, 15);
    box(40, 170, 8, -20);
    box(170, 270, 9, 30);
    ring(120, 120, 9);
    ring(100, 215, 6);
    ring(222, 230, 7);
    hammer(130, 170);
    hammer(10, 110);
    hammer(200, 95);
    Draw(d, Minus(Segment(70, 100, 95, 80, 1.4), Segment(70, 100, 95, 80, 0.4)), Flat(0));
    for (int y = 0; y < 320; y++)
        for (int x = 0; x < 240; x++)
            if (d.Get(x, y) != kMagenta) c.Set(x, y, Mix(bg(y), 0x3A6A10, 0.16));
    // The title.
    const int f = 4;
    std::string title = "Select File";
    int tx = (240 - TextWidth(f, title)) / 2;
    Text(c, f, tx + 1, 12, title, 0xFFFFE8);
    Text(c, f, tx, 11, title, 0x2E5A0E);
    return c;
}

// --- The application icon: the product mark on a yellow tile, for the desktop's icon themes. ---
//
// Drawn at any size from shapes in a 32 x 32 design grid, with 8 x 8 samples per pixel for
// smooth edges and an alpha channel (the corners outside the tile are clear). Shading is smooth
// rather than banded: PNG has no palette limit and the large sizes would show the bands.

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};
struct IconImage {
    int size;
    std::vector<Rgba> px;
    explicit IconImage(int s) : size(s), px((size_t)s * s) {}
};
typedef std::function<Rgb(double, double)> UnitPaint;  // colour at a point of the design grid

// Lays shape s (design-grid coordinates) over the image with colour paint, weighted by coverage.
void IconDraw(IconImage& im, const Shape& s, const UnitPaint& paint) {
    const int n = 8;
    double k = 32.0 / im.size;  // design units per pixel
    for (int y = 0; y < im.size; y++)
        for (int x = 0; x < im.size; x++) {
            int hits = 0;
            for (int j = 0; j < n; j++)
                for (int i = 0; i < n; i++) hits += s((x + (i + 0.5) / n) * k, (y + (j + 0.5) / n) * k);
            if (!hits) continue;
            double a = hits / (double)(n * n);
            Rgb c = paint((x + 0.5) * k, (y + 0.5) * k);
            Rgba& d = im.px[(size_t)y * im.size + x];
            d.r = R(c) / 255.0 * a + d.r * (1 - a);
            d.g = G(c) / 255.0 * a + d.g * (1 - a);
            d.b = B(c) / 255.0 * a + d.b * (1 - a);
            d.a = a + d.a * (1 - a);
        }
}
// A shape with an outline of width w drawn under it: the grown shape in the outline colour.
void IconOutlined(IconImage& im, const Shape& grown, const Shape& s, Rgb outline, const UnitPaint& fill) {
    IconDraw(im, grown, [=](double, double) { return outline; });
    IconDraw(im, s, fill);
}
Shape RoundedSquare(double x0, double y0, double x1, double y1, double r) {
    return [=](double x, double y) {
        double cx = std::max(x0 + r, std::min(x1 - r, x)), cy = std::max(y0 + r, std::min(y1 - r, y));
        return x >= x0 && x <= x1 && y >= y0 && y <= y1 && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}
Shape Intersect(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) && b(x, y); };
}

// The slope's top edge: y = 25.5 at x = 0 down to 18.5 at x = 32, drawn from x -8 to 40 so that
// it reaches the edges of the smaller maskable mark's square too.
double SlopeY(double x) { return 25.5 - 7.0 * x / 32; }

// The icon; a maskable one fills the whole square with the tile's colour (the launcher cuts its
// own shape) and draws the mark at 80 %, inside the central circle every mask keeps.
IconImage AppIcon(int size, bool maskable = false) {
    IconImage im(size);
    const double w = 0.9;  // outline width in design units
    const double k = maskable ? 0.8 : 1.0;
    auto mark = [k](Shape s) -> Shape { return [=](double x, double y) { return s(16 + (x - 16) / k, 16 + (y - 16) / k); }; };
    auto paint = [k](UnitPaint p) -> UnitPaint { return [=](double x, double y) { return p(16 + (x - 16) / k, 16 + (y - 16) / k); }; };
    const UnitPaint tilefill = [](double, double y) { return Mix(0xFFF27A, 0xF0B800, (y - 2) / 28); };
    Shape inner = RoundedSquare(2.4, 2.4, 29.6, 29.6, 4.6);
    if (maskable) {
        inner = [](double, double) { return true; };
        IconDraw(im, inner, tilefill);
    } else {
        IconOutlined(im, RoundedSquare(1.5, 1.5, 30.5, 30.5, 5.5), inner, 0xA87400, tilefill);
    }
    // The slope, the box resting on it and the ball against the box, as in the menu bar's mark.
    Shape slope = Intersect(inner, mark(Polygon({{-8, SlopeY(-8)}, {40, SlopeY(40)}, {40, 48}, {-8, 48}})));
    IconDraw(im, slope, paint([](double, double y) { return Mix(0xA06C08, 0x6A4200, (y - 18) / 12); }));
    IconDraw(im, Intersect(inner, mark(Polygon({{-8, SlopeY(-8)}, {40, SlopeY(40)}, {40, SlopeY(40) + 0.8}, {-8, SlopeY(-8) + 0.8}}))),
             [](double, double) { return 0xD8A030; });
    // The box lies flat on the slope (same angle) and the ball rests on the slope against it.
    const double bx = 11, by = 16.87, bh = 5.2, deg = 12.34;
    IconOutlined(im, mark(TurnedBox(bx, by, bh + w, bh + w, deg)), mark(TurnedBox(bx, by, bh, bh, deg)), kBlueDark,
                 paint([=](double x, double y) {
                     double t = ((x - bx) + (y - by)) / (4 * bh) + 0.5;
                     return t < 0.5 ? Mix(Mix(kBlue, 0xFFFFFF, 0.4), kBlue, t * 2) : Mix(kBlue, 0x000000, (t - 0.5) * 0.6);
                 }));
    IconDraw(im, mark(TurnedBox(bx, by, bh * 0.42, bh * 0.42, deg)), [](double, double) { return Mix(kBlue, 0xFFFFFF, 0.35); });
    const double cx = 22.8, cy = 14.68, r = 4.8;
    IconOutlined(im, mark(Circle(cx, cy, r + w)), mark(Circle(cx, cy, r)), kRedDark, paint([=](double x, double y) {
        double hx = cx - r * 0.38, hy = cy - r * 0.38;
        double d = std::min(1.0, std::sqrt((x - hx) * (x - hx) + (y - hy) * (y - hy)) / (r * 1.4));
        return d < 0.25 ? Mix(Mix(0xFFFFFF, kRed, 0.45), kRed, d * 4) : Mix(kRed, 0x000000, (d - 0.25) * 0.5);
    }));
    return im;
}

// An RGBA PNG (straight alpha) with no time stamp or text chunks, so redrawing gives the same
// bytes; empty when the encoder fails.
std::vector<unsigned char> EncodePng(const IconImage& im) {
    std::vector<unsigned char> out;
    std::vector<unsigned char> rows((size_t)im.size * im.size * 4);
    std::vector<png_bytep> ptrs(im.size);
    for (int y = 0; y < im.size; y++) {
        ptrs[y] = &rows[(size_t)y * im.size * 4];
        for (int x = 0; x < im.size; x++) {
            const Rgba& p = im.px[(size_t)y * im.size + x];
            auto ch = [&](double v) { return (unsigned char)std::lround(p.a > 0 ? std::min(1.0, v / p.a) * 255 : 0); };
            unsigned char* o = ptrs[y] + x * 4;
            o[0] = ch(p.r), o[1] = ch(p.g), o[2] = ch(p.b), o[3] = (unsigned char)std::lround(p.a * 255);
        }
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = (std::vector<unsigned char>*)png_get_io_ptr(p);
        v->insert(v->end(), data, data + n);
    }, nullptr);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, im.size, im.size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool WriteBytes(const std::vector<unsigned char>& bytes, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "%s: cannot write\n", path.c_str());
    return ok;
}

bool WritePng(const IconImage& im, const std::string& path) { return WriteBytes(EncodePng(im), path); }

// A Windows icon file holding PNG images (the browsers' favicon.ico): a 6-byte header, a
// 16-byte entry per image, then the images.
bool WriteIco(const std::vector<IconImage>& images, const std::string& path) {
    std::vector<unsigned char> out = {0, 0, 1, 0, (unsigned char)images.size(), 0};
    std::vector<std::vector<unsigned char>> pngs;
    for (const IconImage& im : images) pngs.push_back(EncodePng(im));
    auto put = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; i++) out.push_back((unsigned char)(v >> (8 * i)));
    };
    uint32_t offset = (uint32_t)(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); i++) {
        if (pngs[i].empty()) return WriteBytes({}, path);
        const int s = images[i].size;
        put(s >= 256 ? 0 : s, 1), put(s >= 256 ? 0 : s, 1), put(0, 2), put(1, 2), put(32, 2);
        put((uint32_t)pngs[i].size(), 4), put(offset, 4);
        offset += (uint32_t)pngs[i].size();
    }
    for (const auto& p : pngs) out.insert(out.end(), p.begin(), p.end());
    return WriteBytes(out, path);
}

// The menu as the program lays it out, for looking at the art in place.
Canvas Mockup(const std::map<std::string, Canvas>& img) {
    Canvas c(240, 48, 0x202020);
    auto put = [&](const std::string& name, int frame, int fw, int fh, int cx, int cy) {
        const Canvas& s = img.at(name);
        Canvas f(fw, fh);
        for (int y = 0; y < fh; y++)
            for (int x = 0; x < fw; x++) f.Set(x, y, s.Get(x, frame * fh + y));
        c.Blit(f, cx - fw / 2, cy - 272 - fh / 2);
    };
    put("menu_bar", 0, 240, 48, 120, 296);
    put("menu_scrollbar", 0, 8, 48, 154, 296);
    put("menu_gravity", 0, 22, 22, 154, 299);
    put("numbers", 6, 7, 9, 186, 308);
    put("numbers", 0, 7, 9, 194, 308);
    put("menu_tabicons", 3, 24, 24, 36, 308);
    put("menu_tabicons", 0, 24, 24, 12, 308);
    put("menu_tabicons", 5, 24, 24, 60, 308);
    put("menu_plot", 1, 24, 24, 12, 284);
    put("menu_plot", 2, 24, 24, 36, 284);
    put("menu_plot", 4, 24, 24, 60, 284);
    put("menu_plot", 6, 24, 24, 84, 284);
    put("menu_play", 0, 24, 24, 179, 284);
    put("menu_play", 2, 24, 24, 203, 284);
    put("menu_play", 3, 24, 24, 227, 284);
    put("menu_secondary", 2, 24, 24, 96, 308);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: gen_art FONTDIR GIFDIR ICONDIR [PREVIEWDIR]\n");
        return 2;
    }
    std::string fontdir = argv[1], out = argv[2], icons = argv[3], prev = argc == 5 ? argv[4] : "";
    for (int i = 0; i < 5; i++)
        if (!ReadFontFile(fontdir + "/font" + std::to_string(i) + ".txt", g_fonts[i])) return 1;
    std::map<std::string, Canvas> img;
    img.emplace("menu_bar", MenuBar());
    img.emplace("menu_tabicons", MenuTabIcons());
    img.emplace("menu_move", MenuMove());
    img.emplace("menu_plot", MenuPlot());
    img.emplace("menu_save", MenuSave());
    img.emplace("menu_play", MenuPlay());
    img.emplace("menu_secondary", MenuSecondary());
    img.emplace("menu_gravity", MenuGravity());
    img.emplace("menu_scrollbar", MenuScrollbar());
    img.emplace("numbers", Numbers());
    img.emplace("quit", Quit());
    img.emplace("pin", Pin());
    img.emplace("save_back", SaveBack());
    img.emplace("save_buttons", SaveButtons());
    img.emplace("newfile", NewFile());
    bool ok = true;
    for (auto& [name, c] : img) {
        ok &= WriteGif(c, out + "/" + name + ".gif");
        if (!prev.empty()) ok &= WritePpm(c, prev + "/" + name + ".ppm");
    }
    if (!prev.empty()) ok &= WritePpm(Mockup(img), prev + "/mockup.ppm");
    for (int size : {48, 64, 128, 192, 256, 512})
        ok &= WritePng(AppIcon(size), icons + "/tiltsandbox-" + std::to_string(size) + ".png");
    // The browser page's: maskable icons for the launchers (180 px is the phones' home-screen
    // size) and the favicon.
    for (int size : {180, 512})
        ok &= WritePng(AppIcon(size, true), icons + "/tiltsandbox-maskable-" + std::to_string(size) + ".png");
    ok &= WriteIco({AppIcon(16), AppIcon(32)}, icons + "/favicon.ico");
    return ok ? 0 : 1;
}

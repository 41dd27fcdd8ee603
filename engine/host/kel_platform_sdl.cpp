// The SDL2 backend: a real window showing the presentation bitmap scaled by a whole number and
// centred on black; mouse and touch on the picture are the stylus, Return and keypad Enter the
// action key, other keys with their modifiers become key messages for the shortcuts, and without
// a tilt sensor the arrow keys tilt the reading.
//
// The picture is scaled here into the window's own surface (shared memory on X11) rather than
// through a renderer: no GL driver is loaded (about 90 MB less resident memory), and only the rows
// of a frame that differ from the one shown are scaled and sent, so an idle world costs almost
// nothing to show. A renderer with an RGB565 texture stands in where the window has no surface.
#include <cstdio>
#include <SDL.h>
#include <png.h>
#include <sys/prctl.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kel_arrowtilt.h"
#include "kel_assets.h"
#include "kel_host.h"
#include "kel_main.h"
#include "kel_platform.h"
#include "kel_viewport.h"

static const char* const DISPLAY_TITLE = "Tilt Sandbox";

static SDL_Window* window = nullptr;
static SDL_Renderer* renderer = nullptr;  // only when the window has no surface
static SDL_Texture* texture = nullptr;
static SDL_Surface* surface = nullptr;    // the window surface last drawn into
static int32_t surface_w = 0, surface_h = 0;
static uint8_t stale = 1;                 // the window needs the whole picture (new, exposed, resized)
static uint8_t shown_on_screen = 1;       // neither hidden nor minimised
static uint32_t lut_format = 0;           // pixel format the table was built for
static std::vector<uint32_t> lut;         // RGB565 value to window pixel (2 or 4 bytes used)
static std::vector<uint32_t> line;        // one scaled row
static int32_t dev_w = 240, dev_h = 320;  // window size in device pixels
static int32_t scale = 1;                 // window scale chosen at creation
static int32_t asked = 0;                 // the scale asked for (--scale), 0 for the largest
static uint8_t toldscale = 0;             // the lowered --scale was told already
static uint32_t created = 0;              // when the window was created (SDL ticks)
static uint8_t framefitted = 1;           // the window was fitted to its frame, or never will be
static KEL_Picture shown = {nullptr, 0, 0};
static SDL_FingerID finger = 0;
static uint8_t finger_down = 0;
static uint8_t mouse_down = 0;
static intptr_t stylus_at = 0;  // the position last posted while the stylus is down

static int sdl_open(char* err, size_t errlen) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the shell handles SIGINT and SIGTERM itself
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches come once, as fingers
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The window surface stays plain memory: SDL would otherwise back it with a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Wayland is tried only where a compositor is named: probing for one prints to stderr.
    if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm,offscreen");
    // The frame wait's wake-up may come this late (100 us, 0.3 % of a frame): small enough for
    // an even rate, whatever slack the session gave the process.
    prctl(PR_SET_TIMERSLACK, 100000UL, 0, 0, 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        SDL_strlcpy(err, SDL_GetError(), errlen);
        return 0;
    }
    // Without a display SDL falls back to a driver that shows nothing; only an explicit
    // SDL_VIDEODRIVER request may choose one of those.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!SDL_strcmp(driver, "offscreen") || !SDL_strcmp(driver, "dummy")) &&
        !(asked && !SDL_strcasecmp(asked, driver))) {
        SDL_Quit();
        SDL_strlcpy(err, "neither DISPLAY nor WAYLAND_DISPLAY leads to one; run with --headless --script FILE",
                    errlen);
        return 0;
    }
    return 1;
}

static void sdl_close() {
    kel_droppicture(&shown);
    std::vector<uint32_t>().swap(lut);
    std::vector<uint32_t>().swap(line);
    lut_format = 0;
    SDL_Quit();
}

static uint32_t sdl_ticks() { return SDL_GetTicks(); }
static void sdl_sleep(uint32_t ms) { SDL_Delay(ms); }
static void sdl_idle() {}

static uint64_t sdl_nanos() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec;
}

// Sleeps to an absolute time of the monotonic clock (a signal may end it early: the shell's
// wait then looks at its messages and sleeps again).
static void sdl_sleepuntil(uint64_t deadline) {
    timespec t;
    t.tv_sec = (time_t)(deadline / 1000000000ull);
    t.tv_nsec = (long)(deadline % 1000000000ull);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

static int sdl_visible() { return shown_on_screen; }

// The window manager's frame round a window: its borders and title bar, in pixels.
struct Frame {
    int top, left, bottom, right;
};

// The largest whole scale at which a w x h window with its frame fits the display's usable area
// (the screen less the panels, _NET_WORKAREA on X11; at least 1); 0 when the display's size is
// unknown.
static int32_t fittingscale(int32_t w, int32_t h, const Frame& f) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 0;
    const int32_t room_w = usable.w - f.left - f.right, room_h = usable.h - f.top - f.bottom;
    int32_t s = 1;
    while (w * (s + 1) <= room_w && h * (s + 1) <= room_h) s++;
    return s;
}

// The frame the window manager put round the window (_NET_FRAME_EXTENTS on X11); none without one.
static Frame windowframe() {
    Frame f = {0, 0, 0, 0};
    if (SDL_GetWindowBordersSize(window, &f.top, &f.left, &f.bottom, &f.right) != 0) f = {0, 0, 0, 0};
    return f;
}

// The window, frame and all, centred in the usable area (its top left corner inside it when it
// is larger).
static void placewindow(const Frame& f) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    int ww, wh;
    SDL_GetWindowSize(window, &ww, &wh);
    const int outer_w = ww + f.left + f.right, outer_h = wh + f.top + f.bottom;
    const int x = usable.x + (outer_w < usable.w ? (usable.w - outer_w) / 2 : 0) + f.left;
    const int y = usable.y + (outer_h < usable.h ? (usable.h - outer_h) / 2 : 0) + f.top;
    SDL_SetWindowPosition(window, x, y);
}

// The renderer stand-in, for a window that has no surface of its own.
static int createrenderer(int32_t w, int32_t h) {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer) texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, w, h);
    return renderer && texture;
}

// Output pixels of the window: more than its size in window units on a HiDPI display.
static void outputsize(int32_t* w, int32_t* h) {
    *w = *h = 0;
    if (renderer) {
        SDL_GetRendererOutputSize(renderer, w, h);
    } else if (SDL_Surface* s = SDL_GetWindowSurface(window)) {
        *w = s->w;
        *h = s->h;
    }
}

// The window may not shrink below the picture at 1x (the window manager enforces it).
static void setminimumsize() {
    int32_t ww, wh, ow, oh, mw, mh;
    SDL_GetWindowSize(window, &ww, &wh);
    outputsize(&ow, &oh);
    kel_minwindowsize(dev_w, dev_h, ww, wh, ow, oh, &mw, &mh);
    SDL_SetWindowMinimumSize(window, mw, mh);
}

// The window's icon: the application icon of the art generator, the one the desktop's icon theme
// gets. A failure leaves the window manager's default.
static void setwindowicon() {
    png_image im;
    memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&im, kel_icon_png, kel_icon_png_size)) return;
    im.format = PNG_FORMAT_RGBA;
    if (im.width > 256 || im.height > 256) {
        png_image_free(&im);
        return;
    }
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(im));
    if (!png_image_finish_read(&im, nullptr, rgba.data(), 0, nullptr)) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), (int)im.width, (int)im.height, 32,
                                                           (int)im.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// A window larger than the screen would put its title bar and quit button out of reach.
static void toldlowered(int32_t wanted, int32_t fits) {
    char line[160];
    snprintf(line, sizeof line, "--scale %d does not fit the screen: using %d, the largest that does", (int)wanted,
             (int)fits);
    kel_errorline(line);
}

// Once the window manager has framed the new window (within its first two seconds; never without a
// window manager), the window gets the largest scale at which it fits the usable area frame and
// all, and is centred there: the frame's title bar and borders are no longer pushed under a panel
// or past the screen's edge.
static void fitframe() {
    if (framefitted || !window) return;
    const Frame f = windowframe();
    if (f.top == 0 && f.left == 0 && f.bottom == 0 && f.right == 0) {
        if (SDL_GetTicks() - created > 2000) framefitted = 1;
        return;
    }
    framefitted = 1;
    if (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) return;
    const int32_t framed = fittingscale(dev_w, dev_h, f);
    if (framed > 0 && scale > framed) {
        if (asked > framed && !toldscale) toldlowered(asked, framed);
        scale = framed;
        SDL_SetWindowSize(window, dev_w * scale, dev_h * scale);
        setminimumsize();
    }
    placewindow(f);
}

// The shell names the window after the executable (the window class stays that name, for the
// desktop file); the title bar shows the program's name.
static int sdl_createwindow(const char* title, int32_t w, int32_t h, int32_t wantscale) {
    (void)title;
    dev_w = w;
    dev_h = h;
    // The scale is chosen for the window without its frame first; the window manager frames the
    // shown window in its own time, and fitframe fits scale and place to the frame then.
    const int32_t fits = fittingscale(w, h, {0, 0, 0, 0});
    scale = wantscale > 0 && (fits == 0 || wantscale <= fits) ? wantscale : fits > 0 ? fits : 1;
    toldscale = fits > 0 && wantscale > fits;
    if (toldscale) toldlowered(wantscale, fits);
    window = SDL_CreateWindow(DISPLAY_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * scale, h * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return 0;
    asked = wantscale;
    created = SDL_GetTicks();
    framefitted = 0;
    setwindowicon();
    if (!SDL_GetWindowSurface(window) && !createrenderer(w, h)) {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        return 0;
    }
    setminimumsize();
    stale = 1;
    shown_on_screen = 1;
    return 1;
}

// The title bar tells that a clip is being recorded and for how long.
static void sdl_showrecording(int32_t seconds) {
    if (!window) return;
    char title[128];
    if (seconds < 0)
        snprintf(title, sizeof title, "%s", DISPLAY_TITLE);
    else
        snprintf(title, sizeof title, "%s - recording a clip %d:%02d (F9 stops)", DISPLAY_TITLE, seconds / 60, seconds % 60);
    SDL_SetWindowTitle(window, title);
}

static void sdl_destroywindow() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    surface = nullptr;
}

// Window point (in window units) to a device-screen pixel; 1 when it lies on the picture.
static int devicepos(double wx, double wy, intptr_t* pos) {
    int32_t ww, wh, ow, oh, x, y;
    SDL_GetWindowSize(window, &ww, &wh);
    outputsize(&ow, &oh);
    KEL_Viewport v = kel_viewport(dev_w, dev_h, ow, oh);
    int inside = kel_windowtodevice(v, dev_w, dev_h, wx, wy, ww, wh, ow, oh, &x, &y);
    *pos = KEL_MakePos(x, y);
    return inside;
}

static int fingerpos(const SDL_TouchFingerEvent& e, intptr_t* pos) {
    int32_t ww, wh;
    SDL_GetWindowSize(window, &ww, &wh);
    return devicepos(e.x * ww, e.y * wh, pos);
}

// The shell's virtual key for an SDL key (the layout's meaning, so Ctrl+Z is the key labelled Z);
// 0 for keys the shell has no use for.
static uintptr_t virtualkey(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return '1' + (k - SDLK_KP_1);
    switch (k) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return KEL_VK_RETURN;
        case SDLK_KP_0: return '0';
        case SDLK_ESCAPE: return KEL_VK_ESCAPE;
        case SDLK_SPACE: return KEL_VK_SPACE;
        case SDLK_LEFT: return KEL_VK_LEFT;
        case SDLK_RIGHT: return KEL_VK_RIGHT;
        case SDLK_UP: return KEL_VK_UP;
        case SDLK_DOWN: return KEL_VK_DOWN;
        case SDLK_F11: return KEL_VK_F11;
        case SDLK_F12: return KEL_VK_F12;
        case SDLK_F9: return KEL_VK_F9;
        default: return 0;
    }
}

// The modifier flags of a key message.
static intptr_t keyflags(const SDL_KeyboardEvent& e) {
    intptr_t f = 0;
    if (e.keysym.mod & KMOD_CTRL) f |= KEL_KEY_CTRL;
    if (e.keysym.mod & KMOD_SHIFT) f |= KEL_KEY_SHIFT;
    if (e.keysym.mod & KMOD_ALT) f |= KEL_KEY_ALT;
    if (e.repeat) f |= KEL_KEY_REPEAT;
    return f;
}

// A press in the margin around the picture is no touch; a drag that began on the picture goes on
// outside it (the shell keeps the stylus on the screen's edge).
static void onmouse(const SDL_Event& e) {
    intptr_t pos;
    if (e.type == SDL_MOUSEMOTION) {
        if (e.motion.which == SDL_TOUCH_MOUSEID || !mouse_down) return;
        devicepos(e.motion.x, e.motion.y, &pos);
        stylus_at = pos;
        kel_postmessage(KEL_WM_STYLUSMOVE, 0, pos);
        return;
    }
    if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
    int inside = devicepos(e.button.x, e.button.y, &pos);
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (!inside || mouse_down) return;
        mouse_down = 1;
        stylus_at = pos;
        kel_postmessage(KEL_WM_STYLUSDOWN, 0, pos);
    } else if (mouse_down) {
        mouse_down = 0;
        if (pos != stylus_at) kel_postmessage(KEL_WM_STYLUSMOVE, 0, pos);  // ends where it was lifted
        kel_postmessage(KEL_WM_STYLUSUP, 0, pos);
    }
}

static void onfinger(const SDL_Event& e) {
    const SDL_TouchFingerEvent& f = e.tfinger;
    intptr_t pos;
    int inside = fingerpos(f, &pos);
    if (e.type == SDL_FINGERDOWN) {
        if (finger_down || !inside) return;  // one stylus: further fingers are ignored
        finger_down = 1;
        finger = f.fingerId;
        stylus_at = pos;
        kel_postmessage(KEL_WM_STYLUSDOWN, 0, pos);
    } else if (finger_down && f.fingerId == finger) {
        if (e.type == SDL_FINGERMOTION) {
            stylus_at = pos;
            kel_postmessage(KEL_WM_STYLUSMOVE, 0, pos);
        } else {
            finger_down = 0;
            if (pos != stylus_at) kel_postmessage(KEL_WM_STYLUSMOVE, 0, pos);
            kel_postmessage(KEL_WM_STYLUSUP, 0, pos);
        }
    }
}

static void onevent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            kel_postmessage(KEL_WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                kel_postmessage(KEL_WM_CLOSE, 0, 0);
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                stale = 1;
                kel_invalidaterect(nullptr);
            } else if (e.window.event == SDL_WINDOWEVENT_HIDDEN || e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                shown_on_screen = 0;  // nothing is presented until it comes back
            } else if (e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED ||
                       e.window.event == SDL_WINDOWEVENT_MAXIMIZED) {
                shown_on_screen = 1;
                stale = 1;
                kel_invalidaterect(nullptr);
            }
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && (mouse_down || finger_down)) {
                mouse_down = finger_down = 0;  // the release may never reach us: lift the stylus
                kel_postmessage(KEL_WM_STYLUSUP, 0, 0);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
            onmouse(e);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            onfinger(e);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            uintptr_t vk = virtualkey(e.key.keysym.sym);
            if (vk) kel_postmessage(e.type == SDL_KEYDOWN ? KEL_WM_KEYDOWN : KEL_WM_KEYUP, vk, keyflags(e.key));
            break;
        }
        default:
            break;
    }
}

// Without a sensor the arrow keys tilt the reading (kel_arrowtilt.h).
static void arrowtilt() {
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    const unsigned held = (keys[SDL_SCANCODE_LEFT] ? KEL_ARROW_LEFT : 0) | (keys[SDL_SCANCODE_UP] ? KEL_ARROW_UP : 0) |
                          (keys[SDL_SCANCODE_RIGHT] ? KEL_ARROW_RIGHT : 0) | (keys[SDL_SCANCODE_DOWN] ? KEL_ARROW_DOWN : 0);
    kel_arrowtilt(held, SDL_GetTicks());
}

static void sdl_pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) onevent(e);
    fitframe();
    arrowtilt();
}

// The rows row0..row1-1 of a picture that differ from the one shown (row0 == row1: none).
static void changedrows(const Color16* pixels, int32_t w, int32_t h, int32_t* row0, int32_t* row1) {
    size_t bytes = (size_t)w * sizeof(Color16);
    int32_t a = 0, b = h;
    while (a < b && !memcmp(shown.pixels + (size_t)a * w, pixels + (size_t)a * w, bytes)) a++;
    while (b > a && !memcmp(shown.pixels + (size_t)(b - 1) * w, pixels + (size_t)(b - 1) * w, bytes)) b--;
    *row0 = a;
    *row1 = b;
}

// The window pixel for each RGB565 value, channels widened as SDL widens them (v * 255 / max).
static void buildlut(const SDL_PixelFormat* f) {
    lut.resize(65536);
    uint16_t* lut16 = (uint16_t*)lut.data();
    for (uint32_t v = 0; v < 65536; v++) {
        uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        uint32_t p = SDL_MapRGB(f, (Uint8)((r * 255 + 15) / 31), (Uint8)((g * 255 + 31) / 63),
                                (Uint8)((b * 255 + 15) / 31));
        if (f->BytesPerPixel == 2)
            lut16[v] = (uint16_t)p;
        else
            lut[v] = p;
    }
    lut_format = f->format;
}

// Window formats of 1 or 3 bytes a pixel: SDL converts and scales the whole picture.
static void blitscaled(const Color16* pixels, int32_t w, int32_t h, const KEL_Viewport& v) {
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom((void*)pixels, w, h, 16, w * (int)sizeof(Color16),
                                                          SDL_PIXELFORMAT_RGB565);
    if (!src) return;
    SDL_Rect dst = {v.x, v.y, w * v.scale, h * v.scale};
    SDL_BlitScaled(src, nullptr, surface, &dst);
    SDL_FreeSurface(src);
}

// Scales rows row0..row1-1 of the picture into the window surface and sends them; a new or
// stale surface gets its black margins and the whole picture.
static void presentsurface(const Color16* pixels, int32_t w, int32_t h, int32_t row0, int32_t row1) {
    KEL_Viewport v = kel_viewport(dev_w, dev_h, surface->w, surface->h);
    int bytes = surface->format->BytesPerPixel;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (row0 == 0 && row1 == h) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (bytes == 2 || bytes == 4) {
        if (lut_format != surface->format->format) buildlut(surface->format);
        line.resize(((size_t)w * v.scale * bytes + 3) / 4);
        kel_upscale(pixels, w, h, w, row0, row1, v, surface->pixels, surface->w, surface->h, surface->pitch, bytes,
                    lut.data(), line.data());
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (bytes != 2 && bytes != 4) {
        blitscaled(pixels, w, h, v);
        row0 = 0, row1 = h;
    }
    SDL_Rect all = {0, 0, surface->w, surface->h};
    SDL_Rect rows = {v.x, v.y + row0 * v.scale, w * v.scale, (row1 - row0) * v.scale};
    if (row0 == 0 && row1 == h)
        SDL_UpdateWindowSurface(window);
    else if (SDL_IntersectRect(&rows, &all, &rows))
        SDL_UpdateWindowSurfaceRects(window, &rows, 1);
}

static void presenttexture(const Color16* pixels, int32_t w) {
    SDL_UpdateTexture(texture, nullptr, pixels, w * (int)sizeof(Color16));
    int32_t ow, oh;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    KEL_Viewport v = kel_viewport(dev_w, dev_h, ow, oh);
    SDL_Rect dst = {v.x, v.y, dev_w * v.scale, dev_h * v.scale};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
}

// Shows a picture, sending only what changed since the last one.
static void sdl_present(const Color16* pixels, int32_t w, int32_t h) {
    if (!window || w != dev_w || h != dev_h) return;
    if (!renderer) {
        SDL_Surface* s = SDL_GetWindowSurface(window);
        if (!s) return;
        if (s != surface || s->w != surface_w || s->h != surface_h) stale = 1;
        surface = s;
        surface_w = s->w;
        surface_h = s->h;
    }
    int32_t row0 = 0, row1 = h;
    if (!stale && shown.pixels && shown.w == w && shown.h == h) {
        changedrows(pixels, w, h, &row0, &row1);
        if (row0 == row1) return;
    }
    stale = 0;
    kel_keeppicture(&shown, pixels, w, h);
    if (renderer)
        presenttexture(pixels, w);
    else
        presentsurface(pixels, w, h, row0, row1);
}

static const Color16* sdl_windowimage(int32_t* w, int32_t* h) {
    *w = shown.w;
    *h = shown.h;
    return shown.pixels;
}

// Position in desktop pixels, size in device pixels.
static int sdl_getwindowrect(KEL_RectL* r) {
    if (!window) return 0;
    int x, y, w, h;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    *r = {x, y, x + w / scale, y + h / scale};
    return 1;
}

static void sdl_setwindowrect(const KEL_RectL* r) {
    if (!window) return;
    SDL_SetWindowSize(window, (r->right - r->left) * scale, (r->bottom - r->top) * scale);
    SDL_SetWindowPosition(window, r->left, r->top);
}

static void sdl_raise() {
    if (!window) return;
    SDL_RestoreWindow(window);
    SDL_RaiseWindow(window);
}

static int sdl_setfullscreen(int on) {
    return window && SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

static const KEL_Platform kel_platform_sdl = {
    "sdl",           sdl_open,          sdl_close,         sdl_ticks, sdl_sleep,
    sdl_idle,        sdl_createwindow,  sdl_destroywindow, sdl_pump,  sdl_present,
    sdl_windowimage, sdl_getwindowrect, sdl_setwindowrect, sdl_raise,
    sdl_setfullscreen, sdl_showrecording, nullptr,
    sdl_nanos,         sdl_sleepuntil,    sdl_visible,
};

const KEL_Platform* kel_chooseplatform(int headless) { return headless ? &kel_platform_headless : &kel_platform_sdl; }

int kel_platform_folderlabel(const char*, char*, size_t) { return 0; }

int kel_platform_stored(const char*, char*, size_t) { return 1; }

void kel_platform_end(int) {}

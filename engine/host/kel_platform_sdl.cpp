// The SDL2 backend: a real window showing the presentation bitmap through an RGB565 streaming
// texture with integer nearest-neighbour scaling; mouse and touch are the stylus, Return and
// keypad Enter the action key, and without a tilt sensor the arrow keys tilt the reading.
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kel_host.h"
#include "kel_platform.h"

static SDL_Window* window = nullptr;
static SDL_Renderer* renderer = nullptr;
static SDL_Texture* texture = nullptr;
static int32_t dev_w = 240, dev_h = 320;  // window size in device pixels
static int32_t scale = 1;                 // window scale chosen at creation
static KEL_Picture shown = {nullptr, 0, 0};
static SDL_FingerID finger = 0;
static uint8_t finger_down = 0;
static uint8_t mouse_down = 0;
static double tilt_angle = 0.0;  // radians, 0 = straight down
static uint32_t tilt_ticks = 0;

static int sdl_open(char* err, size_t errlen) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the shell handles SIGINT and SIGTERM itself
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches come once, as fingers
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // Wayland is tried only where a compositor is named: probing for one prints to stderr.
    if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm,offscreen");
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
    SDL_Quit();
}

static uint32_t sdl_ticks() { return SDL_GetTicks(); }
static void sdl_sleep(uint32_t ms) { SDL_Delay(ms); }
static void sdl_idle() {}

static int32_t fittingscale(int32_t w, int32_t h) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    int32_t s = 1;
    while (w * (s + 1) <= usable.w && h * (s + 1) <= usable.h) s++;
    return s;
}

static int sdl_createwindow(const char* title, int32_t w, int32_t h, int32_t wantscale) {
    dev_w = w;
    dev_h = h;
    scale = wantscale > 0 ? wantscale : fittingscale(w, h);
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * scale, h * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return 0;
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer) texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!renderer || !texture) {
        if (renderer) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        return 0;
    }
    return 1;
}

static void sdl_destroywindow() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
}

// The largest integer scale of the device picture that fits an area, centred in it.
static SDL_Rect placement(int32_t areaw, int32_t areah) {
    int32_t s = SDL_min(areaw / dev_w, areah / dev_h);
    if (s < 1) s = 1;
    SDL_Rect r = {(areaw - dev_w * s) / 2, (areah - dev_h * s) / 2, dev_w * s, dev_h * s};
    return r;
}

static int32_t floordiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Window point (in window coordinates) to a device-screen pixel.
static intptr_t devicepos(double wx, double wy) {
    int32_t ww, wh;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_Rect r = placement(ww, wh);
    int32_t s = r.w / dev_w;
    int32_t x = floordiv((int32_t)std::floor(wx) - r.x, s);
    int32_t y = floordiv((int32_t)std::floor(wy) - r.y, s);
    x = SDL_clamp(x, -32768, 32767);
    y = SDL_clamp(y, -32768, 32767);
    return KEL_MakePos(x, y);
}

static intptr_t fingerpos(const SDL_TouchFingerEvent& e) {
    int32_t ww, wh;
    SDL_GetWindowSize(window, &ww, &wh);
    return devicepos(e.x * ww, e.y * wh);
}

static uintptr_t virtualkey(SDL_Keycode k) {
    switch (k) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return KEL_VK_RETURN;
        case SDLK_LEFT:
            return KEL_VK_LEFT;
        case SDLK_RIGHT:
            return KEL_VK_RIGHT;
        case SDLK_UP:
            return KEL_VK_UP;
        case SDLK_DOWN:
            return KEL_VK_DOWN;
        default:
            return 0;
    }
}

static void onmouse(const SDL_Event& e) {
    if (e.type == SDL_MOUSEMOTION) {
        if (e.motion.which == SDL_TOUCH_MOUSEID || !mouse_down) return;
        kel_postmessage(KEL_WM_STYLUSMOVE, 0, devicepos(e.motion.x, e.motion.y));
        return;
    }
    if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        mouse_down = 1;
        kel_postmessage(KEL_WM_STYLUSDOWN, 0, devicepos(e.button.x, e.button.y));
    } else if (mouse_down) {
        mouse_down = 0;
        kel_postmessage(KEL_WM_STYLUSUP, 0, devicepos(e.button.x, e.button.y));
    }
}

static void onfinger(const SDL_Event& e) {
    const SDL_TouchFingerEvent& f = e.tfinger;
    if (e.type == SDL_FINGERDOWN) {
        if (finger_down) return;  // one stylus: further fingers are ignored
        finger_down = 1;
        finger = f.fingerId;
        kel_postmessage(KEL_WM_STYLUSDOWN, 0, fingerpos(f));
    } else if (finger_down && f.fingerId == finger) {
        if (e.type == SDL_FINGERMOTION) {
            kel_postmessage(KEL_WM_STYLUSMOVE, 0, fingerpos(f));
        } else {
            finger_down = 0;
            kel_postmessage(KEL_WM_STYLUSUP, 0, fingerpos(f));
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
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                kel_invalidaterect(nullptr);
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
            if (vk) kel_postmessage(e.type == SDL_KEYDOWN ? KEL_WM_KEYDOWN : KEL_WM_KEYUP, vk, 0);
            break;
        }
        default:
            break;
    }
}

// Without a sensor the arrow keys tilt the reading (600 units = 1 g): held Left and Right turn the
// gravity direction by a quarter turn per second, Down puts it back straight down, Up turns it up.
static void arrowtilt() {
    uint32_t now = SDL_GetTicks();
    uint32_t dt = tilt_ticks ? now - tilt_ticks : 0;
    tilt_ticks = now;
    if (!kel_tilt || kel_tiltsensor) return;
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    double before = tilt_angle;
    double turn = (M_PI / 2) * dt / 1000.0;
    if (keys[SDL_SCANCODE_LEFT]) tilt_angle += turn;
    if (keys[SDL_SCANCODE_RIGHT]) tilt_angle -= turn;
    if (keys[SDL_SCANCODE_DOWN]) tilt_angle = 0.0;
    if (keys[SDL_SCANCODE_UP]) tilt_angle = M_PI;
    if (tilt_angle == before) return;
    tilt_angle = std::remainder(tilt_angle, 2 * M_PI);
    // Angle 0 is (0, 600); turning left makes the reading's x negative (gravity to the left).
    kel_tilt->TiltX.store((int16_t)std::lround(-600.0 * std::sin(tilt_angle)), std::memory_order_relaxed);
    kel_tilt->TiltY.store((int16_t)std::lround(600.0 * std::cos(tilt_angle)), std::memory_order_relaxed);
}

static void sdl_pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) onevent(e);
    arrowtilt();
}

static void sdl_present(const Color16* pixels, int32_t w, int32_t h) {
    if (!renderer) return;
    kel_keeppicture(&shown, pixels, w, h);
    SDL_UpdateTexture(texture, nullptr, pixels, w * (int)sizeof(Color16));
    int32_t ow, oh;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    SDL_Rect dst = placement(ow, oh);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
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

const KEL_Platform kel_platform_sdl = {
    "sdl",           sdl_open,          sdl_close,         sdl_ticks, sdl_sleep,
    sdl_idle,        sdl_createwindow,  sdl_destroywindow, sdl_pump,  sdl_present,
    sdl_windowimage, sdl_getwindowrect, sdl_setwindowrect, sdl_raise,
};

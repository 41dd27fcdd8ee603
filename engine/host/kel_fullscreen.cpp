// Full-screen mode. A desktop has no task bar or input panel and no work area to take over, so the
// mode gives our window the device screen and puts its old rectangle back when the program ends.
// F11 also toggles the desktop's own full screen (KEL_ToggleFullScreen).
#include "kel_fullscreen.h"

#include "kel_host.h"

KEL_HWND hWndTaskBar = 0, hWndInputPanel = 0, hWndSipButton = 0;
KEL_RectL rtTaskBar = {0, 0, 0, 0}, rtInputPanel = {0, 0, 0, 0}, rtSipButton = {0, 0, 0, 0};
KEL_RectL rtDesktop = {0, 0, 0, 0};
KEL_RectL rtNewDesktop = {0, 0, 240, 320};
static uint8_t kel_fullscreen_known = 0;    // 1 when rtDesktop could be read
static uint8_t kel_fullscreen_desktop = 0;  // 1 while the desktop's full screen (F11) is on

void InitFullScreen() {
    kel_fullscreen_known = (uint8_t)kel_platform->getwindowrect(&rtDesktop);
    if (!kel_fullscreen_known) return;
    if (kel_softrotate)
        rtNewDesktop = {0, 0, 320, 240};
    else if (kel_softzoom)
        rtNewDesktop = {0, 0, 480, 640};
    else
        rtNewDesktop = {0, 0, 240, 320};
}

void EnableFullScreen(KEL_HWND window) {
    if (!window || !kel_fullscreen_known) return;
    // The desktop keeps the window where the window manager put it; only its size becomes the screen.
    KEL_RectL r = {rtDesktop.left, rtDesktop.top, rtDesktop.left + rtNewDesktop.right - rtNewDesktop.left,
                   rtDesktop.top + rtNewDesktop.bottom - rtNewDesktop.top};
    kel_platform->setwindowrect(&r);
}

void KEL_ToggleFullScreen() {
    if (!kel_hwnd || !kel_platform->setfullscreen) return;
    if (kel_platform->setfullscreen(!kel_fullscreen_desktop)) kel_fullscreen_desktop ^= 1;
}

void DisableFullScreen(KEL_HWND window) {
    // The window leaves the desktop's full screen before its old rectangle is put back.
    if (window && kel_fullscreen_desktop && kel_platform->setfullscreen && kel_platform->setfullscreen(0))
        kel_fullscreen_desktop = 0;
    if (!window || !kel_fullscreen_known) return;
    kel_platform->setwindowrect(&rtDesktop);
}

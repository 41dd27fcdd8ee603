// Full-screen mode: on a desktop our window gets the device screen and is restored afterwards.
#pragma once
#include "kel_main.h"

// Shell windows of a handheld's system shell; a desktop has none, so they stay 0.
extern KEL_HWND hWndTaskBar, hWndInputPanel, hWndSipButton;
extern KEL_RectL rtTaskBar, rtInputPanel, rtSipButton;
extern KEL_RectL rtDesktop;     // the window's rectangle before the mode
extern KEL_RectL rtNewDesktop;  // the device screen: 320 x 240 turned, 480 x 640 doubled, else 240 x 320

void InitFullScreen();
void EnableFullScreen(KEL_HWND window);
void DisableFullScreen(KEL_HWND window);

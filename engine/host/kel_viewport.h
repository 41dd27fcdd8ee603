// Where the device picture sits in a desktop window, and how window points and pictures map onto
// it. The window system reports input in window units and draws in output pixels; on a HiDPI
// display an output pixel is smaller than a window unit, so every mapping takes both sizes.
#pragma once
#include <cstdint>

// The picture's place in an output of pixels: the largest integer scale that fits (at least 1),
// centred; x and y may be negative when the output is smaller than the picture at 1x.
struct KEL_Viewport {
    int32_t x, y;   // output pixel of the picture's top left corner
    int32_t scale;  // output pixels per device pixel, >= 1
};

KEL_Viewport kel_viewport(int32_t devw, int32_t devh, int32_t outw, int32_t outh);

// The device pixel under window point (wx, wy) of a window of winw x winh units drawn as outw x outh
// output pixels with the picture at v. Returns 1 when the point lies on the picture, 0 in the margin
// (or outside the window); the position is computed either way, unclamped, in -32768..32767.
int kel_windowtodevice(const KEL_Viewport& v, int32_t devw, int32_t devh, double wx, double wy, int32_t winw,
                       int32_t winh, int32_t outw, int32_t outh, int32_t* dx, int32_t* dy);

// The smallest window, in window units, that shows the picture at 1x when winw x winh units give
// outw x outh output pixels (rounded up).
void kel_minwindowsize(int32_t devw, int32_t devh, int32_t winw, int32_t winh, int32_t outw, int32_t outh,
                       int32_t* minw, int32_t* minh);

// Draws the w x h RGB565 picture src (rows srcpitch pixels apart) at v into an output of outw x outh
// pixels whose rows are dstpitch bytes apart, each pixel through lut (the output pixel for an RGB565
// value, bytes = 2 or 4 per output pixel). Only source rows row0..row1-1 are drawn; parts outside the
// output are cut. line must hold w x v.scale output pixels.
void kel_upscale(const uint16_t* src, int32_t w, int32_t h, int32_t srcpitch, int32_t row0, int32_t row1,
                 const KEL_Viewport& v, void* dst, int32_t outw, int32_t outh, int32_t dstpitch, int32_t bytes,
                 const void* lut, void* line);

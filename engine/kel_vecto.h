// Vector layer: per-background lists of lines, rectangles, gradients and circles.
#pragma once
#include "kel_types.h"

struct kel_vectObject {
    uint8_t type;  // 0 line, 1 rectangle, 2 gradient, 3 circle
    kel_vectObject* next;
    kel_vectObject* prev;
    Color16 color2;
    uint8_t alpha;
    Color16 color1;
    uint8_t size;
    int32_t x1, y1, x2, y2;
};

extern uint8_t kel_usewulines;

void KEL_LoadVectoBg(uint8_t bg);
void KEL_ResetVecto(uint8_t bg);
kel_vectObject* KEL_VectoAddLine(uint8_t bg, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour,
                                 uint8_t alpha);
// n line records, the k-th from (ends[4k], ends[4k+1]) to (ends[4k+2], ends[4k+3]), appended as n
// calls of KEL_VectoAddLine would append them (for outlines and bars built every frame).
void KEL_VectoAddLines(uint8_t bg, const int32_t* ends, int32_t n, Color16 colour, uint8_t alpha);
kel_vectObject* KEL_VectoAddRectangle(uint8_t bg, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t thickness,
                                      Color16 border, Color16 fill, int8_t alpha);
kel_vectObject* KEL_VectoAddGradient(uint8_t bg, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour1,
                                     Color16 colour2, int8_t alpha);
kel_vectObject* KEL_VectoAddCircle(uint8_t bg, int32_t x, int32_t y, int16_t radius, Color16 outline, Color16 fill,
                                   int8_t alpha);
void KEL_VectoChgLine(kel_vectObject* o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour,
                      uint8_t alpha);
void KEL_VectoChgRectangle(kel_vectObject* o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t thickness,
                           Color16 border, Color16 fill, int8_t alpha);
void KEL_VectoChgGradient(kel_vectObject* o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour1,
                          Color16 colour2, int8_t alpha);
void KEL_VectoChgCircle(kel_vectObject* o, int32_t x, int32_t y, int16_t radius, Color16 outline, Color16 fill,
                        int8_t alpha);
kel_vectObject* KEL_VectoNew(uint8_t bg);
void KEL_VectoDelete(kel_vectObject* o);
void kel_DoVect(uint8_t bg);

void DrawWuLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color16 colour);
void DrawWuLineAlpha(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color16 colour, uint8_t alpha);
// Clips a line's end points to the current window; returns 0 when nothing is left to draw.
int AjustLineLimits(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
void kel_vectline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color16 colour);
void kel_vectrectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t thickness, Color16 border,
                       Color16 fill, uint8_t alpha);
void kel_vectgradient(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color16 colour1, Color16 colour2,
                      uint8_t alpha);
void kel_vectcircle(int16_t cx, int16_t cy, int16_t radius, Color16 outline, Color16 fill, uint16_t alpha);

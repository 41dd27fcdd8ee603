// GIF decoding (through giflib) into 8-bit or 16-bit pixels.
#pragma once
#include "kel_types.h"

struct GifFileType;

struct KEL_GifInfoType {
    int32_t first_frame;
    int32_t last_frame;
    int32_t counter;
    float speed;
    uint8_t state;  // 1 running, 2 paused, 0 stopped
};

extern uint8_t GifBits;
extern Color16 kel_gif_pal[256];
extern unsigned char LineBuf[2048];
extern KEL_GifInfoType KEL_GifInfo;
extern const int16_t InterlacedOffset[4];
extern const int16_t InterlacedJumps[4];

// The 8-bit RGB colour (r, g, b) as RGB565.
inline Color16 kel_rgb565(uint8_t r, uint8_t g, uint8_t b) {
    return (Color16)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// giflib input callback: copies the next n bytes of the GIF in memory (never past its end).
int readFunc(GifFileType* file, unsigned char* buf, int n);

// The data size that stands for "not known": the GIF is the program's own constant data and is
// trusted to be complete. Every other size is a hard bound.
const uint32_t KEL_GIF_UNBOUNDED = 0xFFFFFFFFu;

// Bounded decode, safe for any input: reads at most size bytes of gif and writes only the dstw x dsth
// pixels at the top left of dst, whose rows are pitch pixels apart (dstw is cut to pitch). Images or
// parts of images outside that rectangle are skipped; a damaged or truncated stream keeps the rows
// decoded so far and stops. bits16 = 0: one palette index per byte, palette into pal (may be null);
// bits16 = 1: Color16 pixels, palette into kel_gif_pal. Always returns 0.
int DecodeGifEx(const unsigned char* gif, uint32_t size, unsigned char* dst, unsigned short* pal,
                unsigned char bits16, short pitch, int32_t dstw, int32_t dsth);

// Decodes one of the program's GIFs into dst, which holds the GIF's logical screen height of rows of
// pitch pixels. The data size comes from kel_gifdatasize. Always returns 0.
int DecodeGif(const unsigned char* gif, unsigned char* dst, unsigned short* pal, unsigned char bits16, short pitch);

// The logical screen size of a GIF (bytes 6 and 8). False when the data is shorter than the header
// fields, is not a GIF or gives a zero size.
bool KEL_GifScreenSize(const unsigned char* gif, uint32_t size, int32_t* w, int32_t* h);

// The largest image side kept in the 16-bit width and height fields of backgrounds and sprite
// entries.
const int32_t KEL_GIF_MAXSIDE = 32767;

// The data size the entries without a size use: KEL_AssetSize for embedded images, else
// KEL_GIF_UNBOUNDED.
uint32_t kel_gifdatasize(const void* gif);

void KEL_BgLoadGif16bit(unsigned char bg, const void* gif);
void KEL_BgLoadGif(unsigned char bg, const void* gif);
// The same with the data size of gif.
void KEL_BgLoadGif16bitEx(unsigned char bg, const void* gif, uint32_t size);
void KEL_BgLoadGifEx(unsigned char bg, const void* gif, uint32_t size);

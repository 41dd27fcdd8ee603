// GIF decoding (through giflib) into 8-bit or 16-bit pixels.
#pragma once
#include "kel_types.h"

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

// Decodes the GIF at gif into dst (row length pitch pixels). Always returns 0.
int DecodeGif(const unsigned char* gif, unsigned char* dst, unsigned short* pal, unsigned char bits16, short pitch);
void KEL_BgLoadGif16bit(unsigned char bg, const void* gif);
void KEL_BgLoadGif(unsigned char bg, const void* gif);

// The bounded GIF decoder on arbitrary bytes. The destination is a heap block of exactly the
// rectangle handed to the decoder, so any write outside it is caught by the address sanitizer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kel_gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The last byte chooses the output depth and whether rows are wider than the rectangle.
    const uint8_t mode = data[size - 1];
    const bool bits16 = mode & 1;
    int32_t w = 0, h = 0;
    if (!KEL_GifScreenSize(data, (uint32_t)size, &w, &h)) w = h = 16;
    // The rectangle follows the GIF's own screen (frames may lie outside it), kept small.
    if (w > 320) w = 320;
    if (h > 320) h = 320;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    const int32_t pitch = w + ((mode & 2) ? 3 : 0);
    const size_t px = bits16 ? 2 : 1;
    // The block ends with the last pixel of the rectangle; the columns past w in each row are
    // filled with a mark that must survive.
    std::vector<unsigned char> dst(((size_t)pitch * (size_t)(h - 1) + (size_t)w) * px, 0xA5);
    std::vector<unsigned short> pal(256);
    DecodeGifEx(data, (uint32_t)size, dst.data(), bits16 ? nullptr : pal.data(), bits16 ? 1 : 0, (short)pitch, w, h);
    for (int32_t y = 0; y + 1 < h; y++)
        for (size_t b = (size_t)w * px; b < (size_t)pitch * px; b++)
            if (dst[(size_t)y * pitch * px + b] != 0xA5) std::abort();
    return 0;
}

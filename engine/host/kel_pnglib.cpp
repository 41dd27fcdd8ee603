// kel_encodepng through libpng (the desktop and headless builds; the browser build has no
// libpng and uses kel_pngstored.cpp).
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kel_script.h"

// libpng's errors end the encoding through its jump buffer, silently: the caller tells the user.
static void pngfailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
static void pngwarned(png_structp, png_const_charp) {}

bool kel_encodepng(FILE* f, const Color16* pixels, int32_t w, int32_t h) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngfailed, pngwarned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_bytep row = (png_bytep)malloc((size_t)w * 3);
    if (!png || !info || !row || setjmp(png_jmpbuf(png))) {
        const int why = errno;
        png_destroy_write_struct(&png, info ? &info : nullptr);
        free(row);
        errno = why;
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            Color16 c = pixels[(size_t)y * w + x];
            uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            row[3 * x] = (png_byte)((r << 3) | (r >> 2));
            row[3 * x + 1] = (png_byte)((g << 2) | (g >> 4));
            row[3 * x + 2] = (png_byte)((b << 3) | (b >> 2));
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    free(row);
    return true;
}

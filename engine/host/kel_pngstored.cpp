// kel_encodepng for the browser build, which has no libpng: the same 8-bit RGB image (channels
// widened by repeating their high bits), deflated as stored blocks. Larger than libpng's file but
// the same pixels, which is what screenshots are compared on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kel_script.h"

static uint32_t crctable[256];

static void makecrctable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crctable[n] = c;
    }
}

static uint32_t crc(uint32_t c, const uint8_t* p, size_t n) {
    c = ~c;
    while (n--) c = crctable[(c ^ *p++) & 255] ^ (c >> 8);
    return ~c;
}

static void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// One chunk: length, type, data, CRC over type and data.
static bool chunk(FILE* f, const char* type, const uint8_t* data, uint32_t len) {
    uint8_t head[8];
    put32(head, len);
    memcpy(head + 4, type, 4);
    uint8_t tail[4];
    put32(tail, crc(crc(0, head + 4, 4), data, len));
    return fwrite(head, 1, 8, f) == 8 && (len == 0 || fwrite(data, 1, len, f) == len) && fwrite(tail, 1, 4, f) == 4;
}

// The zlib stream of raw: a header, stored blocks of at most 65535 bytes, the Adler-32 sum.
static uint8_t* storedzlib(const uint8_t* raw, size_t n, uint32_t* outlen) {
    size_t blocks = n / 65535 + 1;
    uint8_t* z = (uint8_t*)malloc(2 + n + 5 * blocks + 4);
    if (!z) return nullptr;
    uint8_t* p = z;
    *p++ = 0x78;
    *p++ = 0x01;
    size_t at = 0;
    do {
        size_t len = n - at < 65535 ? n - at : 65535;
        *p++ = at + len == n ? 1 : 0;  // the last block carries the final flag
        p[0] = (uint8_t)len;
        p[1] = (uint8_t)(len >> 8);
        p[2] = (uint8_t)~len;
        p[3] = (uint8_t)(~len >> 8);
        p += 4;
        memcpy(p, raw + at, len);
        p += len;
        at += len;
    } while (at < n);
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; i++) {
        a = (a + raw[i]) % 65521;
        b = (b + a) % 65521;
    }
    put32(p, (b << 16) | a);
    p += 4;
    *outlen = (uint32_t)(p - z);
    return z;
}

bool kel_encodepng(FILE* f, const Color16* pixels, int32_t w, int32_t h) {
    if (w > 8192 || h > 8192) return false;
    if (!crctable[1]) makecrctable();
    size_t stride = (size_t)w * 3 + 1;
    uint8_t* raw = (uint8_t*)malloc(stride * h);
    if (!raw) return false;
    for (int32_t y = 0; y < h; y++) {
        uint8_t* row = raw + stride * y;
        row[0] = 0;  // filter: none
        for (int32_t x = 0; x < w; x++) {
            Color16 c = pixels[(size_t)y * w + x];
            uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            row[1 + 3 * x] = (uint8_t)((r << 3) | (r >> 2));
            row[2 + 3 * x] = (uint8_t)((g << 2) | (g >> 4));
            row[3 + 3 * x] = (uint8_t)((b << 3) | (b >> 2));
        }
    }
    uint32_t zlen = 0;
    uint8_t* z = storedzlib(raw, stride * h, &zlen);
    free(raw);
    if (!z) return false;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    put32(ihdr, (uint32_t)w);
    put32(ihdr + 4, (uint32_t)h);
    ihdr[8] = 8;   // bits per channel
    ihdr[9] = 2;   // RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    bool ok = fwrite(signature, 1, 8, f) == 8 && chunk(f, "IHDR", ihdr, 13) && chunk(f, "IDAT", z, zlen) &&
              chunk(f, "IEND", nullptr, 0);
    free(z);
    return ok;
}

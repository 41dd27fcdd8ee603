// The program's command line.
#pragma once
#include <cstddef>
#include <cstdint>

struct KEL_Options {
    char dir[4096];     // --dir, empty when not given
    int32_t screenw, screenh;  // --screen, default 240 x 320
    int32_t scale;      // --scale, 0: the largest that fits the display
    uint8_t headless;   // --headless
    char script[4096];  // --script, empty when not given
    uint8_t fresh;      // --fresh: do not restore the world kept when the program last ended
    uint8_t resume;     // --resume: a headless run keeps its world across runs too
    uint8_t help, version;
};

// Parses argv. On a bad command line returns 0 with a one-line reason in err.
int kel_parseoptions(int argc, char** argv, KEL_Options* opts, char* err, size_t errlen);
const char* kel_usage();

// Copies src into dst of size n, always terminated; 0 when src did not fit (dst then holds a prefix).
int kel_copystring(char* dst, size_t n, const char* src);

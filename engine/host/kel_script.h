// The input script: parsed whole before anything runs, then executed inside the refresh's message
// pumping, one stretch of commands per refresh up to the next "frames N".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "kel_types.h"

enum KEL_ScriptOp : uint8_t {
    KEL_SC_DOWN,
    KEL_SC_MOVE,
    KEL_SC_UP,
    KEL_SC_KEY,  // a = virtual key, b = KEL_KEY_* modifier flags
    KEL_SC_TILT,
    KEL_SC_FRAMES,
    KEL_SC_SHOT,
    KEL_SC_WINSHOT,
    KEL_SC_DUMP,
    KEL_SC_CHECK,
    KEL_SC_QUIT,
    KEL_SC_CLIPSTART,  // clip start: recording begins with the next frame composed
    KEL_SC_CLIPSTOP,   // clip stop PATH: the clip so far written to path
};

struct KEL_ScriptCmd {
    KEL_ScriptOp op;
    int32_t a, b;
    int32_t line;
    char* path;  // shot, winshot, dump, clip stop
};

// Parses the script text. On an error returns 0 and writes "line N: problem" into err.
int kel_script_parse(const char* text, char* err, size_t errlen);
// Bounds of a script file: its size in bytes and the length of one line (a file name may take
// a whole path).
enum { KEL_SCRIPT_MAXSIZE = 64 << 20, KEL_SCRIPT_MAXLINE = 8192 };
// Reads and parses a script file; a file that cannot be read, holds a NUL or passes a bound is
// an error too.
int kel_script_load(const char* filename, char* err, size_t errlen);
void kel_script_free();
int kel_script_loaded();
// The exit code of a line that could not do its work in a run that keeps its world (which then
// ends as a quit does, keeping it); 0 when none failed.
int kel_script_failed();
int32_t kel_script_count();
const KEL_ScriptCmd* kel_script_command(int32_t index);

// Called at the first message pump of every refresh: runs commands until the next "frames N"
// (or waits while such a wait is under way). The end of the script requests the quit.
void kel_script_pump();

// Writes w x h RGB565 pixels as an 8-bit RGB PNG (each channel widened by repeating its high bits)
// through kel_writefile: a failure leaves what was at the path; with noreplace an existing file
// is never replaced. 0 with errno set on failure.
int kel_writepng(const char* path, const Color16* pixels, int32_t w, int32_t h, int noreplace = 0);
// The PNG's bytes into f; false when writing fails (errno set).
bool kel_encodepng(FILE* f, const Color16* pixels, int32_t w, int32_t h);

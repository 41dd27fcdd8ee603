// The program's command line.
#include "kel_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns argv into a filled KEL_Options, or into a one-line complaint in err. kel_parseoptions
// walks the arguments once: flags set a field directly, while an option with a value is looked up
// in valueoptions, takes the next argument through value and hands it to the row's setter. The
// setters and fail share one convention, nonzero for success and 0 for failure, so a refusal
// passes straight up to the caller. The bounded copy used for the two path fields writes nothing
// when n is 0.
int kel_copystring(char* dst, size_t n, const char* src) {
    if (n == 0) return 0;
    size_t len = strlen(src);
    // The terminator needs a byte too, so a length equal to n is already too long: with n 4, "abc"
    // fits and "abcd" is cut to "abc".
    if (len >= n) {
        memcpy(dst, src, n - 1);
        dst[n - 1] = 0;
        return 0;
    }
    memcpy(dst, src, len + 1);
    return 1;
}

// The text is a string literal, so the caller must not free it. It is not built from the parser's
// tables: a new option, screen or default has to be written here as well.
const char* kel_usage() {
    return "usage: tiltsandbox [--dir DIR] [--screen 240x320|320x240|480x640] [--scale N] [--fresh]\n"
           "                   [--headless] [--script FILE] [--resume] [--help] [--version]\n"
           "  --dir DIR      folder for scene files (default: $XDG_DATA_HOME/tiltsandbox, that is\n"
           "                 ~/.local/share/tiltsandbox; made when a scene is first written there)\n"
           "  --screen WxH   device screen to emulate: 240x320 (default), 320x240 (turned), 480x640 (doubled)\n"
           "  --scale N      integer window scale (default, and at most: the largest that fits the screen)\n"
           "  --fresh        start with the starting world (walls and floor), not the one kept when the\n"
           "                 program last ended\n"
           "  --headless     no window, virtual clock; needs --script\n"
           "  --script FILE  input from a script\n"
           "  --resume       a run with a script keeps its world across runs too (a window run\n"
           "                 without one always does)\n"
           "\n"
           "Scenes are saved as SceneNNN.wld in the scene folder. Whatever ends the program (the quit\n"
           "cross, closing the window, Ctrl+Q, SIGINT, SIGTERM, SIGHUP, SIGQUIT), it first keeps the world,\n"
           "the G knob's gravity setting and play state in resume.scene there; the next start goes on from it.\n"
           "\n"
           "Keys (none acts while the mouse button is held, but Enter, the action key; on the page of\n"
           "saved scenes only Escape and Ctrl+Q act, Enter does nothing there):\n"
           "  Space, Enter          play / pause\n"
           "  Ctrl+Z                undo\n"
           "  Ctrl+Y, Ctrl+Shift+Z  redo\n"
           "  Ctrl+S, Ctrl+O        save, load a scene (the page of saved scenes opens)\n"
           "  Escape                leave that page without saving or loading\n"
           "  1 2 3 4               hammer tab: box, ball, copy, pin or bar\n"
           "  5 6 7                 arrow tab: move, turn, delete\n"
           "  arrow keys            held, tip the world (without a tilt sensor): gravity swings toward\n"
           "                        the held arrows (two for a diagonal, Up is upside down) and back\n"
           "                        to straight down when they are let go\n"
           "  F11                   full screen on / off\n"
           "  F12                   screenshot: TiltSandbox-YYYYMMDD-HHMMSS.png in the pictures folder\n"
           "                        ($XDG_PICTURES_DIR, else ~/Pictures); its path is printed, and\n"
           "                        \"Screenshot saved\" shows for two seconds\n"
           "  F9                    record a clip / stop: an animated GIF of the picture, up to 20 s,\n"
           "                        TiltSandbox-YYYYMMDD-HHMMSS.gif in the pictures folder (the title\n"
           "                        bar shows the recording); its path is told on stderr\n"
           "  Ctrl+Q                quit, as closing the window does\n";
}

// Returns 0 so that a caller can report and give up in one statement, for example "unknown option
// '--foo' (try --help)". snprintf cuts the message to errlen.
static int fail(char* err, size_t errlen, const char* what, const char* arg) {
    snprintf(err, errlen, "%s '%s' (try --help)", what, arg);
    return 0;
}

static int parsescreen(const char* s, KEL_Options* o) {
    static const struct {
        const char* name;
        int32_t w, h;
    } screens[] = {{"240x320", 240, 320}, {"320x240", 320, 240}, {"480x640", 480, 640}};
    // Only the exact spellings match; for anything else the screen fields keep what they held.
    for (const auto& sc : screens) {
        if (strcmp(s, sc.name) == 0) {
            o->screenw = sc.w;
            o->screenh = sc.h;
            return 1;
        }
    }
    return 0;
}

static int parsescale(const char* s, int32_t* scale) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    // end == s means there were no digits, *end catches a tail as in "2x", and errno catches a
    // number too big for long. 0 is refused because in the options it stands for no scale given.
    if (errno || end == s || *end || v < 1 || v > 16) return 0;
    *scale = (int32_t)v;
    return 1;
}

// An empty argument is refused, since an empty dir means the option was not given. The size passed
// is one less than the field, so the longest folder accepted is 4094 bytes.
static int setdir(const char* v, KEL_Options* o) { return *v && kel_copystring(o->dir, sizeof o->dir - 1, v); }

static int setscript(const char* v, KEL_Options* o) {
    return *v && kel_copystring(o->script, sizeof o->script, v);
}

static int setscale(const char* v, KEL_Options* o) { return parsescale(v, &o->scale); }

// The options that take a value: how each stores it, and the complaint when it cannot.
struct ValueOption {
    const char* name;
    // Returns 0 to refuse the value; the parser then prints bad followed by the value.
    int (*set)(const char* v, KEL_Options* o);
    const char* bad;
};

static const ValueOption valueoptions[] = {
    {"--dir", setdir, "bad folder"},
    {"--screen", parsescreen, "unknown screen (240x320, 320x240 or 480x640)"},
    {"--scale", setscale, "bad scale (1 to 16)"},
    {"--script", setscript, "bad script name"},
};

// The whole argument must equal the name, so "--dir=x" finds no row and ends as an unknown option.
static const ValueOption* valueoption(const char* a) {
    for (const ValueOption& v : valueoptions)
        if (!strcmp(a, v.name)) return &v;
    return nullptr;
}

// The option's value: the next argument, which must exist.
static const char* value(int argc, char** argv, int* i) {
    // Moving the caller's index makes its loop skip the value. The value is taken whatever it
    // looks like: "--dir --fresh" names a folder "--fresh" and sets no flag.
    if (*i + 1 >= argc) return nullptr;
    return argv[++*i];
}

int kel_parseoptions(int argc, char** argv, KEL_Options* o, char* err, size_t errlen) {
    // Zeroing gives the "not given" state of every field, including the empty script tested after
    // the loop; only the screen size needs a nonzero default.
    memset(o, 0, sizeof *o);
    o->screenw = 240;
    o->screenh = 320;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            o->help = 1;
        } else if (!strcmp(a, "--version")) {
            o->version = 1;
        } else if (!strcmp(a, "--headless")) {
            o->headless = 1;
        } else if (!strcmp(a, "--fresh")) {
            o->fresh = 1;
        } else if (!strcmp(a, "--resume")) {
            o->resume = 1;

        } else if (const ValueOption* vo = valueoption(a)) {
            const char* v = value(argc, argv, &i);
            if (!v) return fail(err, errlen, "missing value for", a);
            // A missing value is reported with the option's name, a refused one with the value
            // itself. When an option is repeated, the last value stands.
            if (!vo->set(v, o)) return fail(err, errlen, vo->bad, v);
        } else {
            return fail(err, errlen, "unknown option", a);
        }
    }
    // Checked after the loop so that --script may come before or after --headless. Help and
    // version requests are let through without a script.
    if (o->headless && !o->script[0] && !o->help && !o->version) {
        snprintf(err, errlen, "--headless needs --script FILE (try --help)");
        return 0;
    }
    return 1;
}

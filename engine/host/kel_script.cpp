// The input script: parsed whole before anything runs, then executed inside the refresh's
// message pumping. Input commands post window messages that the same pump delivers.
#include "kel_script.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KELlib.h"
#include "kel_clip.h"
#include "kel_host.h"
#include "kel_main.h"
#include "kel_safewrite.h"
#include "kel_platform.h"

// The parsed script, a growing array that owns each entry's path; kel_script_free releases both.
static KEL_ScriptCmd* cmds = nullptr;
static int32_t ncmds = 0, capcmds = 0;
// Set only once every line has parsed, so a script that fails halfway counts as not loaded.
static uint8_t loaded = 0;
static int32_t pc = 0;          // next command
static int32_t waiting = 0;     // refreshes still to pass before pc runs
static uint8_t finished = 0;
static int failcode = 0;        // the exit code of a line that failed in a run that keeps its world

// Resets the execution state along with the commands, so the next parsed script starts from its
// first command. The paths go before the array that holds their pointers.
void kel_script_free() {
    for (int32_t i = 0; i < ncmds; i++) free(cmds[i].path);
    free(cmds);
    cmds = nullptr;
    ncmds = capcmds = 0;
    loaded = 0;
    pc = waiting = 0;
    finished = 0;
    failcode = 0;
}

int kel_script_loaded() { return loaded; }
int kel_script_failed() { return failcode; }
int32_t kel_script_count() { return ncmds; }
// The pointer leads into the array itself, so it is good only until the next parse or
// kel_script_free.
const KEL_ScriptCmd* kel_script_command(int32_t i) { return i >= 0 && i < ncmds ? &cmds[i] : nullptr; }

// ---- parsing ------------------------------------------------------------------------------------

struct Line {
    // These point into the text given to splitline, so they last no longer than that buffer.
    char* tok[4];  // more than any command takes
    int32_t ntok;
    bool extra;    // tokens left after tok was full
    std::string rest;  // text after the first token, trimmed (file names may hold spaces)
};

// Works in place: the tail is overwritten with terminators and the result points inside s, so it
// must not be freed. A carriage return counts as space, so lines ending in CR LF parse like the
// others.
static char* trim(char* s) {
    while (*s && isspace((unsigned char)*s)) s++;
    char* e = s + strlen(s);
    while (e > s && isspace((unsigned char)e[-1])) *--e = 0;
    return s;
}

// Cuts text up in place. For "shot my pic.png" the tokens are "shot", "my" and "pic.png", while
// rest keeps "my pic.png" whole.
static void splitline(char* text, Line* l) {
    // A comment starts at the first '#' wherever it stands, so a file name cannot contain that
    // character.
    char* hash = strchr(text, '#');
    if (hash) *hash = 0;
    text = trim(text);
    l->ntok = 0;
    l->extra = false;
    l->rest.clear();
    char* p = text;
    while (*p && l->ntok < (int32_t)(sizeof l->tok / sizeof l->tok[0])) {
        char* start = p;
        while (*p && !isspace((unsigned char)*p)) p++;
        // Tells a token ended by a space from one ended by the terminator. Stepping on in the
        // second case would carry p beyond the end of the text.
        int more = *p != 0;
        if (more) *p++ = 0;
        l->tok[l->ntok++] = start;
        if (l->ntok == 1) l->rest = trim(p);  // copied before the next tokens cut it
        while (*p && isspace((unsigned char)*p)) p++;
    }
    l->extra = *p != 0;
}

// Accepts s only if all of it is one decimal number from lo to hi inclusive: "12x", an empty
// string and a value too large for long all give 0. The range is checked before the narrowing, and
// *out is left alone on failure.
static int number(const char* s, long lo, long hi, int32_t* out) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || end == s || *end || v < lo || v > hi) return 0;
    *out = (int32_t)v;
    return 1;
}

// Returns 0 every time, so that a parsing function can report an error and fail in one return
// statement.
static int adderror(char* err, size_t errlen, int32_t line, const char* what, const char* arg) {
    char shown[256];  // the script's own bytes, shown escaped: they may be anything
    if (arg) KEL_Printable(arg, shown, sizeof shown);
    if (arg)
        snprintf(err, errlen, "line %d: %s '%s'", line, what, shown);
    else
        snprintf(err, errlen, "line %d: %s", line, what);
    return 0;
}

// On success the array takes over c.path; on failure the caller still owns it and has to free it.
// Capacity goes 64, 128, 256 and so on.
static int push(const KEL_ScriptCmd& c) {
    if (ncmds == capcmds) {
        int32_t cap = capcmds ? capcmds * 2 : 64;
        // Kept apart from cmds until it is known to be good: a failed realloc leaves the old array
        // valid, and kel_script_free still needs it.
        KEL_ScriptCmd* grown = (KEL_ScriptCmd*)realloc(cmds, (size_t)cap * sizeof *cmds);
        if (!grown) return 0;
        cmds = grown;
        capcmds = cap;
    }
    cmds[ncmds++] = c;
    return 1;
}

struct CmdSpec {
    const char* name;
    KEL_ScriptOp op;
    int32_t nargs;  // numbers; -1: a file name
    // Inclusive bounds, applied to every number of the command. They are unused for "key", whose
    // argument goes to parsekey, and for commands without numbers.
    long lo, hi;
};

// "clip" is absent because its second word decides the operation; parseline hands it to parseclip
// before looking here.
static const CmdSpec specs[] = {
    {"down", KEL_SC_DOWN, 2, -32768, 32767},   {"move", KEL_SC_MOVE, 2, -32768, 32767},
    {"up", KEL_SC_UP, 0, 0, 0},                {"key", KEL_SC_KEY, 1, 0, 0},
    {"tilt", KEL_SC_TILT, 2, -32768, 32767},   {"frames", KEL_SC_FRAMES, 1, 0, 100000000},
    {"shot", KEL_SC_SHOT, -1, 0, 0},           {"winshot", KEL_SC_WINSHOT, -1, 0, 0},
    {"dump", KEL_SC_DUMP, -1, 0, 0},           {"check", KEL_SC_CHECK, 0, 0, 0},
    {"quit", KEL_SC_QUIT, 0, 0, 0},
};

// A key name: [ctrl+][shift+][alt+]NAME (each modifier once, in any order) where NAME is enter,
// space, escape, f9, f11, f12, a single letter a-z or a digit 0-9. Gives the virtual key and flags.
static int parsekey(const char* name, int32_t* vk, int32_t* mods) {
    static const struct {
        const char* name;
        int32_t flag;
    } modifiers[] = {{"ctrl+", KEL_KEY_CTRL}, {"shift+", KEL_KEY_SHIFT}, {"alt+", KEL_KEY_ALT}};
    static const struct {
        const char* name;
        int32_t vk;
    } keys[] = {{"enter", KEL_VK_RETURN}, {"space", KEL_VK_SPACE}, {"escape", KEL_VK_ESCAPE},
                {"f9", KEL_VK_F9},        {"f11", KEL_VK_F11},      {"f12", KEL_VK_F12}};
    *mods = 0;
    // Passes repeat until one takes nothing, which is what allows any order. "shift+ctrl+a" loses
    // "shift+" in the first pass and "ctrl+" in the second. In "ctrl+ctrl+a" the second "ctrl+" is
    // not taken, and the leftover "ctrl+a" then fails as a key name.
    for (bool more = true; more;) {
        more = false;
        for (const auto& m : modifiers) {
            const size_t n = strlen(m.name);
            if (strncmp(name, m.name, n) || (*mods & m.flag)) continue;
            *mods |= m.flag;
            name += n;
            more = true;
        }
    }
    for (const auto& k : keys) {
        if (strcmp(name, k.name)) continue;
        *vk = k.vk;
        return 1;
    }
    // Exactly one character must be left here, so a bare "ctrl+" and unknown longer names are
    // refused. Small letters become their capitals' codes, 'a' giving 65; a capital in the script
    // is not accepted.
    if (!name[0] || name[1]) return 0;
    if (name[0] >= 'a' && name[0] <= 'z') *vk = name[0] - 'a' + 'A';
    else if (name[0] >= '0' && name[0] <= '9') *vk = name[0];
    else return 0;
    return 1;
}

// "clip start", or "clip stop PATH" (the path may hold spaces).
static int parseclip(const Line& l, int32_t lineno, char* err, size_t errlen) {
    KEL_ScriptCmd c = {KEL_SC_CLIPSTART, 0, 0, lineno, nullptr};
    if (l.ntok < 2) return adderror(err, errlen, lineno, "missing argument for", "clip");
    if (!strcmp(l.tok[1], "start")) {
        if (l.ntok > 2 || l.extra) return adderror(err, errlen, lineno, "too many arguments for", "clip start");
    } else if (!strcmp(l.tok[1], "stop")) {
        // Here rest begins with "stop" itself. From "clip stop my film", rest is "stop my film",
        // the first blank is at 4, and skipping the blanks after it leaves "my film".
        const size_t skip = l.rest.find_first_of(" \t");
        std::string path = skip == std::string::npos ? "" : l.rest.substr(skip);
        const size_t at = path.find_first_not_of(" \t");
        path = at == std::string::npos ? "" : path.substr(at);
        if (path.empty()) return adderror(err, errlen, lineno, "missing file name", nullptr);
        c.op = KEL_SC_CLIPSTOP;
        c.path = strdup(path.c_str());
        if (!c.path) return adderror(err, errlen, lineno, "out of memory", nullptr);
    } else {
        return adderror(err, errlen, lineno, "unknown clip command", l.tok[1]);
    }
    // For "clip start" the path is null, which free accepts, so both forms share this way out.
    if (!push(c)) {
        free(c.path);
        return adderror(err, errlen, lineno, "out of memory", nullptr);
    }
    return 1;
}

static int parseline(char* text, int32_t lineno, char* err, size_t errlen) {
    Line l;
    splitline(text, &l);
    // A blank or comment line is accepted without adding a command; the caller has counted it
    // already, so reported line numbers match the file.
    if (l.ntok == 0) return 1;
    if (!strcmp(l.tok[0], "clip")) return parseclip(l, lineno, err, errlen);
    const CmdSpec* s = nullptr;
    for (const CmdSpec& c : specs)
        if (!strcmp(c.name, l.tok[0])) s = &c;
    if (!s) return adderror(err, errlen, lineno, "unknown command", l.tok[0]);
    KEL_ScriptCmd c = {s->op, 0, 0, lineno, nullptr};
    // The name is taken from rest and not from the tokens, so neither the number of words nor
    // extra matters here.
    if (s->nargs == -1) {
        if (l.rest.empty()) return adderror(err, errlen, lineno, "missing file name", nullptr);
        c.path = strdup(l.rest.c_str());
        if (!c.path || !push(c)) {
            free(c.path);
            return adderror(err, errlen, lineno, "out of memory", nullptr);
        }
        return 1;
    }
    // ntok includes the command's own name: "down 10" has two tokens, hence one argument where two
    // are needed.
    if (l.ntok - 1 < s->nargs) return adderror(err, errlen, lineno, "missing argument for", s->name);
    if (l.ntok - 1 > s->nargs || l.extra) return adderror(err, errlen, lineno, "too many arguments for", s->name);
    // A key command carries the virtual key in a and the modifier flags in b, and run posts them
    // in that form.
    if (s->op == KEL_SC_KEY) {
        if (!parsekey(l.tok[1], &c.a, &c.b)) return adderror(err, errlen, lineno, "unknown key", l.tok[1]);
    } else {
        if (s->nargs >= 1 && !number(l.tok[1], s->lo, s->hi, &c.a))
            return adderror(err, errlen, lineno, "bad number", l.tok[1]);
        if (s->nargs >= 2 && !number(l.tok[2], s->lo, s->hi, &c.b))
            return adderror(err, errlen, lineno, "bad number", l.tok[2]);
    }
    if (!push(c)) return adderror(err, errlen, lineno, "out of memory", nullptr);
    return 1;
}

// All or nothing: the previous script is dropped first, and an error in any line drops what was
// parsed of the new one. Empty text is a valid script of no commands, which ends at the first
// pump.
int kel_script_parse(const char* text, char* err, size_t errlen) {
    kel_script_free();
    size_t len = strlen(text);
    // Parsing writes terminators into the text, so it works on a copy and the caller's string
    // stays as it was.
    char* copy = (char*)malloc(len + 1);
    if (!copy) {
        snprintf(err, errlen, "out of memory");
        return 0;
    }
    memcpy(copy, text, len + 1);
    int32_t lineno = 0;
    int ok = 1;
    for (char* p = copy; ok && p;) {
        char* nl = strchr(p, '\n');
        if (nl) *nl = 0;
        lineno++;
        ok = parseline(p, lineno, err, errlen);
        p = nl ? nl + 1 : nullptr;
        // A newline at the very end closes the last line and does not open another one.
        if (p && !*p) p = nullptr;
    }
    free(copy);
    if (!ok) {
        kel_script_free();
        return 0;
    }
    loaded = 1;
    return 1;
}

// Reads all of f into a new text (terminated), failing at once on a NUL, on a line longer than
// KEL_SCRIPT_MAXLINE or when the text passes KEL_SCRIPT_MAXSIZE: an endless input (/dev/zero, a
// pipe that never ends) stops at the first of these instead of growing without limit.
static char* readscript(FILE* f, char* err, size_t errlen) {
    // linestart is the offset of the current line's first byte. It lives across reads, so a line
    // split between two of them is still measured whole.
    size_t cap = 4096, len = 0, linestart = 0;
    int32_t lineno = 1;
    char* text = (char*)malloc(cap);
    if (!text) {
        snprintf(err, errlen, "out of memory");
        return nullptr;
    }
    for (;;) {
        if (cap - len - 1 == 0) {
            // The last growth leaves room for one byte over the limit plus the terminator. Text
            // that is too long therefore trips the size check below before the buffer could need
            // to grow past this cap.
            size_t grown = cap * 2 > KEL_SCRIPT_MAXSIZE + 2 ? KEL_SCRIPT_MAXSIZE + 2 : cap * 2;
            char* bigger = (char*)realloc(text, grown);
            if (!bigger) {
                snprintf(err, errlen, "out of memory");
                break;
            }
            text = bigger;
            cap = grown;
        }
        // A short read does not end the loop; only a read of nothing does, and ferror then tells a
        // failure from the end of the file.
        const size_t got = fread(text + len, 1, cap - len - 1, f);
        if (got == 0) {
            if (ferror(f)) break;
            text[len] = 0;
            return text;
        }
        // Only the bytes just read are looked at, since the earlier ones passed in their own
        // round.
        for (size_t k = len; k < len + got; k++) {
            if (text[k] == '\n') {
                lineno++;
                linestart = k + 1;
            } else if (text[k] == 0) {
                snprintf(err, errlen, "the script is not a text file");
                free(text);
                return nullptr;
            } else if (k - linestart >= KEL_SCRIPT_MAXLINE) {
                snprintf(err, errlen, "line %d: longer than %d bytes", lineno, KEL_SCRIPT_MAXLINE);
                free(text);
                return nullptr;
            }
        }
        len += got;
        if (len > KEL_SCRIPT_MAXSIZE) {
            snprintf(err, errlen, "the script is longer than %d MiB", KEL_SCRIPT_MAXSIZE >> 20);
            free(text);
            return nullptr;
        }
    }
    // The message is still empty only after a read error, as a failed realloc has written its own.
    // This relies on kel_script_load clearing err before the call.
    if (!err[0]) snprintf(err, errlen, "cannot read the script: %s", strerror(errno));
    free(text);
    return nullptr;
}

int kel_script_load(const char* filename, char* err, size_t errlen) {
    if (errlen) err[0] = 0;
    FILE* f = fopen(filename, "rb");
    if (!f) {
        snprintf(err, errlen, "cannot read the script: %s", strerror(errno));
        return 0;
    }
    char* text = readscript(f, err, errlen);
    fclose(f);
    if (!text) return 0;
    const int ok = kel_script_parse(text, err, errlen);
    free(text);
    return ok;
}

// ---- PNG ----------------------------------------------------------------------------------------


namespace {
// Carries the picture through kel_writefile's untyped ctx to writepngimage. It can live on
// kel_writepng's stack because the callback runs before kel_writefile returns.
struct PngImage {
    const Color16* pixels;
    int32_t w, h;
};
bool writepngimage(FILE* f, void* ctx) {
    const PngImage* im = (const PngImage*)ctx;
    return kel_encodepng(f, im->pixels, im->w, im->h);
}
}  // namespace

// Returns 1 on success, otherwise 0 with errno set. A null picture is refused here, so the winshot
// command can pass on what windowimage gave without a test of its own. With noreplace a taken name
// gives EEXIST, on which KEL_Screenshot moves to its next name.
int kel_writepng(const char* path, const Color16* pixels, int32_t w, int32_t h, int noreplace) {
    if (!pixels || w <= 0 || h <= 0) {
        errno = EINVAL;
        return 0;
    }
    PngImage im = {pixels, w, h};
    return kel_writefile(path, noreplace, writepngimage, &im);
}

// ---- execution ----------------------------------------------------------------------------------

// A command that cannot do its work stops the run: one line on stderr and the exit code. A run
// that keeps its world (--resume) ends as a quit does, so the world drawn so far is kept; any
// other ends at once.
static void stop(const KEL_ScriptCmd& c, const char* what, const char* detail, int code) {
    fprintf(stderr, "%s: script line %d: %s%s%s\n", KEL_EXEName, c.line, what, detail ? " " : "",
            detail ? detail : "");
    // _exit does not flush stdio, so output still buffered would be lost without these two calls.
    fflush(stdout);
    fflush(stderr);
    if (!kel_keepworld) _exit(code);
    failcode = code;
    // With nothing left to run or wait for, the pump's loop ends after this command and its last
    // test marks the script finished.
    pc = ncmds;
    waiting = 0;
    kel_quitrequest = 1;
}

// A picture the script wrote is named on stdout with its full path, as F12's screenshots are.
static void tellpicture(const char* path) {
    char cwd[4096];
    if (path[0] != '/' && getcwd(cwd, sizeof cwd))
        printf("%s/%s\n", cwd, path);
    else
        printf("%s\n", path);
    fflush(stdout);
}

static void run(const KEL_ScriptCmd& c) {
    switch (c.op) {
        case KEL_SC_DOWN:
            kel_postmessage(KEL_WM_STYLUSDOWN, 0, KEL_MakePos(c.a, c.b));
            break;
        case KEL_SC_MOVE:
            kel_postmessage(KEL_WM_STYLUSMOVE, 0, KEL_MakePos(c.a, c.b));
            break;
        case KEL_SC_UP:
            // "up" has no arguments, so it releases at the stylus position as it stands when this
            // command runs.
            kel_postmessage(KEL_WM_STYLUSUP, 0, KEL_MakePos(stylusx, stylusy));
            break;
        case KEL_SC_KEY:
            kel_postmessage(KEL_WM_KEYDOWN, (uintptr_t)c.a, c.b);
            kel_postmessage(KEL_WM_KEYUP, (uintptr_t)c.a, c.b);
            break;
        case KEL_SC_TILT:
            // Without a tilt state the command does nothing and the script goes on. The bounds in
            // specs make the casts to 16 bits lossless.
            if (kel_tilt) {
                kel_tilt->TiltX.store((int16_t)c.a, std::memory_order_relaxed);
                kel_tilt->TiltY.store((int16_t)c.b, std::memory_order_relaxed);
            }
            break;
        case KEL_SC_FRAMES:
            // A count above 0 ends the pump's loop for this refresh; "frames 0" changes nothing,
            // and the next command runs in the same pump.
            waiting = c.a;
            break;
        case KEL_SC_SHOT:
            // "shot" saves the frame at its own size, whatever the layout; "winshot" below saves
            // the picture the platform gives for the window, which may be turned or doubled.
            if (!kel_writepng(c.path, kel_truebuffer, KEL_SCREEN_W, KEL_SCREEN_H)) return stop(c, "cannot write", c.path, 1);
            tellpicture(c.path);
            break;
        case KEL_SC_WINSHOT: {
            int32_t w = 0, h = 0;
            const Color16* img = kel_platform->windowimage(&w, &h);
            if (!kel_writepng(c.path, img, w, h)) return stop(c, "cannot write", c.path, 1);
            tellpicture(c.path);
            break;
        }
        case KEL_SC_DUMP:
            if (!kel_apphooks.dump) return stop(c, "no state dump available", nullptr, 1);
            if (!kel_apphooks.dump(c.path)) return stop(c, "cannot write", c.path, 1);
            break;
        case KEL_SC_CHECK: {
            // Both check failures use exit code 3, where the other commands use 1, so a caller can
            // tell a broken invariant from a failed write.
            if (!kel_apphooks.check) return stop(c, "check: no invariant checker", nullptr, 3);
            const char* broken = kel_apphooks.check();
            if (broken) return stop(c, "check failed:", broken, 3);
            break;
        }
        case KEL_SC_CLIPSTART:
            if (!KEL_ClipStart()) return stop(c, "clip start:", "a clip is under way", 1);
            break;
        case KEL_SC_CLIPSTOP: {
            char why[256], detail[4400];
            if (!kel_clip_save(c.path, why, sizeof why)) {
                snprintf(detail, sizeof detail, "%s: %s", c.path, why);
                return stop(c, "cannot write the clip", detail, 1);
            }
            break;
        }
        case KEL_SC_QUIT:
            kel_quitrequest = 1;
            // Drops the commands after "quit". The pump has already advanced pc before calling
            // run, so this value stands.
            pc = ncmds;
            break;
    }
}

// Runs commands until one sets a wait or the script ends, so all commands between two waits fall
// in the same refresh.
void kel_script_pump() {
    if (finished) return;
    // After "frames 3" the next two pumps return here with 2 and 1 left; the third brings waiting
    // to 0 and runs the following command.
    if (waiting > 0 && --waiting > 0) return;
    while (pc < ncmds && waiting == 0) run(cmds[pc++]);
    // The test of waiting matters when "frames" is the last command: the program then quits only
    // after those refreshes have passed.
    if (pc >= ncmds && waiting == 0) {
        finished = 1;
        kel_quitrequest = 1;  // the end of the script ends the program as the quit button does
    }
}

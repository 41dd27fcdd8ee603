// The host's notices: an error line on stderr, the application's notice box, and text and folder
// names made fit to show.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kel_host.h"
#include "kel_main.h"
#include "kel_platform.h"

void kel_errorline(const char* text) { fprintf(stderr, "%s: %s\n", KEL_EXEName, text); }

// The length of the valid UTF-8 sequence of a character past the control characters at p, 0
// when there is none (an overlong form, a surrogate, past U+10FFFF, a C1 control).
static size_t utf8length(const unsigned char* p) {
    size_t n;
    uint32_t c;
    if (p[0] >= 0xC2 && p[0] <= 0xDF)
        n = 2, c = p[0] & 0x1F;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF)
        n = 3, c = p[0] & 0x0F;
    else if (p[0] >= 0xF0 && p[0] <= 0xF4)
        n = 4, c = p[0] & 0x07;
    else
        return 0;
    for (size_t k = 1; k < n; k++) {  // stops at the terminator, which is no continuation byte
        if ((p[k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    static const uint32_t least[5] = {0, 0, 0xA0, 0x800, 0x10000};
    if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return n;
}

void KEL_Printable(const char* text, char* out, size_t outlen) {
    if (outlen == 0) return;
    size_t used = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p;) {
        char piece[8];
        size_t n = 1, take = 1;
        if (*p == '\\' || *p == '\n' || *p == '\r' || *p == '\t')
            n = (size_t)snprintf(piece, sizeof piece, "\\%c", *p == '\n' ? 'n' : *p == '\r' ? 'r' : *p == '\t' ? 't' : '\\');
        else if (*p >= 0x20 && *p < 0x7F)
            piece[0] = (char)*p;
        else if (*p >= 0x80 && (take = utf8length(p)) > 0)
            memcpy(piece, p, n = take);
        else
            n = (size_t)snprintf(piece, sizeof piece, "\\x%02x", *p), take = 1;
        // Room for this piece and, unless it is the last, for "..." after it.
        if (used + n + (p[take] ? 4 : 1) > outlen) {
            snprintf(out + used, outlen - used, "%s", outlen - used >= 4 ? "..." : "");
            return;
        }
        memcpy(out + used, piece, n);
        used += n;
        p += take;
    }
    out[used] = 0;
}

void KEL_NoticeFolder(const char* path, char* out, size_t outlen) {
    // A relative path (a script's `clip stop clip.gif`) lies in the current folder: the notice
    // names that folder, not an empty one.
    char full[4096], cwd[4096];
    if (path[0] != '/' && getcwd(cwd, sizeof cwd)) {
        const int n = snprintf(full, sizeof full, "%s%s%s", cwd, strcmp(cwd, "/") ? "/" : "", path);
        if (n > 0 && (size_t)n < sizeof full) path = full;
    }
    const char* slash = strrchr(path, '/');
    // A file in the root folder: its folder is "/".
    const size_t len = slash ? (slash == path ? 1 : (size_t)(slash - path)) : 0;
    char folder[4096];
    snprintf(folder, sizeof folder, "%.*s", (int)len, path);
    if (kel_platform_folderlabel(folder, out, outlen)) return;
    const char* home = getenv("HOME");
    const size_t hl = home ? strlen(home) : 0;
    if (hl > 1 && len >= hl && strncmp(path, home, hl) == 0 && (len == hl || path[hl] == '/'))
        snprintf(out, outlen, "~%.*s", (int)(len - hl), path + hl);
    else
        snprintf(out, outlen, "%.*s", (int)len, path);
}

int KEL_FileStored(const char* path, char* why, size_t whylen) { return kel_platform_stored(path, why, whylen); }

void KEL_Notice(const char* title, const char* text, const char* line) {
    kel_errorline(line);
    if (kel_apphooks.notice) kel_apphooks.notice(title, text);
}

// Where a desktop program keeps its files (the XDG base and user directories).
#include "kel_xdg.h"

#include "kel_host.h"
#include "kel_safewrite.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char* absoluteenv(const char* name) {
    const char* v = getenv(name);
    return v && v[0] == '/' ? v : nullptr;
}

int kel_homefolder(char* out, size_t outlen) {
    const char* home = absoluteenv("HOME");
    if (!home) {
        const struct passwd* pw = getpwuid(getuid());
        if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') return 0;
        home = pw->pw_dir;
    }
    return kel_joinpath(out, outlen, home, "");
}

// $var/tiltsandbox, or the home folder's fallback when var is unset or not absolute.
static int xdgfolder(const char* var, const char* fallback, char* out, size_t outlen) {
    if (const char* base = absoluteenv(var)) return kel_joinpath(out, outlen, base, "/tiltsandbox");
    char home[4096];
    return kel_homefolder(home, sizeof home) && kel_joinpath(out, outlen, home, fallback);
}

int kel_xdgdatafolder(char* out, size_t outlen) {
    return xdgfolder("XDG_DATA_HOME", "/.local/share/tiltsandbox", out, outlen);
}

int KEL_StateFolder(char* out, size_t outlen, int make) {
    if (!xdgfolder("XDG_STATE_HOME", "/.local/state/tiltsandbox", out, outlen)) return 0;
    return !make || (kel_makefolders(out, 0700) && KEL_OwnFolder(out));
}

int KEL_OwnFolder(const char* folder) {
    struct stat st;
    return lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// The quoted value after key= on one line, unescaped into out; 0 when the line is not that key's.
// home tells whether it starts with the variable $HOME (unescaped: \$HOME is those five letters).
static int quotedvalue(const char* line, const char* key, char* out, size_t outlen, int* home) {
    while (*line == ' ' || *line == '\t') line++;
    const size_t klen = strlen(key);
    if (strncmp(line, key, klen) != 0 || line[klen] != '=' || line[klen + 1] != '"') return 0;
    const char* start = line + klen + 2;
    *home = !strncmp(start, "$HOME", 5) && (start[5] == '/' || start[5] == '"');
    size_t n = 0;
    for (const char* p = start; *p && *p != '\n'; p++) {
        if (*p == '"') {
            out[n] = 0;
            return 1;
        }
        if (*p == '\\' && p[1] && p[1] != '\n') p++;
        if (n + 1 >= outlen) return 0;
        out[n++] = *p;
    }
    return 0;  // no closing quote
}

int kel_userdirsvalue(const char* text, const char* key, const char* home, char* out, size_t outlen) {
    char value[4096];
    int found = 0, fromhome = 0, h = 0;
    // The last assignment wins, as it would in a shell.
    for (const char* line = text; line && *line; line = strchr(line, '\n'), line = line ? line + 1 : nullptr)
        if (quotedvalue(line, key, value, sizeof value, &h)) found = 1, fromhome = h;
    if (!found) return 0;
    if (fromhome) return home && kel_joinpath(out, outlen, home, value + 5);
    return value[0] == '/' && kel_joinpath(out, outlen, value, "");
}

// The whole of a small text file, terminated; null when it cannot be read. Only a regular file
// is read, opened without waiting: a FIFO or a device there would hold the program for ever.
static char* readsmallfile(const char* path) {
    enum { MAX_TEXT = 64 * 1024 };  // user-dirs.dirs is a few hundred bytes
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    char* text = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_TEXT) text = (char*)malloc(MAX_TEXT + 1);
    size_t n = 0;
    while (text && n < MAX_TEXT) {
        const ssize_t got = read(fd, text + n, MAX_TEXT - n);
        if (got <= 0) break;
        n += (size_t)got;
    }
    close(fd);
    if (text) text[n] = 0;
    return text;
}

int kel_xdgpicturesfolder(char* out, size_t outlen) {
    if (const char* pictures = absoluteenv("XDG_PICTURES_DIR")) return kel_joinpath(out, outlen, pictures, "");
    char home[4096], dirs[4096];
    if (!kel_homefolder(home, sizeof home)) return 0;
    const char* config = absoluteenv("XDG_CONFIG_HOME");
    int ok = config ? kel_joinpath(dirs, sizeof dirs, config, "/user-dirs.dirs")
                    : kel_joinpath(dirs, sizeof dirs, home, "/.config/user-dirs.dirs");
    if (char* text = ok ? readsmallfile(dirs) : nullptr) {
        ok = kel_userdirsvalue(text, "XDG_PICTURES_DIR", home, out, outlen);
        free(text);
        if (ok) return 1;
    }
    return kel_joinpath(out, outlen, home, "/Pictures");
}

int kel_makefolders(const char* folder, unsigned mode) {
    char path[4096];
    if (!kel_joinpath(path, sizeof path, folder, "")) return 0;
    for (char* p = path + 1; *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        mkdir(path, (mode_t)mode);
        *p = '/';
    }
    mkdir(path, (mode_t)mode);
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

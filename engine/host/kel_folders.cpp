// The program's folder and the scene folder: where the program lies, which folder holds the
// scenes, whether this is the first start, and the pictures folder's leftovers.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "KELlib.h"
#include "kel_host.h"
#include "kel_main.h"
#include "kel_options.h"
#include "kel_platform.h"
#include "kel_safewrite.h"
#include "kel_shell.h"
#include "kel_xdg.h"

// Program folder and name from the executable's path.
void kel_findprogram(char* folder, size_t folderlen) {
    char path[4096];
    folder[0] = 0;
    if (kel_modulefilename(path, sizeof path)) {
        char* slash = strrchr(path, '/');
        if (slash && slash[1]) {
            kel_copystring(KEL_EXEName, sizeof KEL_EXEName, slash + 1);
            slash[1] = 0;
            if (kel_copystring(folder, folderlen, path)) return;
        }
    }
    // Unknown: the current directory stands in.
    if (getcwd(folder, folderlen - 1)) {
        size_t n = strlen(folder);
        if (n == 0 || folder[n - 1] != '/') strcat(folder, "/");
    } else {
        kel_copystring(folder, folderlen, "./");
    }
}

// The mode new folders of the scene folder get: those of the data home are private to the user,
// as the XDG base directories ask.
static unsigned scenefoldermode = 0755;

int KEL_MakeSceneFolder() {
    if (!KEL_Path || !KEL_Path[0]) return 1;  // the working folder
    struct stat st;
    if (stat(KEL_Path, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    return kel_makefolders(KEL_Path, scenefoldermode);
}

// 1 when folder exists or could be made: its nearest existing ancestor is a folder this user may
// write into. errno says why not.
static int foldercouldbemade(const char* folder) {
    char path[4096];
    if (!kel_copystring(path, sizeof path, folder)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    for (;;) {
        struct stat st;
        if (stat(path, &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return 0;
            }
            return strcmp(path, folder) == 0 || access(path, W_OK | X_OK) == 0;
        }
        char* slash = strrchr(path, '/');
        if (!slash) return access(".", W_OK | X_OK) == 0;  // a relative name in the working folder
        if (slash == path) return access("/", W_OK | X_OK) == 0;
        *slash = 0;
    }
}

// KEL_Path: --dir, else the user's data folder ($XDG_DATA_HOME/tiltsandbox). A build folder is no
// place for a user's scenes: a clean rebuild would delete them. A window run makes the folder at
// once (it keeps its world there when it ends); a headless run only when it writes a scene, but
// refuses at once a folder that could never be made.
// dir gets the folder chosen, for the message when it cannot be used; made is set when it did
// not exist before.
int kel_choosepath(const KEL_Options* o, char* dir, size_t dirlen, int* made) {
    if (o->dir[0]) {
        kel_copystring(dir, dirlen, o->dir);
    } else if (!kel_xdgdatafolder(dir, dirlen)) {
        return 0;
    }
    struct stat st;
    *made = stat(dir, &st) != 0;
    scenefoldermode = o->dir[0] ? 0755 : 0700;
    if (o->headless ? !foldercouldbemade(dir) : !kel_makefolders(dir, scenefoldermode)) return 0;
    size_t len = strlen(dir);
    free(KEL_Path);
    KEL_Path = (char*)malloc(len + 2);
    memcpy(KEL_Path, dir, len + 1);
    if (len == 0 || KEL_Path[len - 1] != '/') strcat(KEL_Path, "/");
    return 1;
}

static int countentry(const char*, void*) { return 1; }

// The first start: an interactive run (a window, no script) in the default scene folder just
// made, or in the browser's storage found empty (the page always names its folder). Never for
// --dir on the desktop, never headless or scripted: tests and scripts always see the same folder.
int kel_isfirststart(const KEL_Options* o, const char* dir, int made) {
    if (o->headless || o->script[0]) return 0;
    char label[64];
    if (kel_platform_folderlabel(dir, label, sizeof label)) return kel_findfiles(dir, "*", countentry, nullptr) == 0;
    return !o->dir[0] && made;
}

// Temporary files of pictures and clips that a kill left in the pictures folder (their writer no
// longer runs) go, as the scene writer's own do in the scene folder.
void kel_sweeppictures() {
    char folder[4096];
    if (kel_xdgpicturesfolder(folder, sizeof folder)) (void)kel_removestaletemps(folder);
}

void KEL_ConvertToAnsi(const char* wide, char* out) {
    // File names are bytes end to end: the conversion copies, terminator included.
    size_t len = strlen(wide);
    memmove(out, wide, len + 1);
}

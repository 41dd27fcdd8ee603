// Operating-system services common to both backends.
#include "kel_platform.h"

#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Starts with the headless backend selected and supplies the helpers around it: one reusable
// picture copy, the executable's path and a folder search.
const KEL_Platform* kel_platform = &kel_platform_headless;

void kel_keeppicture(KEL_Picture* p, const Color16* pixels, int32_t w, int32_t h) {
    if (w != p->w || h != p->h) {
        free(p->pixels);
        p->pixels = (Color16*)malloc((size_t)w * h * sizeof(Color16));
        p->w = w;
        p->h = h;
    }
    // After a failed allocation pixels stays null while w and h hold the new size, so later
    // pictures of that size are skipped too.
    if (p->pixels) memcpy(p->pixels, pixels, (size_t)w * h * sizeof(Color16));
}

void kel_droppicture(KEL_Picture* p) {
    free(p->pixels);
    *p = {nullptr, 0, 0};
}

int kel_modulefilename(char* out, size_t outlen) {
    if (outlen < 2) return 0;
    ssize_t n = readlink("/proc/self/exe", out, outlen - 1);
    // readlink cuts a long path silently, so a filled buffer counts as too long: with outlen 16,
    // 14 bytes pass and 15 fail.
    if (n <= 0 || (size_t)n >= outlen - 1) {
        out[0] = 0;
        return 0;
    }
    out[n] = 0;
    return 1;
}

int kel_findfiles(const char* folder, const char* pattern, int (*found)(const char* name, void* user), void* user) {
    DIR* d = opendir(folder);
    if (!d) return -1;
    int count = 0;
    while (struct dirent* e = readdir(d)) {
        // FNM_PERIOD makes "*" skip names with a leading dot, "." and ".." included.
        if (fnmatch(pattern, e->d_name, FNM_PERIOD) != 0) continue;
        // Counted before the call, so the match that stops the search is included.
        count++;
        if (!found(e->d_name, user)) break;
    }
    closedir(d);
    return count;
}

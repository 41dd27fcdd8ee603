// F12's screenshot: the picture last presented, one device pixel per pixel, as a PNG named after
// the moment into the user's pictures folder.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kel_host.h"
#include "kel_main.h"
#include "kel_platform.h"
#include "kel_script.h"
#include "kel_xdg.h"

int kel_picturename(char* out, size_t outlen, const char* folder, const char* ext, int first) {
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || !strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local)) return 0;
    for (int k = first; k < 1000000; k++) {
        int n = k == 1 ? snprintf(out, outlen, "%s/TiltSandbox-%s%s", folder, stamp, ext)
                       : snprintf(out, outlen, "%s/TiltSandbox-%s-%d%s", folder, stamp, k, ext);
        if (n < 0 || (size_t)n >= outlen) {
            errno = ENAMETOOLONG;
            return 0;
        }
        struct stat st;
        if (lstat(out, &st) != 0 && errno == ENOENT) return k;  // never overwrite, nor write through a link
    }
    errno = EEXIST;
    return 0;
}

int KEL_Screenshot() {
    int32_t w = 0, h = 0;
    const Color16* picture = kel_platform->windowimage(&w, &h);
    char folder[4096] = "", path[4352], line[4600];
    if (!picture) {
        kel_errorline("no picture to save yet");
        return 0;
    }
    if (!kel_xdgpicturesfolder(folder, sizeof folder) || !kel_makefolders(folder, 0755)) {
        snprintf(line, sizeof line, "cannot use the pictures folder %s", folder);
        kel_errorline(line);
        return 0;
    }
    // A name taken between the look and the rename (another copy's shot) moves on to the next.
    int k = 1, written = 0;
    while ((k = kel_picturename(path, sizeof path, folder, ".png", k)) != 0 && !(written = kel_writepng(path, picture, w, h, 1)) &&
           errno == EEXIST)
        k++;
    if (!written) {
        snprintf(line, sizeof line, "cannot write a screenshot into %s: %s", folder, strerror(errno ? errno : EIO));
        kel_errorline(line);
        return 0;
    }
    printf("%s\n", path);
    fflush(stdout);
    char where[4200];
    KEL_NoticeFolder(path, folder, sizeof folder);
    snprintf(where, sizeof where, "In %s", folder);
    snprintf(line, sizeof line, "screenshot saved: %s", path);
    KEL_Notice("Screenshot saved", where, line);
    return 1;
}

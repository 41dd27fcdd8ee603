// The world kept across runs in resume.scene (see resume.h).
#include "resume.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Boxes.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "kel_host.h"
#include "main.h"

// The file's name in the scene folder.
static const char kResumeName[] = "resume.scene";

namespace {

const uint8_t kMark = 'R';    // record 0's shape byte in a resume file
const uint8_t kLayout = 1;    // record 0's dynamic byte: the layout above

void Report(const char* text) { kel_errorline(text); }

// The world kept or restored (static: a scene is about 13 KB).
Scene kept;

// The file at the name that this program accepted at start or wrote since: the only one its
// writes may replace.
FatFileId owned;
bool have_owned = false;

// Renames the file at path (a link itself, not what it names) to a free name beside it; the name
// used goes to aside. On failure, why says what stopped it.
bool SetAside(const char* path, char* aside, size_t asidelen, const char** why) {
    for (int k = 1; k < 100; k++) {
        const int n = k == 1 ? std::snprintf(aside, asidelen, "%s.bad", path)
                             : std::snprintf(aside, asidelen, "%s.bad%d", path, k);
        if (n < 0 || (size_t)n >= asidelen) {
            *why = std::strerror(ENAMETOOLONG);
            return false;
        }
        struct stat st;
        if (lstat(aside, &st) == 0 || errno != ENOENT) continue;  // an earlier one is kept too
        if (std::rename(path, aside) == 0) return true;
        *why = std::strerror(errno);
        return false;
    }
    *why = "every name from .bad to .bad99 is taken";
    return false;
}

// Records the file at path as the program's own when it is a regular file (not a link).
void Own(const char* path) {
    struct stat st;
    have_owned = lstat(path, &st) == 0 && S_ISREG(st.st_mode);
    if (have_owned) owned = {st.st_dev, st.st_ino};
}

// The path of the file in the scene folder into path; false when it does not fit.
bool ResumePath(char* path, size_t len) {
    const int n = std::snprintf(path, len, "%s%s", KEL_Path ? KEL_Path : "", kResumeName);
    return n >= 0 && (size_t)n < len;
}

}  // namespace

void Resume_PackState(box_savetype* rec0, int16_t gravity, uint8_t running) {
    std::memset(rec0, 0, sizeof *rec0);
    rec0->shape = kMark;
    rec0->dynamic = kLayout;
    rec0->x = (float)gravity;
    rec0->y = (float)running;
}

int Resume_UnpackState(const box_savetype& r, int16_t* gravity, uint8_t* running) {
    if (r.shape != kMark || r.dynamic != kLayout) return 0;
    // Comparisons with NaN are false, so a NaN fails each of these.
    if (!(r.x >= -280.0f && r.x <= 280.0f && r.x == std::floor(r.x))) return 0;
    if (!(r.y == 0.0f || r.y == 1.0f)) return 0;
    const float rest[] = {r.w, r.h, r.angle, r.vx, r.vy, r.omega};
    for (float v : rest)
        if (v != 0.0f) return 0;
    *gravity = (int16_t)r.x;
    *running = (uint8_t)r.y;
    return 1;
}

int Resume_Save() {
    char path[FAT_PATH_LEN], aside[FAT_PATH_LEN + 16], line[2 * FAT_PATH_LEN + 200];
    if (!ResumePath(path, sizeof path)) {
        Report("cannot keep the world: the scene folder's path is too long");
        return 0;
    }
    // Only a file this program accepted or wrote is replaced; anything else found at the name (a
    // link, a FIFO, a device, a file put there meanwhile) is set aside first, or nothing is written.
    struct stat st;
    if (lstat(path, &st) == 0) {
        const bool own = have_owned && S_ISREG(st.st_mode) && st.st_dev == owned.dev && st.st_ino == owned.ino;
        if (!own) {
            const char* what = S_ISLNK(st.st_mode)  ? "a symbolic link"
                               : S_ISREG(st.st_mode) ? "not the file this program kept"
                                                     : "not a regular file";
            const char* why = "";
            have_owned = false;
            if (!SetAside(path, aside, sizeof aside, &why)) {
                std::snprintf(line, sizeof line, "cannot keep the world in %s: it is %s and cannot be set aside (%s)",
                              path, what, why);
                Report(line);
                return 0;
            }
            std::snprintf(line, sizeof line, "%s was %s, kept as %s", path, what, aside);
            Report(line);
        }
    } else if (errno != ENOENT) {
        std::snprintf(line, sizeof line, "cannot keep the world in %s: %s", path, std::strerror(errno));
        Report(line);
        return 0;
    } else {
        have_owned = false;
    }
    Scene_Capture(&kept, SCENE_WITH_THUMBNAIL);
    Resume_PackState(&kept.objects[0], DivFactor, Box2D_Stuff.running);
    FatSaveOwn(kept, kResumeName, have_owned ? &owned : nullptr);
    if (Fat_LastResult() == FAT_FAILED) {
        std::snprintf(line, sizeof line, "cannot keep the world in %s: %s", Fat_LastPath(), Fat_LastReason());
        Report(line);
        return 0;
    }
    owned = Fat_LastFileId();
    have_owned = true;
    return 1;
}

void Resume_Claim() {
    char path[FAT_PATH_LEN];
    if (ResumePath(path, sizeof path)) Own(path);
}

int Resume_Load() {
    char path[FAT_PATH_LEN], aside[FAT_PATH_LEN + 16], line[2 * FAT_PATH_LEN + 200];
    struct stat st;
    have_owned = false;
    if (!ResumePath(path, sizeof path) || (lstat(path, &st) != 0 && errno == ENOENT)) return 0;
    int16_t gravity = 60;
    uint8_t running = 1;
    const bool loaded = FatLoad(kResumeName, &kept) != 0;
    const char* reason = loaded ? "not a resume file" : Fat_LastReason();
    if (loaded && Resume_UnpackState(kept.objects[0], &gravity, &running)) {
        Scene_Restore(kept);
        Gui_SetGravity(gravity);
        Gui_SetRunning(running);
        load_used = 1;
        Own(path);
        return 1;
    }
    const char* why = "";
    if (SetAside(path, aside, sizeof aside, &why))
        std::snprintf(line, sizeof line, "%s refused (%s), kept as %s; starting with a new world", path, reason, aside);
    else
        std::snprintf(line, sizeof line, "%s refused (%s) and cannot be set aside (%s); starting with a new world",
                      path, reason, why);
    Report(line);
    return -1;
}

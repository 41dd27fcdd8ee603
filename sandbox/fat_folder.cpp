// The scene folder: its listing in scene-number order and the next free scene name.
#include <dirent.h>
#include <fnmatch.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "fat.h"
#include "fat_io.h"

// The listing's names live in fixed buffers; the listing orders pointers to them, which always
// point to every buffer once: those past nfiles are the free ones.
static char names[MAX_FILES][FILENAME_LEN];
static bool fat_pointnames() {
    for (int k = 0; k < MAX_FILES; k++) filenames[k] = names[k];
    return true;
}
char* filenames[MAX_FILES];
static const bool pointed = fat_pointnames();
uint16_t nfiles;

// A pattern is a folder and a short glob: the same room as a path.
enum { PATTERN_LEN = FAT_PATH_LEN, WIDE_PATTERN_MAX = FAT_PATH_LEN, SCENE_NUMBERS = 1000 };
static_assert(FAT_PATH_LEN >= PATH_MAX, "a path of the system must fit");
static_assert(FILENAME_LEN > NAME_MAX, "a name of the system must fit");

// "SceneDDD.wld" exactly (case-sensitive) gives DDD, anything else -1.
static int fat_scenenumber(const char* name) {
    if (std::strncmp(name, "Scene", 5) != 0) return -1;
    for (int k = 5; k < 8; k++)
        if (name[k] < '0' || name[k] > '9') return -1;
    if (std::strcmp(name + 8, ".wld") != 0) return -1;
    return (name[5] - '0') * 100 + (name[6] - '0') * 10 + (name[7] - '0');
}

// Listing order: scene names by number, then any other names in byte order.
static bool fat_listedbefore(const char* a, const char* b) {
    const int ka = fat_scenenumber(a), kb = fat_scenenumber(b);
    if (ka >= 0 && kb >= 0) return ka < kb;
    if (ka >= 0 || kb >= 0) return ka >= 0;
    return std::strcmp(a, b) < 0;
}

// Puts a name into the listing at its place in listing order; when the listing is full the last
// name in that order is left out.
static void fat_insertsorted(const char* name, size_t len) {
    (void)pointed;
    int at = nfiles;
    while (at > 0 && fat_listedbefore(name, filenames[at - 1])) at--;
    if (at >= MAX_FILES) return;
    // The buffer taken: a free one, or the one of the name that drops out.
    const int last = nfiles < MAX_FILES ? nfiles : MAX_FILES - 1;
    char* buffer = filenames[last];
    std::memmove(&filenames[at + 1], &filenames[at], (size_t)(last - at) * sizeof filenames[0]);
    filenames[at] = buffer;
    std::memcpy(buffer, name, len + 1);
    if (nfiles < MAX_FILES) nfiles++;
}

// Lists the names matching pattern (folder part up to its last '/', then a shell pattern) into
// filenames and nfiles in listing order, the first MAX_FILES of them; names too long for a buffer
// are left out.
// When taken is given, every match (not only the listed ones) that is a scene name marks its
// number. Returns false when the folder could not be read completely.
static bool fat_list(const char* pattern, bool* taken) {
    nfiles = 0;
    const size_t plen = std::strlen(pattern);
    if (plen + 1 > WIDE_PATTERN_MAX) return false;
    char folder[WIDE_PATTERN_MAX];
    const char* glob = std::strrchr(pattern, '/');
    if (glob == nullptr) {
        std::strcpy(folder, ".");
        glob = pattern;
    } else {
        glob++;
        std::memcpy(folder, pattern, (size_t)(glob - pattern));
        folder[glob - pattern] = '\0';
    }
    DIR* d = fat_opendir(folder);
    if (d == nullptr) return false;
    bool err = false;
    for (struct dirent* e; (e = fat_readdir(d, &err)) != nullptr;) {
        if (fnmatch(glob, e->d_name, 0) != 0) continue;
        if (taken != nullptr) {
            const int k = fat_scenenumber(e->d_name);
            if (k >= 0) taken[k] = true;
        }
        const size_t len = std::strlen(e->d_name);
        if (len < FILENAME_LEN) fat_insertsorted(e->d_name, len);
    }
    closedir(d);
    return !err;
}

void kel_listdirex(char* pattern) { fat_list(pattern, nullptr); }

// The listing pattern folder + "*." + ext; false (and an empty listing) when it does not fit.
static bool fat_extpattern(char* out, const char* path, const char* ext) {
    const int n = std::snprintf(out, PATTERN_LEN, "%s*.%s", path, ext);
    if (n < 0 || n >= PATTERN_LEN) {
        nfiles = 0;
        return false;
    }
    return true;
}

void KEL_ListDirectoryExt(char* path, char* ext) {
    char pattern[PATTERN_LEN];
    if (fat_extpattern(pattern, path, ext)) kel_listdirex(pattern);
}

void KEL_ListDirectory(char* path) {
    char pattern[PATTERN_LEN];
    const int n = std::snprintf(pattern, sizeof pattern, "%s*", path);
    if (n < 0 || n >= PATTERN_LEN) {
        nfiles = 0;
        return;
    }
    kel_listdirex(pattern);
}

int KEL_CompareString(char* a, char* b) {
    for (;; a++, b++) {
        if (*a != *b) return 0;
        if (*a == '\0') return 1;
    }
}

// A free "Scene%03d.wld" name into tempfilename; false when every number is taken or the folder
// cannot be read completely (a name missed could be overwritten).
bool fat_freename() {
    fat_begin(fat_folder());
    char pattern[PATTERN_LEN];
    bool taken[SCENE_NUMBERS] = {};
    if (!fat_extpattern(pattern, fat_folder(), "wld")) {
        errno = ENAMETOOLONG;
        return fat_fail(nullptr);
    }
    if (!fat_list(pattern, taken)) return fat_fail(nullptr);
    for (int k = 0; k < SCENE_NUMBERS; k++) {
        if (taken[k]) continue;
        std::snprintf(tempfilename, sizeof tempfilename, "Scene%03d.wld", k);
        return true;
    }
    return fat_fail("Every number from Scene000 to Scene999 is taken");
}

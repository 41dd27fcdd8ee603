// Scene files "Scene%03d.wld": the byte layout of both versions, the checks a file must pass
// before it reaches the rebuild, crash-safe saving, and the folder listing.
#include "fat.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KELlib.h"
#include "kel_host.h"

char filenames[MAX_FILES][FILENAME_LEN];
uint16_t nfiles;
char tempfilename[FAT_PATH_LEN];
char tempfilename2[FAT_PATH_LEN];

// ---------------------------------------------------------------------------------------------
// File operations. Every access to the disk goes through these, so that a test can make any one
// of them fail.

static int fat_failat;   // operation number that fails, 0 none
static int fat_failerr;  // the error it fails with
static int fat_opcount;  // operations since the switch was last set

void Fat_FailOperation(int n, int err) {
    fat_failat = n;
    fat_failerr = err;
    fat_opcount = 0;
}

int Fat_OperationCount() { return fat_opcount; }

// Counts one operation; true when this one is to fail.
static bool fat_injected() {
    ++fat_opcount;
    if (fat_failat != 0 && fat_opcount == fat_failat) {
        errno = fat_failerr;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// What the last save or load did, for the message the user sees.

static FatResult fat_result = FAT_OK;
static char fat_reason[128];
static char fat_lastpath[FAT_PATH_LEN];

FatResult Fat_LastResult() { return fat_result; }
const char* Fat_LastReason() { return fat_reason; }
const char* Fat_LastPath() { return fat_lastpath; }

static void fat_begin(const char* path) {
    fat_result = FAT_OK;
    fat_reason[0] = '\0';
    std::snprintf(fat_lastpath, sizeof fat_lastpath, "%s", path);
}

// Records a failure with the given reason, or errno's text when reason is null; returns false.
static bool fat_fail(const char* reason) {
    if (fat_result != FAT_FAILED) {
        fat_result = FAT_FAILED;
        std::snprintf(fat_reason, sizeof fat_reason, "%s", reason != nullptr ? reason : std::strerror(errno));
    }
    return false;
}

static const char kNotAScene[] = "Not a scene file";

// Opens a regular file for reading whose size lies in minsize..maxsize. Anything else found under
// a scene name counts as a file that cannot be opened: a folder, a pipe, or a file of the kind of
// /proc/kmsg, regular but of size 0, whose read would wait for ever. The descriptor stays
// non-blocking, so a device that ignores the size cannot hold the picker either.
static FILE* fat_openread(const char* path, long minsize, long maxsize) {
    if (fat_injected()) return fat_fail(nullptr), nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fat_fail(nullptr), nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < minsize || st.st_size > maxsize) {
        close(fd);
        return fat_fail(kNotAScene), nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        fat_fail(nullptr);
        close(fd);
    }
    return f;
}

// Reads up to n bytes; returns the count read, or -1 on a read error.
static long fat_fread(void* dst, size_t n, FILE* f) {
    if (fat_injected()) return -1;
    const size_t got = std::fread(dst, 1, n, f);
    if (got < n && std::ferror(f)) return -1;
    return (long)got;
}

static bool fat_fwrite(const void* src, size_t n, FILE* f) {
    if (fat_injected()) return false;
    return std::fwrite(src, 1, n, f) == n;
}

static bool fat_fflush(FILE* f) {
    if (fat_injected()) return false;
    return std::fflush(f) == 0;
}

static bool fat_fsync(FILE* f) {
    if (fat_injected()) return false;
    return fsync(fileno(f)) == 0;
}

// The stream is closed in every case; false when closing reported an error.
static bool fat_fclose(FILE* f) {
    const bool fail = fat_injected();
    const bool closed = std::fclose(f) == 0;
    return closed && !fail;
}

// With noreplace the rename fails when the target exists (a new file never replaces one that
// appeared meanwhile); file systems without that option get a plain rename.
static bool fat_rename(const char* from, const char* to, bool noreplace) {
    if (fat_injected()) return false;
    if (noreplace) {
#ifdef RENAME_NOREPLACE
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
#else
        // No renameat2 (the browser build): there this program alone writes its folder, so a
        // look before the rename keeps a new file from replacing one.
        struct stat st;
        if (lstat(to, &st) == 0 || errno != ENOENT) return false;
#endif
    }
    return std::rename(from, to) == 0;
}

static bool fat_remove(const char* path) {
    if (fat_injected()) return false;
    return std::remove(path) == 0;
}

static DIR* fat_opendir(const char* path) {
    if (fat_injected()) return nullptr;
    return opendir(path);
}

// The next entry, or null at the end of the folder or on an error (err then set).
static struct dirent* fat_readdir(DIR* d, bool* err) {
    if (fat_injected()) {
        *err = true;
        return nullptr;
    }
    errno = 0;
    struct dirent* e = readdir(d);
    if (e == nullptr && errno != 0) *err = true;
    return e;
}

static const char* fat_folder() { return KEL_Path != nullptr ? KEL_Path : ""; }

// folder + name into out; false when it does not fit.
static bool fat_path(char* out, size_t outlen, const char* name) {
    const int n = std::snprintf(out, outlen, "%s%s", fat_folder(), name);
    return n >= 0 && (size_t)n < outlen;
}

// ---------------------------------------------------------------------------------------------
// Listing.

// A pattern is a folder and a short glob: the same room as a path.
enum { PATTERN_LEN = FAT_PATH_LEN, WIDE_PATTERN_MAX = FAT_PATH_LEN, SCENE_NUMBERS = 1000 };
static_assert(FAT_PATH_LEN >= PATH_MAX, "a path of the system must fit");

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
    int at = nfiles;
    while (at > 0 && fat_listedbefore(name, filenames[at - 1])) at--;
    if (at >= MAX_FILES) return;
    const int moved = (nfiles < MAX_FILES ? nfiles : MAX_FILES - 1) - at;
    std::memmove(filenames[at + 1], filenames[at], (size_t)moved * FILENAME_LEN);
    std::memcpy(filenames[at], name, len + 1);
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

// ---------------------------------------------------------------------------------------------
// Byte layout (little-endian, explicit offsets).

enum {
    THUMB_PIXELS = SCENE_THUMB_PIXELS,
    THUMB_BYTES = THUMB_PIXELS * 2,
    OBJECT_BYTES = 36,
    JOINT_BYTES = 24,
    MAX_OBJECT_RECORDS = SCENE_MAX_OBJECTS,
    MAX_JOINT_RECORDS = SCENE_MAX_JOINTS,
    // The longest file body after the version word (version 1 is the longer one).
    MAX_BODY = THUMB_BYTES + 2 + 2 + OBJECT_BYTES * MAX_OBJECT_RECORDS + 2 + JOINT_BYTES * MAX_JOINT_RECORDS,
};

static void put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}

static void putf(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(p, u);
}

static uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static float getf(const uint8_t* p) {
    const uint32_t u = get32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

static void pack_object(uint8_t* p, const box_savetype& r) {
    std::memset(p, 0, OBJECT_BYTES);
    p[0] = r.shape;
    p[1] = r.dynamic;
    putf(p + 4, r.x);
    putf(p + 8, r.y);
    putf(p + 12, r.w);
    putf(p + 16, r.h);
    putf(p + 20, r.angle);
    putf(p + 24, r.vx);
    putf(p + 28, r.vy);
    putf(p + 32, r.omega);
}

static void pack_joint(uint8_t* p, const joint_savetype& r) {
    std::memset(p, 0, JOINT_BYTES);
    p[0] = r.type;
    put16(p + 2, (uint16_t)r.a);
    put16(p + 4, (uint16_t)r.b);
    putf(p + 8, r.anchor1[0]);
    putf(p + 12, r.anchor1[1]);
    putf(p + 16, r.anchor2[0]);
    putf(p + 20, r.anchor2[1]);
}

static void unpack_object_v1(const uint8_t* p, box_savetype* r) {
    r->shape = p[0];
    r->dynamic = p[1];
    r->x = getf(p + 4);
    r->y = getf(p + 8);
    r->w = getf(p + 12);
    r->h = getf(p + 16);
    r->angle = getf(p + 20);
    r->vx = getf(p + 24);
    r->vy = getf(p + 28);
    r->omega = getf(p + 32);
}

// Version 0 keeps position, size and angle as integers, the angle in 512ths of a turn.
static void unpack_object_v0(const uint8_t* p, box_savetype* r) {
    const float kAngleUnit = 0.012271484f;  // 3.1415 / 256
    r->shape = p[0];
    r->dynamic = p[1];
    r->x = (float)(int32_t)get32(p + 4);
    r->y = (float)(int32_t)get32(p + 8);
    r->w = (float)(int32_t)get32(p + 12);
    r->h = (float)(int32_t)get32(p + 16);
    r->angle = (float)(int32_t)get32(p + 20) * kAngleUnit;
    r->vx = getf(p + 24);
    r->vy = getf(p + 28);
    r->omega = getf(p + 32);
}

static void unpack_joint(const uint8_t* p, joint_savetype* r) {
    std::memset(r, 0, sizeof *r);
    r->type = p[0];
    r->a = (int16_t)get16(p + 2);
    r->b = (int16_t)get16(p + 4);
    r->anchor1[0] = getf(p + 8);
    r->anchor1[1] = getf(p + 12);
    r->anchor2[0] = getf(p + 16);
    r->anchor2[1] = getf(p + 20);
}

// ---------------------------------------------------------------------------------------------
// Checks of a scene read from a file. Box2D trusts its input and aborts on some of it, so nothing
// that fails here may reach the rebuild. The tools only ever produce values inside these limits.

static bool in_range(float v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// A half size or radius: 0 (creation repairs it) or a magnitude from 0.5 to 3200 pixels.
static bool size_ok(float v) { return v == 0.0f || in_range(std::fabs(v), 0.5, 3200.0); }

static bool object_ok(const box_savetype& r) {
    const float all[] = {r.x, r.y, r.w, r.h, r.angle, r.vx, r.vy, r.omega};
    for (float v : all)
        if (!std::isfinite(v)) return false;
    // The old world bounds, in pixels, except below the screen: the out-of-play test keeps an
    // object until it is its margin (up to 4801 for the largest box) past row 340, so a scene the
    // program saves can hold one that low; 5400 leaves room for a step's travel beyond that.
    if (!in_range(r.x, -1600.0, 1600.0) || !in_range(r.y, -9000.0, 5400.0)) return false;
    if (!size_ok(r.w) || !size_ok(r.h)) return false;
    if (std::sqrt((double)r.vx * r.vx + (double)r.vy * r.vy) > 10000.0) return false;
    if (std::fabs(r.omega) > 10000.0f) return false;
    // Beyond 2^24 radians the table angle (angle x 256 / pi) no longer fits an int.
    return std::fabs(r.angle) <= FAT_MAX_ANGLE;
}

float Fat_FitAngle(float angle) {
    if (!(std::fabs(angle) > FAT_MAX_ANGLE)) return angle;
    // The same orientation within one turn: remainder is exact in double.
    return (float)std::remainder((double)angle, 6.283185307179586);
}

// A joint anchor in world units, judged against the object it is fixed to (record 0, the anchor
// object, is never read: there the old world bounds widened by the largest half size hold). An
// anchor keeps its distance from its object however the object moves and turns, so a saved scene
// always passes again; 240 units is more than the half diagonal of the largest box (226 units).
static bool anchor_near(const float* p, float objx, float objy) {
    const double dx = p[0] - objx / 20.0, dy = p[1] - objy / 20.0;
    return std::sqrt(dx * dx + dy * dy) <= FAT_MAX_ANCHOR;
}

static bool anchor_ok(const float* p, const box_savetype* objects, int at) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
    if (at == 0) return in_range(p[0], -240.0, 240.0) && in_range(p[1], -610.0, 240.0);
    return anchor_near(p, objects[at].x, objects[at].y);
}

// Float rounding in Box2D's transforms can carry an anchor kept at exactly the greatest distance a
// hair past it; such an anchor is pulled back along the line to its object, by the reader's own
// arithmetic, so that the file reads again. Anchors within the distance are left as they are.
void Fat_FitAnchor(float* p, float objx, float objy) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || anchor_near(p, objx, objy)) return;
    const double cx = objx / 20.0, cy = objy / 20.0, dx = p[0] - cx, dy = p[1] - cy;
    double k = FAT_MAX_ANCHOR / std::sqrt(dx * dx + dy * dy);
    for (int tries = 0; tries < 8; tries++, k *= 1.0 - 1e-6) {
        p[0] = (float)(cx + dx * k);
        p[1] = (float)(cy + dy * k);
        if (anchor_near(p, objx, objy)) return;
    }
    p[0] = (float)cx;
    p[1] = (float)cy;
}

static bool joint_ok(const joint_savetype& j, const box_savetype* objects, int nobjects) {
    if (j.type > 1) return false;
    if (j.a < 0 || j.a >= nobjects || j.b < 0 || j.b >= nobjects || j.a == j.b) return false;
    if (!anchor_ok(j.anchor1, objects, j.a)) return false;
    // A pin's second anchor is never read, so its bytes are not judged.
    return j.type == 0 || anchor_ok(j.anchor2, objects, j.b);
}

// ---------------------------------------------------------------------------------------------
// Writing.

// The file image of a scene in the layout of version 1; null when it cannot be made. len gets its size.
static uint8_t* fat_image(const Scene& scene, size_t* len) {
    const size_t n = scene.object_count, m = scene.joint_count;
    if (n > SCENE_MAX_OBJECTS || m > SCENE_MAX_JOINTS) return nullptr;
    *len = 2 + THUMB_BYTES + 2 + 2 + OBJECT_BYTES * n + 2 + JOINT_BYTES * m;
    uint8_t* img = (uint8_t*)std::calloc(1, *len);
    if (img == nullptr) return nullptr;
    uint8_t* p = img;
    put16(p, scene.version);
    p += 2;
    for (int k = 0; k < THUMB_PIXELS; k++, p += 2) put16(p, scene.thumb[k]);
    put16(p, (uint16_t)scene.gravity_word);
    put16(p + 2, scene.object_count);
    p += 4;
    // Record 0 is never read as an object. The writers leave it zero, but for the resume file,
    // which keeps the gravity setting and play state there (resume.cpp).
    for (size_t i = 0; i < n; i++, p += OBJECT_BYTES) pack_object(p, scene.objects[i]);
    put16(p, scene.joint_count);
    p += 2;
    for (size_t j = 0; j < m; j++, p += JOINT_BYTES) pack_joint(p, scene.joint_recs[j]);
    return img;
}

// A free "Scene%03d.wld" name into tempfilename; false when every number is taken or the folder
// cannot be read completely (a name missed could be overwritten).
static bool fat_freename() {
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

// ---------------------------------------------------------------------------------------------
// Crash-safe writing.

// Temporary files are ".tiltsave-PID-N" in the target's folder: short whatever the scene's name
// (a 255-byte name leaves no room for a suffix), and the writer's pid tells a stale one (its
// writer no longer runs) from one another copy is writing right now.
static const char kTempPrefix[] = ".tiltsave-";

// The folder part of path, up to and including its last '/' (empty for none), into out.
static bool fat_dirname(const char* path, char* out, size_t outlen) {
    const char* slash = std::strrchr(path, '/');
    const size_t n = slash != nullptr ? (size_t)(slash - path) + 1 : 0;
    if (n >= outlen) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, path, n);
    out[n] = '\0';
    return true;
}

// The file path names once symbolic links are followed, into out. A missing file keeps the name
// that names it, so a dangling link is written through. false (errno set) for a loop or a path
// too long.
static bool fat_resolve(const char* path, char* out, size_t outlen) {
    if ((size_t)std::snprintf(out, outlen, "%s", path) >= outlen) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[FAT_PATH_LEN], folder[FAT_PATH_LEN] = "";
        const ssize_t n = readlink(out, link, sizeof link);
        if (n < 0) return false;
        if ((size_t)n >= sizeof link) {
            errno = ENAMETOOLONG;
            return false;
        }
        link[n] = '\0';
        if (link[0] != '/' && !fat_dirname(out, folder, sizeof folder)) return false;
        const int len = std::snprintf(out, outlen, "%s%s", folder, link);
        if (len < 0 || (size_t)len >= outlen) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

// A new temporary file in folder, never an existing file or a link (O_EXCL), its name into out;
// the descriptor, or -1 with errno set.
static int fat_createtemp(const char* folder, char* out, size_t outlen) {
    static unsigned counter;
    if (fat_injected()) return -1;
    for (int attempt = 0; attempt < 100; attempt++) {
        const int n = std::snprintf(out, outlen, "%s%s%ld-%u", folder, kTempPrefix, (long)getpid(), counter++);
        if (n < 0 || (size_t)n >= outlen) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

static FILE* fat_stream(int fd) {
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) close(fd);
    return f;
}

static bool fat_writechunks(FILE* f, const FatChunk* chunks, int count) {
    for (int k = 0; k < count; k++)
        if (chunks[k].len > 0 && !fat_fwrite(chunks[k].data, chunks[k].len, f)) return false;
    return fat_fflush(f);
}

// Makes the rename itself durable. Best effort: the new file is in place whatever happens here.
static void fat_syncfolder(const char* folder) {
    const int fd = open(folder[0] != '\0' ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

// Reserves the blocks a rewrite of len bytes needs without changing the file's length or bytes,
// so that a full disk fails here, before the first byte of the old file changes. A file system
// that cannot reserve (and the browser build, whose files live in memory) leaves the write to
// find out.
static bool fat_reserve(int fd, off_t len) {
    if (fat_injected()) return false;
#if defined(FALLOC_FL_KEEP_SIZE) && !defined(__EMSCRIPTEN__)
    if (len > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, len) != 0)
        return errno == EOPNOTSUPP || errno == ENOSYS;
#else
    (void)fd;
    (void)len;
#endif
    return true;
}

static const char kNotRegular[] = "Not a regular file";
static const char kNotOwn[] = "Not the file this program wrote";

static bool fat_sameid(const struct stat& st, const FatFileId* id) {
    return id->dev == st.st_dev && id->ino == st.st_ino;
}

static FatFileId fat_lastid;

// Rewrites an existing file through its own descriptor, for a folder that is not writable
// holding a file that is; the old length is cut to the new one. Only a regular file is
// rewritten (with own, only that one, the name itself, no link followed), opened without
// waiting: a FIFO there would hold the open for ever. The space is reserved first and the new
// bytes go in one write, so a full disk leaves the old file as it was.
static bool fat_writeinplace(const char* path, const FatChunk* chunks, int count, const FatFileId* own) {
    if (fat_injected()) return false;
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (own != nullptr ? O_NOFOLLOW : 0));
    if (fd < 0) return errno == ENXIO || errno == ELOOP ? fat_fail(own != nullptr ? kNotOwn : kNotRegular) : false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (own != nullptr && !fat_sameid(st, own))) {
        close(fd);
        return fat_fail(own != nullptr ? kNotOwn : kNotRegular);
    }
    size_t total = 0;
    for (int k = 0; k < count; k++) total += chunks[k].len;
    uint8_t* all = (uint8_t*)std::malloc(total > 0 ? total : 1);
    bool ok = all != nullptr;
    if (!ok) errno = ENOMEM;
    for (size_t k = 0, at = 0; ok && k < (size_t)count; at += chunks[k].len, k++) {
        ok = !fat_injected();
        if (ok && chunks[k].len > 0) std::memcpy(all + at, chunks[k].data, chunks[k].len);
    }
    ok = ok && fat_reserve(fd, (off_t)total);
    for (size_t done = 0; ok && done < total;) {
        const ssize_t n = pwrite(fd, all + done, total - done, (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (n == 0) errno = ENOSPC;
        if (ok) done += (size_t)n;
    }
    std::free(all);
    ok = ok && ftruncate(fd, (off_t)total) == 0 && !fat_injected() && fsync(fd) == 0;
    if (!ok) fat_fail(nullptr);  // before closing can change errno
    if (close(fd) != 0 && ok) ok = fat_fail(nullptr);
    if (ok) fat_lastid = {st.st_dev, st.st_ino};
    return ok;
}

FatResult Fat_WriteFile(const char* path, const FatChunk* chunks, int count, bool noreplace, const FatFileId* own) {
    fat_begin(path);
    char target[FAT_PATH_LEN], folder[FAT_PATH_LEN], temp[FAT_PATH_LEN];
    // The file to replace: the one the path names, or with own the name itself.
    const bool resolved = own != nullptr ? (size_t)std::snprintf(target, sizeof target, "%s", path) < sizeof target
                                         : fat_resolve(path, target, sizeof target);
    if (!resolved || !fat_dirname(target, folder, sizeof folder)) {
        if (!resolved && own != nullptr) errno = ENAMETOOLONG;
        fat_fail(nullptr);
        return FAT_FAILED;
    }
    struct stat old;
    const bool exists = (own != nullptr ? lstat(target, &old) : stat(target, &old)) == 0;
    // Only a regular file is replaced: a FIFO, a device or a socket at a scene's name is no scene.
    if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
        fat_fail(own != nullptr ? kNotOwn : kNotRegular);
        return FAT_FAILED;
    }
    if (exists && own != nullptr && !noreplace && (!S_ISREG(old.st_mode) || !fat_sameid(old, own))) {
        fat_fail(kNotOwn);
        return FAT_FAILED;
    }
    const int fd = fat_createtemp(folder, temp, sizeof temp);
    if (fd < 0) {
        const int why = errno;
        if ((why == EACCES || why == EPERM) && exists && !noreplace) {
            if (fat_writeinplace(target, chunks, count, own)) return fat_result = FAT_IN_PLACE;
            if (fat_result == FAT_FAILED) return FAT_FAILED;
            errno = why;  // the file cannot be opened either: the folder's refusal is the reason
        }
        fat_fail(nullptr);
        return FAT_FAILED;
    }
    // A new file starts from the user's default mode; a replaced one keeps the old file's mode.
    if (exists) (void)fchmod(fd, old.st_mode & 07777);
    struct stat made;
    const bool identified = fstat(fd, &made) == 0;
    FILE* f = fat_stream(fd);
    bool ok = f != nullptr && fat_writechunks(f, chunks, count) && fat_fsync(f);
    if (!ok) fat_fail(nullptr);
    if (f != nullptr && !fat_fclose(f)) ok = fat_fail(nullptr);
    if (ok && !fat_rename(temp, target, noreplace)) ok = fat_fail(nullptr);
    if (!ok) {
        fat_remove(temp);
        return FAT_FAILED;
    }
    fat_lastid = identified ? FatFileId{made.st_dev, made.st_ino} : FatFileId{};
    fat_syncfolder(folder);
    return FAT_OK;
}

FatFileId Fat_LastFileId() { return fat_lastid; }

// Writes scene as the scene file name (folder-relative) names; see FatSave.
static void fat_save(const Scene& scene, const char* name, bool noreplace, const FatFileId* own) {
    if (!KEL_MakeSceneFolder()) {
        fat_begin(fat_folder());
        fat_fail(nullptr);
        return;
    }
    if (name != nullptr) {
        const size_t len = std::strlen(name);
        fat_begin(name);
        if (len >= FILENAME_LEN) {
            errno = ENAMETOOLONG;
            fat_fail(nullptr);
            return;
        }
        std::memmove(tempfilename, name, len + 1);
    } else if (!fat_freename()) {
        return;
    }
    if (!fat_path(tempfilename2, sizeof tempfilename2, tempfilename)) {
        errno = ENAMETOOLONG;
        fat_fail(nullptr);
        return;
    }
    size_t len = 0;
    uint8_t* img = fat_image(scene, &len);
    if (img == nullptr) {
        fat_begin(tempfilename2);
        errno = ENOMEM;
        fat_fail(nullptr);
        return;
    }
    // One write per field of the format, in its order.
    const size_t n = scene.object_count, m = scene.joint_count;
    const size_t parts[] = {2, THUMB_BYTES, 2, 2, OBJECT_BYTES * n, 2, JOINT_BYTES * m};
    FatChunk chunks[7];
    size_t off = 0;
    for (int k = 0; k < 7; k++) {
        chunks[k] = {img + off, parts[k]};
        off += parts[k];
    }
    Fat_WriteFile(tempfilename2, chunks, 7, noreplace, own);
    std::free(img);
}

void FatSave(const Scene& scene, const char* name) { fat_save(scene, name, name == nullptr, nullptr); }

void FatSaveOwn(const Scene& scene, const char* name, const FatFileId* own) {
    fat_save(scene, name, own == nullptr, own);
}

// ---------------------------------------------------------------------------------------------
// Stale temporary files.

// True when [from, to) is a non-empty run of decimal digits.
static bool fat_digits(const char* from, const char* to) {
    if (from >= to) return false;
    for (const char* p = from; p < to; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// The writer's pid in the name of one of our temporary files: ".tiltsave-PID-N", or
// ".NAME.wld.PID.tmp" as earlier versions named them; -1 for any other name.
static long fat_temppid(const char* name) {
    const size_t len = std::strlen(name), pre = sizeof kTempPrefix - 1;
    if (std::strncmp(name, kTempPrefix, pre) == 0) {
        const char* dash = std::strchr(name + pre, '-');
        if (dash == nullptr || !fat_digits(name + pre, dash) || !fat_digits(dash + 1, name + len)) return -1;
        return std::strtol(name + pre, nullptr, 10);
    }
    if (name[0] != '.' || len < 10 || std::strcmp(name + len - 4, ".tmp") != 0) return -1;
    const char* end = name + len - 4;
    const char* dot = end;
    while (dot > name && dot[-1] != '.') dot--;
    if (dot - name < 6 || !fat_digits(dot, end) || std::strncmp(dot - 5, ".wld.", 5) != 0) return -1;
    return std::strtol(dot, nullptr, 10);
}

// A writer that no longer runs. Our own pid counts too: at start this copy has written nothing,
// so such a file was left by an earlier process that had the same pid.
static bool fat_writergone(long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    if (pid == (long)getpid()) return true;
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

int FatRemoveStaleFiles() {
    const char* folder = fat_folder();
    DIR* d = opendir(folder[0] != '\0' ? folder : ".");
    if (d == nullptr) return 0;
    int removed = 0;
    char path[FAT_PATH_LEN];
    for (struct dirent* e; (e = readdir(d)) != nullptr;) {
        if (!fat_writergone(fat_temppid(e->d_name)) || !fat_path(path, sizeof path, e->d_name)) continue;
        struct stat st;
        if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && unlink(path) == 0) removed++;
    }
    closedir(d);
    return removed;
}

// ---------------------------------------------------------------------------------------------
// Reading.

// The rest of the file after the version word, checked to end exactly where its counts say.
struct fat_body {
    uint8_t bytes[MAX_BODY];
    long len;
};

static bool fat_readbody(FILE* f, fat_body* body) {
    // One byte more than the longest body tells an oversized file from a full one.
    static uint8_t over[1];
    body->len = fat_fread(body->bytes, sizeof body->bytes, f);
    if (body->len < 0) return fat_fail(nullptr);
    if ((size_t)body->len == sizeof body->bytes) {
        const long more = fat_fread(over, 1, f);
        if (more != 0) return fat_fail(more < 0 ? nullptr : kNotAScene);
    }
    return true;
}

// Parses and checks a body into scene; on success the whole scene is replaced, else it is left
// as it was.
static int fat_loadbody(FILE* f, uint16_t version, Scene* scene) {
    static fat_body body;
    static Scene parsed;  // about 13 KB: kept off the stack
    if (!fat_readbody(f, &body)) return 0;
    const uint8_t* p = body.bytes;
    const long head = THUMB_BYTES + (version == 0 ? 0 : 2) + 2;
    if (body.len < head) return 0;
    const int16_t gravity_word = version == 0 ? 50 : (int16_t)get16(p + THUMB_BYTES);
    const int n = get16(p + head - 2);
    if (n < 1 || n > MAX_OBJECT_RECORDS) return 0;
    const long joints_at = head + (long)OBJECT_BYTES * n;
    if (body.len < joints_at + 2) return 0;
    const int m = get16(p + joints_at);
    if (m > MAX_JOINT_RECORDS || body.len != joints_at + 2 + (long)JOINT_BYTES * m) return 0;

    std::memset(&parsed, 0, sizeof parsed);
    box_savetype* objects = parsed.objects;
    joint_savetype* recs = parsed.joint_recs;
    bool ok = true;
    for (int i = 0; ok && i < n; i++) {
        const uint8_t* r = p + head + OBJECT_BYTES * i;
        if (version == 0)
            unpack_object_v0(r, &objects[i]);
        else
            unpack_object_v1(r, &objects[i]);
        // Record 0 is never read, so it is not judged.
        ok = i == 0 || object_ok(objects[i]);
    }
    for (int j = 0; ok && j < m; j++) {
        unpack_joint(p + joints_at + 2 + JOINT_BYTES * j, &recs[j]);
        ok = joint_ok(recs[j], objects, n);
    }
    if (!ok) return 0;
    parsed.version = version;
    for (int k = 0; k < THUMB_PIXELS; k++) parsed.thumb[k] = get16(p + 2 * k);
    parsed.gravity_word = gravity_word;
    parsed.object_count = (uint16_t)n;
    parsed.joint_count = (uint16_t)m;
    *scene = parsed;
    return 1;
}

int FatLoad(const char* name, Scene* scene) {
    fat_begin(name);
    if (!fat_path(tempfilename, sizeof tempfilename, name)) {
        errno = ENAMETOOLONG;
        return fat_fail(nullptr);
    }
    fat_begin(tempfilename);
    FILE* f = fat_openread(tempfilename, 2, 2 + MAX_BODY);
    if (f == nullptr) return 0;
    uint8_t word[2];
    const long got = fat_fread(word, 2, f);
    int ok = got == 2;
    if (got < 0) fat_fail(nullptr);
    if (ok) {
        const uint16_t version = get16(word);
        // Any word but 0 reads as version 1 and is kept as it was read.
        ok = fat_loadbody(f, version, scene);
    }
    fat_fclose(f);
    if (!ok) fat_fail(kNotAScene);  // unless a read error was the reason
    return ok;
}

int FatPreview(const char* name, uint16_t* thumb) {
    char path[FAT_PATH_LEN];
    if (!fat_path(path, sizeof path, name)) return 0;
    // A preview is no load: what the last save or load reported stays as it was.
    const FatResult result = fat_result;
    char reason[sizeof fat_reason];
    std::memcpy(reason, fat_reason, sizeof reason);
    FILE* f = fat_openread(path, 2 + THUMB_BYTES, 2 + MAX_BODY);
    fat_result = result;
    std::memcpy(fat_reason, reason, sizeof reason);
    if (f == nullptr) return 0;
    uint8_t head[2 + THUMB_BYTES];
    const bool ok = fat_fread(head, sizeof head, f) == (long)sizeof head;
    fat_fclose(f);
    if (!ok) return 0;
    for (int k = 0; k < THUMB_PIXELS; k++) thumb[k] = get16(head + 2 + 2 * k);
    return 1;
}

// The file layer's own operations (see fat_io.h).
#include "fat_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "KELlib.h"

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
bool fat_injected() {
    ++fat_opcount;
    if (fat_failat != 0 && fat_opcount == fat_failat) {
        errno = fat_failerr;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// What the last save or load did, for the message the user sees.

FatResult fat_result = FAT_OK;
char fat_reason[128];
static char fat_lastpath[FAT_PATH_LEN];

FatResult Fat_LastResult() { return fat_result; }
const char* Fat_LastReason() { return fat_reason; }
const char* Fat_LastPath() { return fat_lastpath; }

void fat_begin(const char* path) {
    fat_result = FAT_OK;
    fat_reason[0] = '\0';
    std::snprintf(fat_lastpath, sizeof fat_lastpath, "%s", path);
}

// Records a failure with the given reason, or errno's text when reason is null; returns false.
bool fat_fail(const char* reason) {
    if (fat_result != FAT_FAILED) {
        fat_result = FAT_FAILED;
        std::snprintf(fat_reason, sizeof fat_reason, "%s", reason != nullptr ? reason : std::strerror(errno));
    }
    return false;
}

extern const char kNotAScene[] = "Not a scene file";

// Opens a regular file for reading whose size lies in minsize..maxsize. Anything else found under
// a scene name counts as a file that cannot be opened: a folder, a pipe, or a file of the kind of
// /proc/kmsg, regular but of size 0, whose read would wait for ever. The descriptor stays
// non-blocking, so a device that ignores the size cannot hold the picker either.
FILE* fat_openread(const char* path, long minsize, long maxsize) {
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
long fat_fread(void* dst, size_t n, FILE* f) {
    if (fat_injected()) return -1;
    const size_t got = std::fread(dst, 1, n, f);
    if (got < n && std::ferror(f)) return -1;
    return (long)got;
}

bool fat_fwrite(const void* src, size_t n, FILE* f) {
    if (fat_injected()) return false;
    return std::fwrite(src, 1, n, f) == n;
}

bool fat_fflush(FILE* f) {
    if (fat_injected()) return false;
    return std::fflush(f) == 0;
}

// The stream is closed in every case; false when closing reported an error.
bool fat_fclose(FILE* f) {
    const bool fail = fat_injected();
    const bool closed = std::fclose(f) == 0;
    return closed && !fail;
}

bool fat_remove(const char* path) {
    if (fat_injected()) return false;
    return std::remove(path) == 0;
}

DIR* fat_opendir(const char* path) {
    if (fat_injected()) return nullptr;
    return opendir(path);
}

// The next entry, or null at the end of the folder or on an error (err then set).
struct dirent* fat_readdir(DIR* d, bool* err) {
    if (fat_injected()) {
        *err = true;
        return nullptr;
    }
    errno = 0;
    struct dirent* e = readdir(d);
    if (e == nullptr && errno != 0) *err = true;
    return e;
}

const char* fat_folder() { return KEL_Path != nullptr ? KEL_Path : ""; }

// folder + name into out; false when it does not fit.
bool fat_path(char* out, size_t outlen, const char* name) {
    const int n = std::snprintf(out, outlen, "%s%s", fat_folder(), name);
    return n >= 0 && (size_t)n < outlen;
}


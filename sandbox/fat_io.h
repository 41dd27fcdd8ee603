// Inside the file layer (fat.cpp, fat_folder.cpp, fat_write.cpp), not for other units: every
// access to the disk goes through these (or, for a whole-file write, through the engine's writer
// with fat_injected as its fault switch), so that a test can make any one of them fail
// (Fat_FailOperation), and what the last save or load did is kept here for Fat_LastResult.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fat.h"

// Little-endian numbers, as the files of the file layer hold them.
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}
inline void put64(uint8_t* p, uint64_t v) {
    for (int k = 0; k < 8; k++) p[k] = (uint8_t)(v >> (8 * k));
}
inline uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t get64(const uint8_t* p) { return (uint64_t)get32(p) | ((uint64_t)get32(p + 4) << 32); }

// Counts one operation; true when this one is to fail (errno is then set).
bool fat_injected();

// The report of the last save or load.
extern FatResult fat_result;
extern char fat_reason[128];
// A new report about path: success until a failure is recorded.
void fat_begin(const char* path);
// Records a failure with the given reason, or errno's text when reason is null; returns false.
// The first failure of a report is the one kept.
bool fat_fail(const char* reason);
extern const char kNotAScene[];  // the reason for a file the checks refused

// The longest scene file: the version word, the thumbnail, gravity and counts, every record.
constexpr size_t FAT_MAX_SCENE_BYTES =
    2 + 2 * SCENE_THUMB_PIXELS + 2 + 2 + 36 * SCENE_MAX_OBJECTS + 2 + 24 * SCENE_MAX_JOINTS;
// True when the bytes of a whole file pass every check a load makes (FatLoad).
bool fat_scenebytes(const uint8_t* bytes, size_t len);

// Opens a regular file for reading whose size lies in minsize..maxsize. Anything else found under
// a scene name counts as a file that cannot be opened: a folder, a pipe, or a file of the kind of
// /proc/kmsg, regular but of size 0, whose read would wait for ever. The descriptor stays
// non-blocking, so a device that ignores the size cannot hold the picker either.
FILE* fat_openread(const char* path, long minsize, long maxsize);
// Reads up to n bytes; returns the count read, or -1 on a read error.
long fat_fread(void* dst, size_t n, FILE* f);
bool fat_fwrite(const void* src, size_t n, FILE* f);
bool fat_fflush(FILE* f);
// The stream is closed in every case; false when closing reported an error.
bool fat_fclose(FILE* f);
bool fat_remove(const char* path);
// Puts bytes into the open file fd in place of what it held: the space reserved first
// (fat_reserveblocks), the bytes written from the start, the old length cut to the new one,
// synced. touched tells whether a byte of the file may have changed. False with errno set.
bool fat_rewrite(int fd, const uint8_t* bytes, size_t len, bool* touched);
// fat_rewrite in two steps: the reservation (no byte changes; false when the space is not
// there), then the bytes, the cut and the sync.
bool fat_rewritereserve(int fd, size_t len);
bool fat_rewritebytes(int fd, const uint8_t* bytes, size_t len);
// Writes the chunks, in order, as the file target (no link followed) through the engine's writer
// (kel_replacefile): a temporary file in its folder synced and renamed over it, the folder
// synced. Leaves the report alone. False when not written.
bool fat_writewhole(const char* target, const FatChunk* chunks, int count);
// Removes our temporary files in folder ("" for the working folder) whose writer no longer runs
// (kel_removestale); how many.
int fat_removestale(const char* folder);

// The journal of an in-place rewrite (fat_journal.cpp): the bytes that the file open (for
// reading and writing) as fd at path (links resolved) is about to hold, with what it holds now,
// written whole into the state folder (KEL_StateFolder) once the space is reserved and before its
// first byte changes; the journal's path into journal, "" when none could be written (no state
// folder of the user's own, a file outside the scene folder or larger than a scene, fd not
// readable): the rewrite then goes on without one. The next start finishes a rewrite whose
// journal is still there (FatFinishRewrites).
bool fat_journalbegin(int fd, const char* path, const uint8_t* bytes, size_t len, char* journal, size_t journallen);
// The rewrite is done (or changed nothing): its journal, when there is one, goes.
void fat_journalend(const char* journal);

// Reserves the blocks a rewrite of len bytes needs without changing the file's length or bytes,
// so that a full disk fails there, before the first byte of the old file changes. True when
// reserved or when the file system cannot reserve (the write then finds out). Each build has its
// own: fat_reserve.cpp (fallocate, keeping the size), fat_reserve_none.cpp in the browser build,
// whose files live in memory and whose fallocate would grow the file.
bool fat_reserveblocks(int fd, off_t len);
DIR* fat_opendir(const char* path);
// The next entry, or null at the end of the folder or on an error (err then set).
struct dirent* fat_readdir(DIR* d, bool* err);

// The scene folder (KEL_Path, "" when unset), and folder + name into out (false when it does
// not fit).
const char* fat_folder();
bool fat_path(char* out, size_t outlen, const char* name);

// A free "Scene%03d.wld" name into tempfilename; false (with the report set) when every number is
// taken or the folder cannot be read completely (a name missed could be overwritten).
bool fat_freename();

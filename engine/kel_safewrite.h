// Files written whole or not at all (pictures, clips, dumps, scene files, journals): the bytes go
// into a temporary file beside the target, which is flushed, synced and renamed over it, so a
// failure or a crash at any point leaves what was at the path before. One writer does this for
// every caller (kel_replacefile); the pictures' checks sit in front of it in kel_writefile, the
// scene files' (links, the file it may replace, the in-place rewrite) in the file layer.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>

// Writes the file path names (symbolic links followed) with the bytes write puts into f; write
// returns false on failure. Only a regular file is replaced, keeping its mode; with noreplace,
// nothing existing is (errno EEXIST). 1 when written; 0 with errno set, the temporary file gone.
int kel_writefile(const char* path, int noreplace, bool (*write)(FILE* f, void* ctx), void* ctx);
// kel_writefile without its syncs, for a file that need not outlast a power cut (the state dump a
// script may write every frame): still whole or not at all, never written into a FIFO, a device
// or the file of a link's old place.
int kel_writefileunsynced(const char* path, bool (*write)(FILE* f, void* ctx), void* ctx);

// How kel_replacefile writes one file.
struct kel_replacement {
    // The temporary file is PREFIXPID-N in the target's folder: short whatever the target's name
    // (a 255-byte name leaves no room for a suffix), and the writer's pid tells a stale one (its
    // writer no longer runs: kel_removestale) from one another copy is writing right now.
    const char* prefix;
    int noreplace;           // an existing target is never replaced (errno EEXIST)
    int sync;                // the file and the rename synced; 0: whole, but not through a power cut
    const struct stat* old;  // the file replaced, whose mode the new one keeps; null for none
    // A test's fault switch, asked before each step of its own (making the temporary file, the
    // sync, the close, the rename, the removal after a failure): true fails that step, with errno
    // as the switch set it. Null for none.
    bool (*fault)();
    struct stat* made;  // when not null, the new file's status once made (zeros when unknown)
};
enum kel_replaced {
    KEL_REPLACED,      // the target holds the new bytes
    KEL_NO_TEMPFILE,   // nothing was written: no temporary file could be made (errno says why)
    KEL_NOT_REPLACED,  // the write, the sync, the close or the rename failed: the target is as it was
};
// Writes target (no link followed: the caller resolves them) with the bytes write puts into f,
// write returning false on failure: a new temporary file in target's folder (never an existing
// file or a link), written, flushed, synced, renamed over target, the folder synced. On a failure
// the temporary file is removed and errno tells the first failure. Safe from any thread.
kel_replaced kel_replacefile(const char* target, const kel_replacement& how, bool (*write)(FILE* f, void* ctx),
                             void* ctx);

// Renames from to to; with noreplace it fails (errno EEXIST) when to exists, even where the file
// system cannot refuse it itself. 1 when renamed; 0 with errno set.
int kel_renamefile(const char* from, const char* to, int noreplace);

// The writer's pid in the name of a temporary file made with prefix ("PREFIXPID-N"); -1 for any
// other name.
long kel_temppid(const char* name, const char* prefix);
// True when the process pid no longer runs. Our own pid counts: at start this copy has written
// nothing, so a file of that pid was left by an earlier process.
bool kel_writergone(long pid);
// Removes the regular files in folder ("" for the working folder) whose writer, as writer tells
// it from a name (-1: none of ours), no longer runs; how many.
int kel_removestale(const char* folder, long (*writer)(const char* name));
// kel_removestale for the pictures' and clips' temporary files (a kill in the middle of a picture
// or a clip leaves one).
int kel_removestaletemps(const char* folder);

// Paths. The folder part of path, up to and including its last '/' (empty for none), into out;
// 0 (errno ENAMETOOLONG) when it does not fit.
int kel_foldername(const char* path, char* out, size_t outlen);
// a followed by b into out, one '/' where a folder ending in one meets a tail starting with one
// (HOME=/ gives /.local, not //.local); 0 when it does not fit.
int kel_joinpath(char* out, size_t outlen, const char* a, const char* b);

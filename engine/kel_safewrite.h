// Files written whole or not at all (pictures): the bytes go into a temporary file beside the
// target, which is flushed, synced and renamed over it, so a failure or a crash at any point
// leaves what was at the path before.
#pragma once
#include <cstdio>

// Writes the file path names (symbolic links followed) with the bytes write puts into f; write
// returns false on failure. Only a regular file is replaced, keeping its mode; with noreplace,
// nothing existing is (errno EEXIST). 1 when written; 0 with errno set, the temporary file gone.
int kel_writefile(const char* path, int noreplace, bool (*write)(FILE* f, void* ctx), void* ctx);
// kel_writefile without its syncs, for a file that need not outlast a power cut (the state dump a
// script may write every frame): still whole or not at all, never written into a FIFO, a device
// or the file of a link's old place.
int kel_writefileunsynced(const char* path, bool (*write)(FILE* f, void* ctx), void* ctx);

// Removes the temporary files of kel_writefile in folder ("" for the working folder) whose writer
// no longer runs (a kill in the middle of a picture or a clip leaves one); how many.
int kel_removestaletemps(const char* folder);

// Renames from to to; with noreplace it fails (errno EEXIST) when to exists, even where the file
// system cannot refuse it itself. 1 when renamed; 0 with errno set.
int kel_renamefile(const char* from, const char* to, int noreplace);

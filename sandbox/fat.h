// The file layer: scene files "Scene%03d.wld" (fat.cpp), the scene folder's listing and naming
// (fat_folder.cpp) and the crash-safe writing of its files (fat_write.cpp, in front of the
// engine's writer, kel_safewrite.h).
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include "scene.h"

// MAX_FILES names are listed: every scene number a new file can take (Scene000 to Scene999), so
// that nothing is ever saved under a name the picker cannot show. FILENAME_LEN holds a listed
// name (the system's NAME_MAX, 255, and its end); FAT_PATH_LEN a folder and a name (PATH_MAX).
enum { MAX_FILES = 1000, FILENAME_LEN = 256, FAT_PATH_LEN = 4096 };

// The listing: nfiles names in listing order. Each entry points to a buffer of FILENAME_LEN bytes
// of its own (the listing sorts the pointers, not the names).
extern char* filenames[MAX_FILES];
extern uint16_t nfiles;
extern char tempfilename[FAT_PATH_LEN];
extern char tempfilename2[FAT_PATH_LEN];

// Writes scene in the layout of version 1 (its version word as it is: 1 for a capture), over the
// listed file name, or with name null as a new file under the first free "Scene%03d.wld" name.
// Fat_LastResult tells how it went.
void FatSave(const Scene& scene, const char* name);
// FatSave of a named file that replaces only the file own identifies (the name itself, links not
// followed), or with own null creates it only; see Fat_WriteFile.
struct FatFileId;
void FatSaveOwn(const Scene& scene, const char* name, const FatFileId* own);
// Reads the file name of the scene folder into scene when it passes every check (1); else 0,
// with scene as it was.
int FatLoad(const char* name, Scene* scene);
// The thumbnail of the file name into thumb (SCENE_THUMB_PIXELS); 0 when there is none.
int FatPreview(const char* name, uint16_t* thumb);
void KEL_ListDirectoryExt(char* path, char* ext);
void KEL_ListDirectory(char* path);
void kel_listdirex(char* pattern);
int KEL_CompareString(char* a, char* b);

// How the last FatSave, FatLoad or Fat_WriteFile went.
enum FatResult {
    FAT_OK,        // done
    FAT_IN_PLACE,  // saved, but by rewriting the file itself: its folder is not writable
    FAT_FAILED,    // nothing written or loaded; Fat_LastReason says why
};
FatResult Fat_LastResult();
// One line for the user: the system's error text ("No space left on device"), or "Not a scene
// file" for a file the checks refused. Empty after a success.
const char* Fat_LastReason();
// The path (folder and name) of the file the last save or load was about.
const char* Fat_LastPath();

// Writes a file so that a crash or a failure at any point leaves either the old file or the
// new one, never a mix: the chunks go, in order, into a temporary file in the folder of the file
// the path names (symbolic links followed), which is flushed, synced and renamed over it; the
// old file's mode is kept. With noreplace an existing file is never replaced (the call fails).
// When the folder is not writable but the file is, the file is rewritten in place (flushed and
// synced, its new bytes kept in a journal in the state folder until it is done, so that the next
// start finishes a rewrite a kill cut short: FatFinishRewrites) and the result is FAT_IN_PLACE.
// Sets what Fat_LastResult reports.
// Only a regular file is ever replaced; anything else at the name fails the write ("Not a
// regular file"). With own, the path itself is written (a symbolic link there is not followed)
// and the one file it may replace is the regular file own identifies; with noreplace too it only
// creates. Anything else there fails the write ("Not the file this program wrote").
struct FatChunk {
    const void* data;
    size_t len;
};
// A file's identity: its device and inode.
struct FatFileId {
    dev_t dev;
    ino_t ino;
};
FatResult Fat_WriteFile(const char* path, const FatChunk* chunks, int count, bool noreplace,
                        const FatFileId* own = nullptr);
// The file the last successful write left at its path.
FatFileId Fat_LastFileId();

// Temporary files of ours that a killed save left in the scene folder (their writer no longer
// runs) are removed; the start-up calls it once. Returns how many were removed.
int FatRemoveStaleFiles();
// In-place rewrites that a kill cut short are finished from their journals in the state folder
// (KEL_StateFolder, only when it is the user's own: KEL_OwnFolder): a scene file directly in the
// scene folder, when it is still the one the rewrite cut short (each byte the old or the new one,
// not changed since), gets the journal's bytes when they pass the scene checks. Journals of files
// replaced or changed since, with bytes that are no scene, or damaged are dropped; those of a
// file out of reach (ENOENT) are kept for later, as are those of another scene folder and of a
// writer that still runs (told apart by its pid, its start time and the boot). Each journal
// finished, dropped or kept for later is said on stderr. The start-up calls it once, before
// anything is read from the scene folder. Returns how many files were finished.
int FatFinishRewrites();

// The bounds a scene file is read with are the bounds the program writes to: SaveBoxes and
// SaveJoints pass what they capture through these, so that every file the program writes loads.
// An angle (radians) is at most FAT_MAX_ANGLE in magnitude; a joint's anchor (world units) lies at
// most FAT_MAX_ANCHOR units from the centre of its object (more than the half diagonal of the
// largest box, 226 units).
constexpr float FAT_MAX_ANGLE = 16777216.0f;  // 2^24
constexpr double FAT_MAX_ANCHOR = 240.0;
// An angle past the bound becomes the same orientation within one turn; others are unchanged.
float Fat_FitAngle(float angle);
// An anchor past the distance from its object (centre in pixels, as written) is pulled back onto it.
void Fat_FitAnchor(float* anchor, float objx, float objy);

// Test switch of the file layer: the nth file operation (open, read, write, flush, fsync, close,
// rename, remove, opendir, readdir) counted from this call fails with error err (an I/O error
// by default); the others succeed. 0 switches failures off. Counting restarts at every call.
void Fat_FailOperation(int n, int err = EIO);
// File operations made since the last Fat_FailOperation call.
int Fat_OperationCount();

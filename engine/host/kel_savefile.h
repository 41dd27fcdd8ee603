// Writing a new file so that no partial file is ever seen at its name: the bytes go into a
// temporary file in the target's folder, which is flushed, synced and renamed into place. Safe to
// call from any thread (it keeps no state of its own beyond a counter).
#pragma once
#include <cstddef>

struct KEL_FileChunk {
    const void* data;
    size_t len;
};

// Writes the chunks, in order, as the file path names. With noreplace an existing file (or link)
// at path is never replaced: the call fails with EEXIST. On any failure the temporary file is
// removed, nothing is left at path, and 0 is returned with the reason in *err (an errno value).
int kel_savefile(const char* path, const KEL_FileChunk* chunks, int count, int noreplace, int* err);

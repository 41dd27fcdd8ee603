// Scene files "Scene%03d.wld" and the directory listing.
#pragma once
#include <cstdint>
#include "GUI_Save.h"

struct save_type {
    uint16_t version;
    int16_t gravity_word;
    uint16_t thumb[40 * 45];
    uint16_t object_count;
    box_savetype* objects;
    uint16_t joint_count;
    joint_savetype* joint_recs;
};

enum { MAX_FILES = 128, FILENAME_LEN = 512 };

extern save_type save;
extern char filenames[MAX_FILES][FILENAME_LEN];
extern uint16_t nfiles;
extern char tempfilename[FILENAME_LEN];
extern char tempfilename2[FILENAME_LEN];

void FatSave(char* name);
int FatLoad(char* name);
int FatPreview(char* name);
int Loadv0(void* file);
int Loadv1(void* file);
void KEL_ListDirectoryExt(char* path, char* ext);
void KEL_ListDirectory(char* path);
void kel_listdirex(char* pattern);
int KEL_CompareString(char* a, char* b);

// Test switch of the file layer: the nth file operation (open, read, write, flush, fsync, close,
// rename, remove, opendir, readdir) counted from this call fails as an I/O error would; the others
// succeed. 0 switches failures off. Counting restarts at every call.
void Fat_FailOperation(int n);
// File operations made since the last Fat_FailOperation call.
int Fat_OperationCount();

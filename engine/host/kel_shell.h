// What the host shell's units share among themselves and with nothing else: the entry (kel_main),
// the window procedure (kel_winproc), the message queue (kel_msgqueue), the presentation
// (kel_present), one frame (kel_pacing), the folders (kel_folders) and the signals (kel_signals).
#pragma once
#include <cstddef>
#include <cstdint>
#include "kel_main.h"

struct KEL_Options;

// 1 while the application's main runs: a close from outside then asks it to quit.
extern uint8_t kel_apprunning;

// The presentation bitmap of the current layout, made with the window and released with it.
void kel_createbitmap();
void kel_releasebitmap();

// Takes every pending message to the window procedure; 1 when the quit message was among them.
int kel_dispatchpending();

// Replays the stylus messages that waited for this frame; kel_stylusforget drops them.
void kel_stylusreplay(KEL_HWND window);
void kel_stylusforget();

// SIGINT, SIGTERM, SIGHUP and SIGQUIT ask to quit; SIGPIPE is ignored.
void kel_installsignals();

// The program's folder (ending with '/') into folder and its name into KEL_EXEName.
void kel_findprogram(char* folder, size_t folderlen);
// Sets KEL_Path from the options; dir gets the folder chosen, made is set when it did not exist.
// 0 when it cannot be used.
int kel_choosepath(const KEL_Options* o, char* dir, size_t dirlen, int* made);
// 1 on the first interactive start in a scene folder just made or found empty.
int kel_isfirststart(const KEL_Options* o, const char* dir, int made);
// Removes the temporary files a kill left in the pictures folder.
void kel_sweeppictures();

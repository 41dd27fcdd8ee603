// The save and load screens: the picker of scene files with their thumbnails.
#pragma once
#include <cstdint>

#include "scene.h"

extern uint16_t new_miniview[SCENE_THUMB_PIXELS];
extern uint16_t miniview[SCENE_THUMB_PIXELS];
extern uint16_t palette[256];
extern uint8_t picker_open;  // 1 while GetSaveSlot runs

// The picker's modes: the load screen lists the files; the save screen has "New File" in its
// first cell, so the mode is also the number of cells before the files.
enum : uint8_t { PICKER_LOAD = 0, PICKER_SAVE = 1 };
// What GetSaveSlot returns when the picker is cancelled (the quit cross, Escape, a quit request).
enum { PICKER_CANCEL = -2 };

void InitSave();
void CreateNewMiniview();
short GetSaveSlot(unsigned char mode);
void ShowMinis(unsigned char page, unsigned char mode);
void ShowMini(unsigned char cell);
void Save_SetPageNumber(unsigned char n);
void Gui_Save();
void Gui_Load();
// The "Load State" button: the load screen between two undo snapshots, so that one undo takes
// the world back to where it was before the load.
void Gui_LoadState();

// The live world written, as a save writes it, to the named file of the scene folder; 1 when
// written.
int Gui_CaptureFile(const char* name);
// The named scene file of the folder loaded into the world as Load State does, with an undo
// snapshot before and after; 0 when it cannot be read or its checks refuse it (nothing changes).
// Call it between gestures.
int Gui_LoadFile(const char* name);

// Scene snapshots, the undo ring, and the save/load picker with thumbnails.
#pragma once
#include <cstdint>

struct box_savetype {
    uint8_t shape;
    uint8_t dynamic;
    float x, y;
    float w, h;
    float angle;
    float vx, vy;
    float omega;
};

struct joint_savetype {
    uint8_t type;  // 0 pin, 1 distance
    int16_t a, b;  // positions in boxindex order
    float anchor1[2];
    float anchor2[2];
};

struct undo_entry {
    int16_t gravity_word;
    int16_t object_count;
    box_savetype* objects;
    int16_t joint_count;
    joint_savetype* joint_recs;
};

enum { UNDO_ENTRIES = 100 };

struct undo_type {
    int16_t cursor;
    int16_t top;
    undo_entry entries[UNDO_ENTRIES];
};

extern undo_type undo;
extern uint32_t undo_pushes;  // snapshots pushed onto the ring so far
extern uint16_t new_miniview[40 * 45];
extern uint16_t miniview[40 * 45];
extern uint16_t palette[256];
extern uint8_t picker_open;  // 1 while GetSaveSlot runs

void SaveBoxes(box_savetype* recs);
void SaveJoints(joint_savetype* recs);
void LoadBoxes(short count, box_savetype* recs);
void LoadJoints(short count, joint_savetype* recs);
void InitUndo();
void SaveUndo(unsigned short index);
void Undo_Save();
void Undo_Undo();
void Undo_Redo();
void Undo_Load(short index);
void Undo_Clear(short index);

void InitSave();
void CreateNewMiniview();
short GetSaveSlot(unsigned char mode);
void ShowMinis(unsigned char page, unsigned char mode);
void ShowMini(unsigned char cell);
void Save_SetPageNumber(unsigned char n);
void CreateMini(unsigned char unused);
// The thumbnail rule of CreateMini: thumbnail pixel (tx, ty) is the first non-black pixel of the
// screen's 6 x 6 block at (6 tx, 6 ty), rows top to bottom, each left to right; 0 if all are black.
void Save_SampleThumb(const uint16_t* screen, uint16_t* thumb);
void Gui_Save();
void Gui_Load();

// The undo ring: up to UNDO_ENTRIES snapshots of the world, one per finished gesture.
#pragma once
#include <cstdint>
#include <memory>

#include "scene.h"

enum { UNDO_ENTRIES = 100 };

struct undo_type {
    int16_t cursor;  // the entry the world was last saved to or restored from
    int16_t top;     // the newest entry redo can reach
    // Null for an entry never saved, or one whose snapshot could not be allocated: restoring it
    // does nothing.
    std::unique_ptr<Scene> entries[UNDO_ENTRIES];
};

extern undo_type undo;
extern uint32_t undo_pushes;  // snapshots pushed onto the ring so far

// An empty ring holding the world as it is now at entry 0.
void InitUndo();
// The world as it is now into entry index.
void SaveUndo(unsigned short index);
// The world after a gesture: a new entry after the cursor (the oldest one goes when the ring is
// full); redo then reaches nothing beyond it.
void Undo_Save();
void Undo_Undo();
void Undo_Redo();
void Undo_Load(short index);
void Undo_Clear(short index);

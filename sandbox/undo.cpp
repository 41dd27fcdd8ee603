// The undo ring (see undo.h).
#include "undo.h"

#include <new>
#include <utility>

undo_type undo;
uint32_t undo_pushes = 0;

void Undo_Clear(short index) { undo.entries[index].reset(); }

void SaveUndo(unsigned short index) {
    std::unique_ptr<Scene>& e = undo.entries[index];
    e.reset(new (std::nothrow) Scene);
    if (e != nullptr) Scene_Capture(e.get(), SCENE_AS_IS);
}

void InitUndo() {
    undo.cursor = 0;
    undo.top = 0;
    for (int i = 0; i < UNDO_ENTRIES; i++) Undo_Clear((short)i);
    SaveUndo(0);
}

static void RestoreEntry(const std::unique_ptr<Scene>& e) {
    if (e != nullptr) Scene_Restore(*e);
}

void Undo_Save() {
    undo_pushes++;
    undo.cursor++;
    if (undo.top < undo.cursor) undo.top = undo.cursor;
    if (undo.cursor > UNDO_ENTRIES - 1) {
        // Full: the oldest state goes, the others move down one place.
        for (int k = 0; k < UNDO_ENTRIES - 1; k++) undo.entries[k] = std::move(undo.entries[k + 1]);
        undo.cursor--;
        undo.top--;
    }
    SaveUndo((unsigned short)undo.cursor);
}

void Undo_Undo() {
    if (undo.cursor <= 0) return;
    // On top of the history the live world is kept first, so that redo can return to it.
    if (undo.cursor == undo.top) Undo_Save();
    undo.cursor--;
    RestoreEntry(undo.entries[undo.cursor]);
}

void Undo_Redo() {
    if (undo.top <= undo.cursor) return;
    undo.cursor++;
    RestoreEntry(undo.entries[undo.cursor]);
}

void Undo_Load(short index) {
    if (index < 0 || index >= UNDO_ENTRIES) return;
    RestoreEntry(undo.entries[index]);
}

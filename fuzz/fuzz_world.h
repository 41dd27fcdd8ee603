// The engine and a fresh world for the fuzz targets, set up as the program's start-up does.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Boxes.h"
#include "GUI_Save.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "kel_sprites.h"
#include "main.h"
#include "undo.h"
#include "slots.h"

// A private scene folder in the temporary directory, as KEL_Path (ending with '/').
inline void FuzzMakeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    char pattern[512];
    std::snprintf(pattern, sizeof pattern, "%s/tiltfuzz.XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        std::abort();
    }
    KEL_Path = (char*)std::malloc(std::strlen(pattern) + 2);
    std::sprintf(KEL_Path, "%s/", pattern);
}

// Engine, menu sprites, picker sprites and undo ring: once per process.
inline void FuzzInitEngine() {
    KEL_Init();
    InitWorld();
    Gui_InitSprites();
    InitSave();
    InitUndo();
    Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
}

// A new world with the start-up's boundary boxes; pin markers of the old one are hidden.
inline void FuzzFreshWorld() {
    for (int s = SPR_PIN_FIRST; s <= SPR_PIN_LAST; s++)
        if (kel_sprites[s]) kel_sprites[s]->visible = 0;
    InitWorld();
    Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
    UpdateAll(0);
}

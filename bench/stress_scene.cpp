#include "stress_scene.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Boxes.h"
#include "Circles.h"
#include "GUI_Move.h"
#include "GUI_Save.h"
#include "undo.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "kel_assets.h"
#include "kel_host.h"
#include "kel_main.h"
#include "main.h"
#include "slots.h"

namespace {

enum { COLS = 13, ROWS = 15, FIRST = 5 };  // scene objects follow the five set-up boxes

int CellX(int c) { return 14 + 17 * c; }
int CellY(int r) { return 20 + 16 * r; }

// Objects row by row; every third one a circle. Sizes 3 to 7 pixels, so no two cells overlap.
void AddObjects() {
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++) {
            const float x = (float)CellX(c), y = (float)CellY(r);
            if ((r + c) % 3 == 0)
                Phy_CreateCircle(Box2D_Stuff.world, 1, x, y, (float)(3 + (c * 7 + r * 3) % 5));
            else
                Phy_CreateBoxEx(Box2D_Stuff.world, 1, x, y, (float)(3 + (c * 5 + r) % 5), (float)(3 + (c + r * 3) % 5),
                                (float)((c * 37 + r * 11) % 64));
        }
}

// Pins between horizontal neighbours (anchor half-way), bars between vertical neighbours
// (anchors at the centres), given as snapshot records and created by the loader.
void AddJoints() {
    static joint_savetype recs[STRESS_PINS + STRESS_BARS];
    int n = 0;
    for (int r = 0; r < ROWS && n < STRESS_PINS; r++)
        for (int c = 0; c + 1 < COLS && n < STRESS_PINS; c += 2) {
            joint_savetype& j = recs[n++];
            j = joint_savetype{};
            j.type = 0;
            j.a = (int16_t)(FIRST + r * COLS + c);
            j.b = (int16_t)(j.a + 1);
            j.anchor1[0] = (CellX(c) + CellX(c + 1)) / 2.0f / 20.0f;
            j.anchor1[1] = CellY(r) / 20.0f;
        }
    for (int r = 0; r + 1 < ROWS && n < STRESS_PINS + STRESS_BARS; r += 2)
        for (int c = 0; c < COLS && n < STRESS_PINS + STRESS_BARS; c++) {
            joint_savetype& j = recs[n++];
            j = joint_savetype{};
            j.type = 1;
            j.a = (int16_t)(FIRST + r * COLS + c);
            j.b = (int16_t)(j.a + COLS);
            j.anchor1[0] = CellX(c) / 20.0f;
            j.anchor1[1] = CellY(r) / 20.0f;
            j.anchor2[0] = CellX(c) / 20.0f;
            j.anchor2[1] = CellY(r + 1) / 20.0f;
        }
    LoadJoints((short)n, recs);
}

}  // namespace

void Stress_InitSandbox() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    static char folder[] = "/tmp/tilt_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        perror("mkdtemp");
        exit(1);
    }
    static char path[sizeof folder + 1];
    snprintf(path, sizeof path, "%s/", folder);
    KEL_Path = path;
    kel_headless = 1;
    kel_platform = &kel_platform_headless;
    kel_buffer = kel_truebuffer;
    int32_t w, h;
    kel_setlayout(240, 320, &w, &h);
    kel_openwindow(1);
    // SandboxMain's start-up, without the sensor thread (headless runs never open one).
    KEL_Init();
    KEL_SetFrameRate(30);
    CreateNewMiniview();
    KEL_BgLoadGif16bit(15, save_back);
    kel_bg[15].alpha = 0;
    kel_tilt = &tilt_reading;
    InitWorld();
    Gui_InitSprites();
    InitSave();
    InitUndo();
    Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
    KEL_Refresh();
}

void Stress_FreshWorld() {
    Stress_InitSandbox();
    // Back to the start state, as a fresh program: new world and menu, no pins shown, a fresh
    // history.
    Gui_DropMouseJoint();
    for (int s = SPR_PIN_FIRST; s <= SPR_PIN_LAST; s++)
        if (kel_sprites[s]) kel_sprites[s]->visible = 0;
    InitWorld();
    Gui_InitSprites();  // layer 2 was emptied: the description box goes back onto it
    Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
    tilt_reading.TiltX = 0;
    tilt_reading.TiltY = 600;
    DivFactor = 60;
    InitUndo();
    memset(kel_truebuffer, 0, sizeof kel_truebuffer);
    KEL_SetRefreshLimits(0, 0, 239, 319);
    kel_whenrefresh(0, 1023);
}

void Stress_BuildScene(int settle, bool joints) {
    Stress_FreshWorld();
    AddObjects();
    if (joints) AddJoints();
    if (nboxes != MAX_BOXES || njoints != (joints ? MAX_JOINTS : 0)) {
        fprintf(stderr, "stress scene: %d objects, %d joints\n", (int)nboxes, (int)njoints);
        exit(1);
    }
    InitUndo();
    // The frame buffer as a fresh program's first full refresh leaves it: later frames redraw
    // only the world above the menu bar, so the bar must not keep another benchmark's pixels.
    memset(kel_truebuffer, 0, sizeof kel_truebuffer);
    KEL_SetRefreshLimits(0, 0, 239, 319);
    kel_whenrefresh(0, 1023);
    Stress_RunFrames(settle);
}

void Stress_RunFrames(int n) {
    for (int i = 0; i < n; i++) RunFrame();
}

void Stress_RemoveSceneFolder() {
    if (!KEL_Path || !*KEL_Path) return;
    if (DIR* d = opendir(KEL_Path)) {
        while (const dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) unlink((std::string(KEL_Path) + e->d_name).c_str());
        closedir(d);
    }
    rmdir(KEL_Path);
}

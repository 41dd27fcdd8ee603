// Scene files as outside input: the bytes become a file in a private folder, are read through
// FatLoad and its checks, rebuilt into a live world by Scene_Restore as the load screen does,
// stepped for two frames and saved again, then run for up to 300 frames and saved once more; the tables must satisfy every
// invariant throughout, and each saved file must read back.
#include <cstdint>
#include <cstdio>

#include "fat.h"
#include "fuzz_world.h"
#include "invariants.h"

static char scene_name[] = "Scene000.wld";
static char scene_path[1024];

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzMakeFolder();
    std::snprintf(scene_path, sizeof scene_path, "%s%s", KEL_Path, scene_name);
    FuzzInitEngine();
    return 0;
}

static void Fail(const char* when, const char* rule) {
    std::fprintf(stderr, "broken invariant %s: %s\n", when, rule);
    std::abort();
}

static void WriteScene(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(scene_path, "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::perror(scene_path);
        std::abort();
    }
}

// The scene read and written (static: about 13 KB).
static Scene scene;

// Gui_Load after the picker has chosen the file.
static bool LoadScene() {
    if (!FatLoad(scene_name, &scene)) return false;
    Scene_Restore(scene);
    return true;
}

// The world part of a main-loop frame.
static void Frame() {
    KEL_ResetVecto(3);
    UpdateGravity();
    Box2D_Stuff.world->Step(1.0f / 30.0f, 10, 10);  // as the frame loop steps
    RemoveNonFiniteBodies();
    UpdateAll(0);
}

// Gui_Save after the picker has chosen the file. Without the thumbnail the capture leaves out
// only the composition, half the cost of a run (what goes into the file is the same); the last
// save composes it.
static void SaveScene(bool thumbnail) {
    Scene_Capture(&scene, thumbnail ? SCENE_WITH_THUMBNAIL : SCENE_BLACK_THUMBNAIL);
    FatSave(scene, scene_name);
}

// The scene is saved again as the save screen does, and the file must read back.
static void SaveAndReload(bool thumbnail) {
    SaveScene(thumbnail);
    if (const char* e = CheckInvariants()) Fail("after a save", e);
    if (!FatLoad(scene_name, &scene)) Fail("after a save", "the file the program wrote was refused");
}

// True while some body moves: a world whose bodies all sleep stays as it is.
static bool AnyAwake() {
    for (const b2Body* b = Box2D_Stuff.world->GetBodyList(); b != nullptr; b = b->GetNext())
        if (b->GetType() != b2_staticBody && b->IsAwake()) return true;
    return false;
}

enum { LONG_RUN_FRAMES = 300 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFreshWorld();
    WriteScene(data, size);
    const bool loaded = LoadScene();
    if (const char* e = CheckInvariants()) Fail(loaded ? "after a load" : "after a refused load", e);
    if (!loaded) return 0;
    // Two frames: the first marks objects out of play, the second removes them with their joints.
    // Then up to ten seconds of play, long enough for a spinning body's angle or a joint's anchor
    // to drift past what the reader accepts, ending early once every body sleeps (the world then
    // stays as it is). The tables are checked after every frame of the first two, then every
    // tenth: a broken table stays broken, and the checks would otherwise dominate the run.
    for (int k = 0; k < LONG_RUN_FRAMES; k++) {
        Frame();
        const bool last = k == LONG_RUN_FRAMES - 1 || (k >= 1 && !AnyAwake());
        if (k < 2 || k % 10 == 0 || last)
            if (const char* e = CheckInvariants()) Fail("after a frame", e);
        if (k == 1 || last) SaveAndReload(last);
        if (last) break;
    }
    return 0;
}

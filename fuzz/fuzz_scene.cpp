// Scene files as outside input: the bytes become a file in a private folder, are read through
// FatLoad and its checks, rebuilt into a live world as the load screen does, stepped for two frames
// and saved again, then run for up to 300 frames and saved once more; the tables must satisfy every
// invariant throughout, and each saved file must read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

// The part of Gui_Load after the picker has chosen the file.
static bool LoadScene() {
    if (!FatLoad(scene_name)) return false;
    Gui_SetGravity(save.gravity_word);
    LoadBoxes((short)save.object_count, save.objects);
    std::free(save.objects);
    save.objects = nullptr;
    if (save.joint_count != 0) {
        LoadJoints((short)save.joint_count, save.joint_recs);
        std::free(save.joint_recs);
        save.joint_recs = nullptr;
    }
    return true;
}

// The world part of a main-loop frame.
static void Frame() {
    KEL_ResetVecto(3);
    UpdateGravity();
    Box2D_Stuff.world->Step(1.0f / 30.0f, 10, 10);
    RemoveNonFiniteBodies();
    UpdateAll(0);
}

// The part of Gui_Save after the picker has chosen "New File": the thumbnail (a full composition
// of the world), then the records, written as a new file. Without the thumbnail only its update
// runs, which decides what goes into the file (it removes the objects marked out of play); the
// composition, half the cost of a run, is left to the last save.
static void SaveScene(bool thumbnail) {
    if (thumbnail) {
        CreateMini(0);
    } else {
        UpdateAll(1);
        KEL_ResetVecto(3);
    }
    save.version = 1;
    save.gravity_word = Box2D_Stuff.saved_gravity;
    save.objects = (box_savetype*)std::calloc((size_t)nboxes, sizeof(box_savetype));
    save.object_count = (uint16_t)nboxes;
    SaveBoxes(save.objects);
    save.joint_count = njoints;
    save.joint_recs = njoints ? (joint_savetype*)std::calloc(njoints, sizeof(joint_savetype)) : nullptr;
    if (njoints) SaveJoints(save.joint_recs);
    FatSave(scene_name);
    std::free(save.objects);
    std::free(save.joint_recs);
    save.objects = nullptr;
    save.joint_recs = nullptr;
}

// The scene is saved again as the save screen does, and the file must read back.
static void SaveAndReload(bool thumbnail) {
    SaveScene(thumbnail);
    if (const char* e = CheckInvariants()) Fail("after a save", e);
    if (!FatLoad(scene_name)) Fail("after a save", "the file the program wrote was refused");
    std::free(save.objects);
    std::free(save.joint_recs);
    save.objects = nullptr;
    save.joint_recs = nullptr;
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

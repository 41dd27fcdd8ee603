// Writes seed scene files for the scene-reader fuzz target into the folder given as argument:
// scenes built with the program's own object, joint and snapshot functions and written by FatSave,
// plus one file in the older integer layout (version 0), which the program reads but never writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Circles.h"
#include "fat.h"
#include "fuzz_world.h"

// The live world as a scene, with a patterned thumbnail, out through the program's writer.
static void SaveWorld(const char* name) {
    static Scene scene;
    Scene_Capture(&scene, SCENE_AS_IS);
    for (int k = 0; k < SCENE_THUMB_PIXELS; k++) scene.thumb[k] = (uint16_t)(k * 37);
    FatSave(scene, name);
}

static joint_savetype Joint(uint8_t type, int16_t a, int16_t b) {
    joint_savetype j = {};
    j.type = type;
    j.a = a;
    j.b = b;
    const b2Vec2 pa = boxes[boxindex[a]].body->GetPosition(), pb = boxes[boxindex[b]].body->GetPosition();
    j.anchor1[0] = pa.x;
    j.anchor1[1] = pa.y;
    j.anchor2[0] = type ? pb.x : 0.0f;
    j.anchor2[1] = type ? pb.y : 0.0f;
    return j;
}

static void Steps(int n) {
    for (int k = 0; k < n; k++) {
        Box2D_Stuff.world->Step(1.0f / 30.0f, 10, 10);
        UpdateAll(0);
    }
}

// A small scene of boxes and circles with a pin and a bar, caught in motion.
static void MixedScene() {
    FuzzFreshWorld();
    b2World* w = Box2D_Stuff.world;
    Phy_CreateBoxEx(w, 1, 60, 100, 12, 8, 0.5f);
    Phy_CreateBoxEx(w, 1, 70, 110, 10, 10, 0.0f);
    Phy_CreateCircle(w, 1, 150, 80, 14);
    Phy_CreateCircle(w, 0, 180, 200, 9);
    Phy_CreateBox(w, 0, 120, 180, 30, 3);
    joint_savetype j[2] = {Joint(0, 5, 6), Joint(1, 7, 8)};
    LoadJoints(2, j);
    Steps(12);
    SaveWorld("Scene001.wld");
}

// Both tables at their limits: 200 objects and 100 joints.
static void FullScene() {
    FuzzFreshWorld();
    b2World* w = Box2D_Stuff.world;
    for (int k = nboxes; k < MAX_BOXES; k++) {
        const float x = 20.0f + (float)(k % 20) * 10.0f, y = 20.0f + (float)(k / 20) * 22.0f;
        if (k % 3 == 0)
            Phy_CreateCircle(w, (uint8_t)(k & 1), x, y, 4);
        else
            Phy_CreateBoxEx(w, (uint8_t)(k & 1), x, y, 4, 3, (float)k);
    }
    joint_savetype j[MAX_JOINTS];
    for (int k = 0; k < MAX_JOINTS; k++) j[k] = Joint((uint8_t)(k & 1), (int16_t)(5 + k), (int16_t)(6 + k));
    LoadJoints(MAX_JOINTS, j);
    Steps(2);
    SaveWorld("Scene002.wld");
}

static void put16(FILE* f, uint16_t v) {
    std::fputc(v & 0xFF, f);
    std::fputc(v >> 8, f);
}
static void put32(FILE* f, uint32_t v) {
    put16(f, (uint16_t)v);
    put16(f, (uint16_t)(v >> 16));
}
static void putf(FILE* f, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put32(f, u);
}

// Version 0: no gravity word; position, size and angle as integers (angle in 512ths of a turn).
static void VersionZero(const char* folder) {
    const std::string path = std::string(folder) + "/Scene003.wld";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    put16(f, 0);
    for (int k = 0; k < 40 * 45; k++) put16(f, 0);
    const int32_t objs[][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 120, 264, 200, 4}, {0, 1, 100, 100, 10, 20}, {1, 1, 140, 60, 12, 0}};
    put16(f, 4);
    for (const auto& o : objs) {
        std::fputc(o[0], f);
        std::fputc(o[1], f);
        put16(f, 0);
        for (int k = 2; k < 6; k++) put32(f, (uint32_t)o[k]);
        put32(f, 64);  // angle: an eighth of a turn
        putf(f, 0.5f);
        putf(f, -1.0f);
        putf(f, 0.25f);
    }
    put16(f, 1);
    std::fputc(0, f);
    std::fputc(0, f);
    put16(f, 2);
    put16(f, 3);
    putf(f, 6.0f);
    putf(f, 4.0f);
    putf(f, 0.0f);
    putf(f, 0.0f);
    std::fclose(f);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    KEL_Path = (char*)std::malloc(std::strlen(argv[1]) + 2);
    std::sprintf(KEL_Path, "%s/", argv[1]);
    FuzzInitEngine();
    FuzzFreshWorld();
    SaveWorld("Scene000.wld");  // the world as the program starts
    MixedScene();
    FullScene();
    VersionZero(argv[1]);
    return 0;
}

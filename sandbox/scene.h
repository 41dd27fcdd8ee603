// A scene: what a scene file holds and an undo step keeps (the gravity setting, the objects, the
// joints and, for a file, a thumbnail), taken from the live world and rebuilt into it.
//
// A Scene is a plain value that owns all of its records: fixed arrays as large as the world's
// tables (MAX_BOXES objects, MAX_JOINTS joints), so it is copied, kept and dropped like any
// struct and nothing in it is ever freed by hand.
#pragma once
#include <cstdint>

// One object: position and size in pixels, angle in radians, velocities in world units.
struct box_savetype {
    uint8_t shape;    // 0 box, else circle
    uint8_t dynamic;  // 1 dynamic, else static
    float x, y;
    float w, h;  // half width and half height; a circle's radius in w
    float angle;
    float vx, vy;
    float omega;
};

// joint_savetype.type: a pin (revolute joint) or a bar (distance joint).
enum : uint8_t { JOINT_PIN = 0, JOINT_BAR = 1 };

struct joint_savetype {
    uint8_t type;  // JOINT_PIN or JOINT_BAR
    int16_t a, b;  // positions in boxindex order
    float anchor1[2];
    float anchor2[2];  // a pin's is never read
};

enum {
    SCENE_MAX_OBJECTS = 200,  // record 0, the anchor object, included
    SCENE_MAX_JOINTS = 100,
    SCENE_THUMB_W = 40,
    SCENE_THUMB_H = 45,
    SCENE_THUMB_PIXELS = SCENE_THUMB_W * SCENE_THUMB_H,
};

struct Scene {
    uint16_t version;      // of the file it was read from; 1 for a capture
    int16_t gravity_word;  // the gravity setting
    uint16_t thumb[SCENE_THUMB_PIXELS];
    // Objects in boxindex order. Record 0 stands for the anchor object and is never rebuilt: a
    // capture leaves it zero, the resume file keeps its own state there.
    uint16_t object_count;
    box_savetype objects[SCENE_MAX_OBJECTS];
    uint16_t joint_count;
    joint_savetype joint_recs[SCENE_MAX_JOINTS];
};

// What a capture does besides taking the records.
enum SceneCapture {
    // The world as it stands (an undo step): no thumbnail, nothing removed.
    SCENE_AS_IS,
    // For a file: the thumbnail is composed first. Its update removes the objects marked out of
    // play, which may lie anywhere past the play area's edge and must not go into a file.
    SCENE_WITH_THUMBNAIL,
    // For a file whose picture does not matter: that update without the composition; the
    // thumbnail is black.
    SCENE_BLACK_THUMBNAIL,
};

// Fills scene from the live world.
void Scene_Capture(Scene* scene, SceneCapture how);
// Rebuilds the live world from scene: the gravity setting, the objects, then the joints. The
// records come from a capture or from a file that passed the scene checks.
void Scene_Restore(const Scene& scene);

// The parts of a capture and a restore, over record arrays: SaveBoxes writes records 1 to
// nboxes - 1 (record 0 untouched), SaveJoints njoints records; LoadBoxes replaces every object
// with records 1 to count - 1, LoadJoints every joint with count records.
void SaveBoxes(box_savetype* recs);
void SaveJoints(joint_savetype* recs);
void LoadBoxes(short count, const box_savetype* recs);
void LoadJoints(short count, const joint_savetype* recs);

// Composes the world as a thumbnail into thumb (SCENE_THUMB_PIXELS): a full update (which
// removes the objects marked out of play), the world drawn without the quit button and without
// anti-aliasing, then sampled by Save_SampleThumb.
void CreateMini(uint16_t* thumb);
// The thumbnail rule: thumbnail pixel (tx, ty) is the first non-black pixel of the screen's 6 x 6
// block at (6 tx, 6 ty), rows top to bottom, each left to right; 0 if all are black.
void Save_SampleThumb(const uint16_t* screen, uint16_t* thumb);

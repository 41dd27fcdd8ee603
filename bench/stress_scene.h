// The sandbox set up as SandboxMain does (headless shell, window, menu, picker, undo ring) and the
// stress scene the benchmarks and the instruction count run on: the object table full (the world
// set-up's five and 195 dynamic boxes and circles of mixed sizes stacked from wall to wall) and
// 100 joints (50 pins, 50 bars), left to fall and pile up before anything is measured.
#pragma once
#include <cstdint>

// Once per process: engine, headless window, world, menu, picker and undo ring.
void Stress_InitSandbox();
// A fresh world holding the stress scene after `settle` frames of the real loop. The same call
// always gives the same state (Box2D is deterministic) and the same frame buffer, whatever ran
// before, so every benchmark starts alike. Without joints, the same objects alone.
void Stress_BuildScene(int settle, bool joints = true);
// The start state of a fresh program: the world set-up's five boxes, the menu, a fresh history.
void Stress_FreshWorld();
// Frames of the real loop (RunFrame) over the current scene.
void Stress_RunFrames(int n);
// Removes the scene folder the sandbox's start-up made (KEL_Path) and the files in it: for the
// programs that run a world and leave nothing behind (atexit).
void Stress_RemoveSceneFolder();

enum { STRESS_OBJECTS = 195, STRESS_PINS = 50, STRESS_BARS = 50, STRESS_SETTLE = 90 };

// The step trace of the equivalence check: b2World::Step wrapped at link time
// (-Wl,--wrap=_ZN7b2World4StepEfii), writing after every step one record of every body's state,
// so that the same worlds stepped by the patched Box2D and by the unpatched one (box2d_ref) can be
// compared step by step (tools/equiv_check.py).
//
// The environment sets it up (it is off without TILT_STEP_TRACE):
//   TILT_STEP_TRACE=FILE       records go to FILE
//   TILT_STEP_TRACE=DIR/       one file per process in DIR, named after its run (a hash of the
//                              script it runs and its arguments that are not paths) and the
//                              how-manieth process of that run it is
//   TILT_STEP_TRACE_MAX=N      no records after N steps (StepTrace_Full() then says so)
//   TILT_STEP_TRACE_UNLIMITED=1  the patched side steps with no event budget (SetTOIEventBudget(-1))
//   TILT_STEP_TRACE_CONTACTS=1   the hash holds every contact as well (list order, bodies,
//                              flags, manifold points), to compare two patched builds
// Only headless runs without the sensor thread are traced: their input comes from the script and
// the virtual clock alone, so the same run steps the same world every time.
#pragma once
#include <cstdint>

// One record a step, 16 bytes, in the machine's byte order.
struct StepRecord {
    uint64_t hash;     // FNV-1a of every body's position, angle, velocities and awake flag (bits)
    int32_t bodies;    // the world's body count
    int16_t events;    // time-of-impact events of the step (the patched side; -1 on the reference)
    uint8_t reached;   // the step went past the event budget (the patched side)
    uint8_t ref;       // 1: stepped by the unpatched Box2D
};
static_assert(sizeof(StepRecord) == 16, "the trace's record is 16 bytes");

// Records go to `path` from now on (replacing the environment's choice).
void StepTrace_Open(const char* path);
// True once TILT_STEP_TRACE_MAX steps are recorded.
bool StepTrace_Full();
// Steps recorded so far.
long StepTrace_Steps();

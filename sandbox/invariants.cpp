// Consistency rules of the tables: checked after every frame by the soak and the fuzzers.
#include "invariants.h"

#include <cmath>
#include <unordered_set>

#include "Boxes.h"
#include "main.h"
#include "undo.h"

// Compares the bookkeeping tables with each other and with the bodies and joints Box2D actually
// holds. CheckInvariants runs the checks in a fixed order, and the first one to fail ends the run
// with its text. Slot numbers are proved in range before later checks index with them, and the
// world's lists are gathered into sets so that table pointers can be looked up. Nothing is
// repaired or changed.
static bool Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Marks each value of list[from..to-1] in seen; false when one is out of 0..n-1 or repeats.
static bool MarkAll(const int16_t* list, int from, int to, bool* seen, int n) {
    for (int k = from; k < to; k++) {
        const int v = list[k];
        // The range test comes first, so seen is never indexed outside its n entries.
        if (v < 0 || v >= n || seen[v]) return false;
        seen[v] = true;
    }
    return true;
}

static const char* CheckObjectSlots() {
    if (nboxes < 1 || nboxes > MAX_BOXES) return "nboxes outside 1..200";
    bool seen[MAX_BOXES] = {};
    // Both calls share seen, so a slot both in use and free counts as a repeat. With nboxes 5, 5
    // used and 195 free entries, all distinct and in 0..199, must cover every slot.
    if (!MarkAll(boxindex, 0, nboxes, seen, MAX_BOXES) || !MarkAll(freebox, nboxes, MAX_BOXES, seen, MAX_BOXES))
        return "boxindex and freebox are not a permutation of the slots";
    return nullptr;
}

static const char* CheckObjects(const std::unordered_set<const b2Body*>& bodies) {
    for (int32_t i = 0; i < nboxes; i++) {
        const box_type& r = boxes[boxindex[i]];
        if (r.state != OBJ_LIVE && r.state != OBJ_REMOVE) return "listed object with state other than 1 or 2";
        // The pointer is only looked up, not followed, so one left from a destroyed body is
        // reported without being read.
        if (!r.body || !bodies.count(r.body)) return "listed object without a body in the world";
    }
    return nullptr;
}

// Every body of the world, listed or not: one NaN body spreads to whatever touches it.
static const char* CheckBodies(const b2World* world) {
    for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        if (!Finite(b->GetPosition()) || !std::isfinite(b->GetAngle())) return "body position or angle not finite";
        if (!Finite(b->GetLinearVelocity()) || !std::isfinite(b->GetAngularVelocity()))
            return "body velocity not finite";
    }
    return nullptr;
}

static const char* CheckJoints(const std::unordered_set<const b2Joint*>& live) {
    // Must precede the loop, which fills slots up to njoints.
    if (njoints > MAX_JOINTS) return "njoints above 100";
    int16_t slots[MAX_JOINTS];
    for (int j = 0; j < njoints; j++) {
        const joint_type& r = joints[j];
        if (r.state != JOINT_LIVE) return "joint record below njoints with state other than 1";
        // Equal null tests mean both pointers are set or neither is; past this line, the one that
        // is set can be picked.
        if ((r.revolute != nullptr) == (r.distance != nullptr)) return "joint record without exactly one joint";
        if (!live.count(r.revolute ? r.revolute : r.distance)) return "joint record whose joint is not in the world";
        slots[j] = (int16_t)r.slot;
    }
    bool seen[MAX_JOINT_SLOTS] = {};
    if (!MarkAll(slots, 0, njoints, seen, MAX_JOINT_SLOTS) ||
        !MarkAll(freejoints, njoints, MAX_JOINT_SLOTS, seen, MAX_JOINT_SLOTS))
        return "joint slots and freejoints are not a permutation of the joint slots";
    return nullptr;
}

const char* CheckInvariants() {
    b2World* world = Box2D_Stuff.world;
    if (!world) return "no world";
    // Goes first because CheckObjects uses boxindex entries as indices unchecked.
    if (const char* e = CheckObjectSlots()) return e;

    std::unordered_set<const b2Body*> bodies;
    for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext()) bodies.insert(b);
    if (const char* e = CheckObjects(bodies)) return e;
    if (const char* e = CheckBodies(world)) return e;

    std::unordered_set<const b2Joint*> live;
    for (const b2Joint* j = world->GetJointList(); j; j = j->GetNext()) live.insert(j);
    if (const char* e = CheckJoints(live)) return e;

    if (!(0 <= undo.cursor && undo.cursor <= undo.top && undo.top <= UNDO_ENTRIES - 1))
        return "undo cursor and top outside 0 <= cursor <= top <= 99";
    return nullptr;
}

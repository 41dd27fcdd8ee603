// The state dump: field names and order are fixed, tests and tools read them.
#include "dump.h"

#include <cmath>
#include <cstdio>

#include "Boxes.h"
#include "GUI_Save.h"
#include "undo.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "kel_host.h"
#include "kel_safewrite.h"
#include "main.h"

// A float as a JSON number (always with a fraction or exponent), null when not finite.
static void PutFloat(FILE* f, float v) {
    // JSON has no token for NaN or infinity, and printf would write "nan" or "inf", which a JSON
    // parser rejects.
    if (!std::isfinite(v)) {
        std::fputs("null", f);
        return;
    }
    char buf[32];
    // Nine significant digits are enough to read back the same float bit for bit.
    std::snprintf(buf, sizeof buf, "%.9g", (double)v);
    std::fputs(buf, f);
    // %.9g drops a zero fraction: 3.0f prints as "3" and gets ".0" appended, while "2.5" and
    // "1e+10" already show that they are floats.
    bool plain = true;
    for (const char* c = buf; *c; c++)
        if (*c == '.' || *c == 'e' || *c == 'n' || *c == 'i') plain = false;
    if (plain) std::fputs(".0", f);
}

// A whole number kept as float (gravity) as a JSON integer when it is one.
static void PutNumber(FILE* f, float v) {
    // The bound of 1e9 keeps the cast inside long even where that has 32 bits. 10.0f gives 10;
    // 0.5f goes to PutFloat.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e9f)
        std::fprintf(f, "%ld", (long)v);
    else
        PutFloat(f, v);
}

static void PutPixelPoint(FILE* f, b2Vec2 p) {
    std::fprintf(f, "[%d, %d]", (int)Phy_ToPixel(p.x), (int)Phy_ToPixel(p.y));
}

static void DumpEditor(FILE* f) {
    const Box2D_Stuff_type& e = Box2D_Stuff;
    // Opens the outermost JSON object and leaves it open; DumpState writes the closing brace after
    // the joints.
    std::fprintf(f,
                 "{\"frame\": %u, \"running\": %d, \"tool\": %d, \"touch_owner\": %d, \"menu_shown\": %d, "
                 "\"move_choice\": %d, \"plot_choice\": %d, \"new_dynamic\": %d, \"joint_centers\": %d, "
                 "\"DivFactor\": %d, \"gravity\": [",
                 (unsigned)kel_framecount, e.running, e.tool, e.touch_owner, menu_shown, e.move_choice,
                 e.plot_choice, e.new_dynamic, e.joint_centers, DivFactor);
    PutNumber(f, gravity.x);
    std::fputs(", ", f);
    PutNumber(f, gravity.y);
    std::fprintf(f, "],\n \"tilt\": [%d, %d], \"picker_open\": %s, \"undo\": {\"cursor\": %d, \"top\": %d},\n",
                 tilt_reading.TiltX.load(), tilt_reading.TiltY.load(), picker_open ? "true" : "false", undo.cursor, undo.top);
    std::fprintf(f, " \"stylus\": {\"held\": %d, \"x\": %d, \"y\": %d},\n", Stylus.held, Stylus.x, Stylus.y);
}

static void DumpObject(FILE* f, int32_t pos) {
    // pos is the place in the boxindex order, slot the record in boxes it leads to; both are
    // written.
    const int16_t slot = boxindex[pos];
    const box_type& r = boxes[slot];
    std::fprintf(f,
                 "  {\"pos\": %d, \"slot\": %d, \"state\": %d, \"shape\": %d, \"dynamic\": %d, \"x\": %d, "
                 "\"y\": %d, \"halfw\": %d, \"halfh\": %d, \"angle\": %d, \"jointcount\": %d, \"awake\": %s",
                 pos, slot, r.state, r.shape, r.dynamic, r.x, r.y, r.halfw, r.halfh, r.angle, r.jointcount,
                 r.body && r.body->IsAwake() ? "true" : "false");
    // Without a body the velocities and angle are written as zero, so each object has the same
    // keys.
    const b2Vec2 v = r.body ? r.body->GetLinearVelocity() : b2Vec2(0.0f, 0.0f);
    std::fputs(", \"vx\": ", f);
    PutFloat(f, v.x);
    std::fputs(", \"vy\": ", f);
    PutFloat(f, v.y);
    std::fputs(", \"omega\": ", f);
    PutFloat(f, r.body ? r.body->GetAngularVelocity() : 0.0f);
    std::fputs(", \"body_angle\": ", f);
    PutFloat(f, r.body ? r.body->GetAngle() : 0.0f);
    std::fputs("}", f);
}

static void DumpJoint(FILE* f, int j) {
    const joint_type& r = joints[j];
    // A record with neither joint set is still labelled "bar", and both its anchors become null.
    b2Joint* b2j = r.revolute ? r.revolute : r.distance;
    std::fprintf(f, "  {\"rec\": %d, \"slot\": %d, \"type\": \"%s\", \"obj1\": %d, \"obj2\": %d, \"anchor1\": ", j,
                 r.slot, r.revolute ? "pin" : "bar", r.obj1, r.obj2);
    if (b2j) {
        PutPixelPoint(f, b2j->GetAnchorA());
        std::fputs(", \"anchor2\": ", f);
        PutPixelPoint(f, b2j->GetAnchorB());
    } else {
        std::fputs("null, \"anchor2\": null", f);
    }
    std::fputs("}", f);
}

static bool WriteState(FILE* f, void*) {
    DumpEditor(f);
    std::fprintf(f, " \"nboxes\": %d,\n \"objects\": [", nboxes);
    for (int32_t i = 0; i < nboxes && i < MAX_BOXES; i++) {
        std::fputs(i ? ",\n" : "\n", f);
        DumpObject(f, i);
    }
    std::fprintf(f, "],\n \"njoints\": %d,\n \"joints\": [", njoints);
    for (int j = 0; j < njoints && j < MAX_JOINTS; j++) {
        std::fputs(j ? ",\n" : "\n", f);
        DumpJoint(f, j);
    }
    std::fputs("]}\n", f);
    return std::ferror(f) == 0;
}

// Written whole under a temporary name and renamed, as pictures are: a reader never sees half a
// dump, and nothing but a regular file is replaced (a FIFO there would hold the run for ever).
// Unsynced: a script may dump every frame, and a dump need not outlast a power cut.
int DumpState(const char* path) { return kel_writefileunsynced(path, WriteState, nullptr); }

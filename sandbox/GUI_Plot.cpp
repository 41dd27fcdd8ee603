// Box, circle, clone and joint tools of the plot tab.
#include "GUI_Plot.h"

#include <cmath>

#include "Boxes.h"
#include "Circles.h"
#include "GUI_Move.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "kel_host.h"
#include "main.h"
#include "slots.h"

namespace {

const uint16_t kPreview = 0x001F;  // blue
const uint16_t kJointLine = 0xFFE0;  // yellow

// Squared distance of the stylus from the joint gesture's press point.
int64_t JointDrag() {
    // The operands are widened to 64 bits before the squares are summed. The press point is stored
    // only when the press hits an object, so the result means something only while temp_joint.obj
    // is not NO_OBJECT; both callers check that too.
    const int64_t dx = (int64_t)Stylus.x - temp_joint.x;
    const int64_t dy = (int64_t)Stylus.y - temp_joint.y;
    return dx * dx + dy * dy;
}

// A gesture's new object where the object table is full: nothing is made, and the user is told
// in the notice box (and on stderr) why nothing appeared. 1 when full.
int WorldFull() {
    if (nboxes < MAX_BOXES) return 0;
    KEL_Notice("World full", "No room for another object: delete one first",
               "the world is full (200 objects): no object was added");
    return 1;
}

// Distance from the press point to the stylus, rounded down: a drag of 3 across and 4 down gives
// 5, one of 1 and 1 gives 1.
uint32_t CircleRadius() {
    const int64_t dx = (int64_t)Box2D_Stuff.start_x - Stylus.x;
    const int64_t dy = (int64_t)Box2D_Stuff.start_y - Stylus.y;
    return (uint32_t)std::sqrt((double)(dx * dx + dy * dy));
}

// The held object's box turned by move.angle, centred on the stylus.
void ShowClonePreviewBox() {
    // Angles count 512 steps to a turn, so adding 128 (a quarter turn) reads the cosine from the
    // sine table, and the mask wraps negative angles into range. The table values carry 8 fraction
    // bits, which is why the centre is scaled by 256 and each corner shifted back by 8.
    const int32_t cs = KEL_SIN[(move.angle + 128) & 511];
    const int32_t sn = KEL_SIN[move.angle & 511];
    const int32_t w = move.size_x, h = move.size_y;
    const int32_t X = 256 * Stylus.x, Y = 256 * Stylus.y;
    ShowBox((int16_t)((X - cs * w - sn * h) >> 8), (int16_t)((Y + cs * h - sn * w) >> 8),
            (int16_t)((X + cs * w - sn * h) >> 8), (int16_t)((Y + cs * h + sn * w) >> 8),
            (int16_t)((X + cs * w + sn * h) >> 8), (int16_t)((Y - cs * h + sn * w) >> 8),
            (int16_t)((X - cs * w + sn * h) >> 8), (int16_t)((Y - cs * h - sn * w) >> 8), kPreview);
}

// Copies all that the preview and the new object need, so the rest of the gesture no longer reads
// the source object's record.
void TakeForClone(int16_t obj) {
    const box_type& r = boxes[obj];
    move.obj = obj;
    move.dynamic = r.dynamic;
    move.shape = r.shape;
    Box2D_Stuff.touch_owner = TOUCH_TOOL;
    move.angle = (int16_t)r.angle;
    // For a circle halfw is the radius, so size_x alone describes it.
    move.size_x = (int16_t)r.halfw;
    move.size_y = (int16_t)r.halfh;
}

// The objects under the release point: a starts as the gesture's first object (or NO_OBJECT); each other
// object found, anchor object included, fills a, then b, and the scan stops once b is set.
void ScanJointEnds(int16_t* a, int16_t* b) {
    *b = NO_OBJECT;
    // Starts at list position 0, where GetTouched starts at 1, so the world's anchor object can be
    // found here but is not picked by a press.
    for (int32_t i = 0; i < nboxes; i++) {
        const int16_t s = boxindex[i];
        // Skipping the object already in a keeps it from being joined to itself.
        if (s == *a || !Gui_PointInObject(s, Stylus.x, Stylus.y)) continue;
        if (*a == NO_OBJECT) {
            *a = s;
        } else {
            *b = s;
            return;
        }
    }
}

b2Vec2 ToWorld(int32_t x, int32_t y) { return b2Vec2(PixelsToWorld(x), PixelsToWorld(y)); }

// Local anchors for a pin at the objects' centres; places the objects as needed and returns
// the marker position in (mx, my).
void PinAtCenters(b2RevoluteJointDef& def, int16_t a, int16_t b, int32_t* mx, int32_t* my) {
    const int16_t sx = Stylus.x, sy = Stylus.y;
    const int16_t ax = (int16_t)boxes[a].x, ay = (int16_t)boxes[a].y;
    const int16_t bx = (int16_t)boxes[b].x, by = (int16_t)boxes[b].y;
    def.referenceAngle = 0.0f;
    def.localAnchorA.SetZero();
    def.localAnchorB.SetZero();
    *mx = sx;
    *my = sy;
    // The world stays put and so does b: the anchor on the world's side is the offset to b's
    // centre, and the marker goes there instead of under the stylus.
    if (a == boxindex[0]) {
        def.localAnchorA.Set(PixelsToWorld(bx) - PixelsToWorld(ax), PixelsToWorld(by) - PixelsToWorld(ay));
        *mx = bx;
        *my = by;
    } else if (boxes[a].dynamic == 0) {
        // A fixed a keeps its place and b is moved onto the stylus. This test comes before the one
        // for b, so when both are fixed, b is the one that moves.
        def.localAnchorA.Set(PixelsToWorld(sx) - PixelsToWorld(ax), PixelsToWorld(sy) - PixelsToWorld(ay));
        SetObjectPos(b, sx, sy);
    } else if (boxes[b].dynamic == 0) {
        def.localAnchorB.Set(PixelsToWorld(sx) - PixelsToWorld(bx), PixelsToWorld(sy) - PixelsToWorld(by));
        SetObjectPos(a, sx, sy);
    } else {
        // With both movable, the two centres meet at the stylus and both local anchors stay zero.
        SetObjectPos(a, sx, sy);
        SetObjectPos(b, sx, sy);
    }
}

void CreateMarker(uint32_t sprite, int32_t x, int32_t y) {
    KEL_CreateSprite(sprite, pin_spr, pin_spr->width, pin_spr->height, x, y);
}

}  // namespace

// Runs on each frame of the gesture: the press fixes one corner, holding previews the box, and the
// release creates it. The corner is kept in Box2D_Stuff because it must outlast the call.
void Gui_PlotBox() {
    if (Stylus.pressed) {
        Box2D_Stuff.touch_owner = TOUCH_TOOL;
        Box2D_Stuff.start_x = Stylus.x;
        Box2D_Stuff.start_y = Stylus.y;
    }
    const int32_t x0 = Box2D_Stuff.start_x, y0 = Box2D_Stuff.start_y;
    const int32_t sx = Stylus.x, sy = Stylus.y;
    if (Stylus.held)
        ShowBox((int16_t)x0, (int16_t)y0, (int16_t)sx, (int16_t)y0, (int16_t)sx, (int16_t)sy, (int16_t)x0,
                (int16_t)sy, kPreview);
    // WorldFull comes second so that its notice appears only on a release. The halves are whole
    // pixels and the half sizes carry a sign: from x 100 to 141 the centre is 120 and the half
    // width -20.
    if (Stylus.released && !WorldFull())
        Phy_CreateBox(Box2D_Stuff.world, Box2D_Stuff.new_dynamic, (float)((x0 + sx) / 2), (float)((y0 + sy) / 2),
                      (float)((x0 - sx) / 2), (float)((y0 - sy) / 2));
}

void Gui_PlotCircle() {
    if (Stylus.pressed) {
        Box2D_Stuff.touch_owner = TOUCH_TOOL;
        Box2D_Stuff.start_x = Stylus.x;
        Box2D_Stuff.start_y = Stylus.y;
    }
    if (Stylus.held)
        ShowCircle((int16_t)Box2D_Stuff.start_x, (int16_t)Box2D_Stuff.start_y, (int16_t)CircleRadius(), 0, kPreview);
    if (Stylus.released && !WorldFull())
        Phy_CreateCircle(Box2D_Stuff.world, Box2D_Stuff.new_dynamic, (float)Box2D_Stuff.start_x,
                         (float)Box2D_Stuff.start_y, (float)CircleRadius());
}

void Gui_PlotClone() {
    if (Stylus.held) {
        // Tested on every held frame, not just at the press, so a stylus that lands on empty space
        // can still slide onto an object and take it.
        if (move.obj == NO_OBJECT) {
            const int16_t obj = GetTouched();
            if (obj == NO_OBJECT) return;
            TakeForClone(obj);
        }
        if (move.shape == SHAPE_BOX)
            ShowClonePreviewBox();
        else
            ShowCircle(Stylus.x, Stylus.y, move.size_x, 0, kPreview);
        return;
    }
    // WorldFull is asked last, so a release with nothing taken gives no notice.
    if (!Stylus.released || move.obj == NO_OBJECT || WorldFull()) return;
    const float sx = Stylus.x, sy = Stylus.y;
    if (move.shape == SHAPE_BOX)
        Phy_CreateBoxEx(Box2D_Stuff.world, move.dynamic, sx, sy, move.size_x, move.size_y, move.angle);
    else
        Phy_CreateCircle(Box2D_Stuff.world, move.dynamic, sx, sy, move.size_x);
}

void Gui_PlotJoint() {
    if (Stylus.pressed) {
        // Assigned even when nothing was hit, which clears the object left from the previous
        // gesture.
        temp_joint.obj = GetTouched();
        if (temp_joint.obj != NO_OBJECT) {
            temp_joint.x = Stylus.x;
            temp_joint.y = Stylus.y;
        }
    }
    // The limit is on the squared distance: 3 pixels sideways (9) still counts as a tap, 4 pixels
    // (16) as a drag.
    if (Stylus.held && temp_joint.obj != NO_OBJECT && JointDrag() > 15) {
        int32_t tx = temp_joint.x, ty = temp_joint.y;
        if (Box2D_Stuff.joint_centers == 1) {
            tx = boxes[temp_joint.obj].x;
            ty = boxes[temp_joint.obj].y;
        }
        KEL_VectoAddLine(3, Stylus.x, Stylus.y, tx, ty, kJointLine, 32);
    }
    if (!Stylus.released) return;
    // The object pressed on may have left play during the gesture; its body is gone then.
    if (temp_joint.obj != NO_OBJECT && boxes[temp_joint.obj].state != OBJ_LIVE) return;
    // A drag from an object ties a distance joint; a tap, or a press on empty space however far it
    // moved, makes a pin.
    if (JointDrag() > 15 && temp_joint.obj != NO_OBJECT)
        PlotDistanceJoint();
    else
        PlotRevoluteJoint();
}

void PlotRevoluteJoint() {
    int16_t a = temp_joint.obj, b;
    ScanJointEnds(&a, &b);
    if (a != NO_OBJECT && b == NO_OBJECT) {
        b = a;
        a = boxindex[0];  // pinned to the world
    }
    if (a == NO_OBJECT || b == NO_OBJECT) return;
    // Checked before PinAtCenters can move an object, so running out of joint records leaves the
    // world unchanged.
    const int j = FreeJointRecord();
    if (j < 0) return;

    b2RevoluteJointDef def;
    def.bodyA = boxes[a].body;
    def.bodyB = boxes[b].body;
    int32_t mx = Stylus.x, my = Stylus.y;
    // Initialize derives both local anchors from the stylus point with the bodies where they are,
    // so nothing moves.
    if (Box2D_Stuff.joint_centers == 0)
        def.Initialize(boxes[a].body, boxes[b].body, ToWorld(Stylus.x, Stylus.y));
    else
        PinAtCenters(def, a, b, &mx, &my);
    def.collideConnected = false;
    def.enableLimit = false;
    def.enableMotor = false;
    // Stores the record's index in the Box2D joint, linking it back to joints[j].
    def.userData.pointer = (uintptr_t)j;

    // Exactly one of the two pointers is set; DeleteTouchedJoint uses that to choose which joint
    // to destroy and whether a second marker exists.
    joints[j].revolute = Box2D_Stuff.world->CreateJoint(&def);
    joints[j].distance = nullptr;
    RecordJoint(j, a, b);
    CreateMarker(PinMarkerSlot(joints[j].slot), mx, my);
}

void PlotDistanceJoint() {
    int16_t a = temp_joint.obj, b;
    ScanJointEnds(&a, &b);
    if (a == NO_OBJECT) return;
    if (b == NO_OBJECT) b = boxindex[0];  // tied to the world
    const int j = FreeJointRecord();
    if (j < 0) return;

    int32_t x1 = temp_joint.x, y1 = temp_joint.y, x2 = Stylus.x, y2 = Stylus.y;
    // In centre mode the ends move to the objects' centres, but an end tied to the world stays at
    // the release point, as the world's centre was not what the user pointed at.
    if (Box2D_Stuff.joint_centers == 1) {
        x1 = boxes[a].x;
        y1 = boxes[a].y;
        if (b != boxindex[0]) {
            x2 = boxes[b].x;
            y2 = boxes[b].y;
        }
    }
    b2DistanceJointDef def;
    // The distance between these two points becomes the joint's rest length.
    def.Initialize(boxes[a].body, boxes[b].body, ToWorld(x1, y1), ToWorld(x2, y2));
    // Unlike pinned objects, which usually overlap at the pin, the two ends here may still
    // collide.
    def.collideConnected = true;
    def.userData.pointer = (uintptr_t)j;

    joints[j].revolute = nullptr;
    joints[j].distance = Box2D_Stuff.world->CreateJoint(&def);
    RecordJoint(j, a, b);
    CreateMarker(PinMarkerSlot(joints[j].slot, 0), temp_joint.x, temp_joint.y);
    CreateMarker(PinMarkerSlot(joints[j].slot, 1), Stylus.x, Stylus.y);
}

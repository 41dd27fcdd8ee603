// The sandbox's spine: editor state, world set-up, frame loop, per-frame update.
#include "main.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Boxes.h"
#include "Circles.h"
#include "GUI_Keys.h"
#include "GUI_Move.h"
#include "GUI_Plot.h"
#include "GUI_Save.h"
#include "undo.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "dump.h"
#include "fat.h"
#include "invariants.h"
#include "kel_assets.h"
#include "kel_host.h"
#include "resume.h"
#include "sensor.h"
#include "slots.h"

Box2D_Stuff_type Box2D_Stuff;
b2Vec2 gravity(0.0f, 3.0f);
// Without a sensor the reading stays a fixed downward tilt: gravity (0, 10) at the start setting 60.
_SENSORDATA tilt_reading = {{0, 600}, 0, 0};

static const float kTimeStep = 1.0f / 30.0f;
static const int kIterations = 10;
const int32_t kTOIEventBudget = 200;

b2Vec2 GravityFromTilt(int16_t tiltx, int16_t tilty, int16_t divisor) {
    if (divisor == 0) return b2Vec2(0.0f, 0.0f);
    // Integer division in int: -32768 / -1 cannot trap after promotion.
    return b2Vec2((float)(tiltx / divisor), (float)(tilty / divisor));
}

void UpdateGravity() {
    // The sensor thread overwrites the reading without a lock; each value is read once.
    const int16_t tx = tilt_reading.TiltX.load(std::memory_order_relaxed);
    const int16_t ty = tilt_reading.TiltY.load(std::memory_order_relaxed);
    const b2Vec2 g = GravityFromTilt(tx, ty, DivFactor);
    const bool changed = g.x != gravity.x || g.y != gravity.y;
    gravity = g;
    Box2D_Stuff.world->SetGravity(gravity);
    // Box2D leaves sleeping bodies alone when gravity changes; tilting must move resting objects.
    if (changed) WakeUpAll();
}

void InitGround() { Phy_CreateBox(Box2D_Stuff.world, 0, 120, 264, 200, 4); }

void InitWorld() {
    gravity.Set(0.0f, 3.0f);
    // A world left from an earlier set-up (tests build several) is released first.
    delete Box2D_Stuff.world;
    Box2D_Stuff.world = new b2World(gravity);
    Box2D_Stuff.world->SetAllowSleeping(true);
#ifndef TILT_BOX2D_REF  // the unpatched Box2D the equivalence check steps has no budget
    Box2D_Stuff.world->SetTOIEventBudget(kTOIEventBudget);
#endif
    b2World* world = Box2D_Stuff.world;

    KEL_LoadVectoBg(3);
    KEL_LoadVectoBg(2);
    KEL_SetWindowLimits(1, 0, 0, 239, 271);
    kel_bg[2].window = 1;
    KEL_LoadTextBg(1);

    InitTables();
    Phy_CreateBox(world, 0, 241, 321, 1, 1);  // the anchor object, slot 0
    Phy_CreateBox(world, 0, 235, 0, 5, 320);  // right wall
    Phy_CreateBox(world, 0, 0, 0, 240, 5);    // top wall
    Phy_CreateBox(world, 0, 0, 0, 5, 320);    // left wall
    InitGround();

    move.obj = NO_OBJECT;

    Box2D_Stuff.touch_owner = TOUCH_NOBODY;
    Box2D_Stuff.tool = kStartTool;
    Box2D_Stuff.running = 1;
    Box2D_Stuff.move_choice = 0;
    Box2D_Stuff.plot_choice = 0;
    Box2D_Stuff.new_dynamic = 1;
    Box2D_Stuff.joint_centers = 0;
}

static void UpdateObjects() {
    int32_t i = 0;
    while (i < nboxes) {
        const int16_t s = boxindex[i];
        box_type& r = boxes[s];
        if (r.state == OBJ_REMOVE) {
            Box2D_Stuff.world->DestroyBody(r.body);  // the listener drops its joints
            FreeListPosition(i);
            continue;  // the moved entry is handled in this pass
        }
        if (r.state != OBJ_FREE) {
            if (r.jointcount != 0) r.body->SetAwake(true);
            if (r.shape == SHAPE_BOX)
                Phy_UpdateBox((unsigned char)s);
            else if (r.shape == SHAPE_CIRCLE)
                Phy_UpdateCircle((unsigned char)s);
        }
        i++;
    }
}

static void PlaceSprite(uint16_t id, int16_t x, int16_t y) {
    KEL_SpriteEntry* e = kel_sprites[id];
    if (!e) return;
    e->x = x;
    e->y = y;
}

static void UpdateJoints() {
    // The bars' lines, in joint order, appended together at the end.
    int32_t bars[4 * MAX_JOINTS];
    int32_t nbars = 0;
    for (int j = 0; j < njoints; j++) {
        const joint_type& r = joints[j];
        if (r.state == JOINT_FREE) continue;
        const uint16_t spr = PinMarkerSlot(r.slot);
        if (r.revolute) {
            const b2Vec2 a = r.revolute->GetAnchorA();
            PlaceSprite(spr, (int16_t)Phy_ToPixel(a.x), (int16_t)Phy_ToPixel(a.y));
        } else if (r.distance) {
            const b2Vec2 a = r.distance->GetAnchorA();
            const b2Vec2 b = r.distance->GetAnchorB();
            const int16_t ax = (int16_t)Phy_ToPixel(a.x), ay = (int16_t)Phy_ToPixel(a.y);
            const int16_t bx = (int16_t)Phy_ToPixel(b.x), by = (int16_t)Phy_ToPixel(b.y);
            PlaceSprite(spr, ax, ay);
            PlaceSprite((uint16_t)(spr + 1), bx, by);
            int32_t* bar = bars + 4 * nbars++;
            bar[0] = ax, bar[1] = ay, bar[2] = bx, bar[3] = by;
        }
    }
    KEL_VectoAddLines(3, bars, nbars, 0xFFE0, 32);
}

void UpdateAll(unsigned char full) {
    UpdateObjects();
    UpdateJoints();
    // The menu bar is only rebuilt when the stylus is on it or a full redraw is asked for.
    if (full || Stylus.y > 272)
        KEL_SetRefreshLimits(0, 0, 239, 319);
    else
        KEL_SetRefreshLimits(0, 0, 239, 271);
}

void WakeUpAll() {
    for (int32_t i = 0; i < nboxes; i++) {
        box_type& r = boxes[boxindex[i]];
        if (r.state != OBJ_FREE && r.body) r.body->SetAwake(true);
    }
}

static void RunTool(uint8_t tool) {
    if (const ToolRow* t = FindTool(tool)) t->run();
}

void Gui_CheckAction() {
    if (Box2D_Stuff.touch_owner != TOUCH_MENU) {
        RunTool(Box2D_Stuff.tool);
        // Every gesture that was not the menu's ends with an undo snapshot.
        if (Stylus.released) Undo_Save();
    }
    if (Stylus.held == 0) move.obj = NO_OBJECT;
}

// True while the main loop waits for its frame's end: the moment the world may be kept from
// outside (the page going away); never inside a picker's loop, whose screen borrows the save record.
static bool in_main_wait = false;

static int KeepWorldNow() {
    if (!kel_keepworld || !in_main_wait || picker_open) return 0;
    return Resume_Save();
}

// Where the platform may end the program without notice (a browser tab): the world is kept after
// every snapshot pushed onto the undo ring or taken from it, every change of play state or gravity
// setting, and every 5 seconds of running, so that such an end loses at most those seconds.
static void KeepOften() {
    static uint32_t pushes = 0, since = 0;
    static int16_t cursor = 0, gravity = 0;
    static uint8_t running = 0;
    static bool first = true;
    const bool changed = first || pushes != undo_pushes || cursor != undo.cursor || gravity != DivFactor ||
                         running != Box2D_Stuff.running;
    first = false;
    if (Box2D_Stuff.running) since++;
    if (!changed && since < 150) return;
    pushes = undo_pushes;
    cursor = undo.cursor;
    gravity = DivFactor;
    running = Box2D_Stuff.running;
    since = 0;
    Resume_Save();
}

void RunFrame() {
    KEL_ResetVecto(3);
    Gui_CheckButtons();
    Gui_CheckKeys();
    // Work the page asked for (a share link's capture or load) waits for a gesture's end.
    if (!Stylus.held && !Stylus.released) KEL_RunSceneWork();
    Gui_CheckAction();
    UpdateGravity();
    if (Box2D_Stuff.running) {
        Box2D_Stuff.world->Step(kTimeStep, kIterations, kIterations);
        RemoveNonFiniteBodies();
    }
    UpdateAll(load_used);
    load_used = 0;
    kel_worldrunning = Box2D_Stuff.running;
    in_main_wait = true;
    KEL_Refresh();
    in_main_wait = false;
}

static bool QuitRequested() { return (Stylus.pressed && KEL_SpriteTouched(SPR_QUIT)) || kel_quitrequest; }


// A scene file from outside (the page's upload) is judged by the load screen's own reader and
// checks; the scene it reads is dropped again, so nothing in the world changes.
static int SceneFileAccepted(const char* name) {
    static Scene checked;  // about 13 KB: kept off the stack
    return std::strlen(name) < FILENAME_LEN && FatLoad(name, &checked);
}

// The page's share link: the live world captured into a file, or a kept scene loaded.
static int SceneWork(int work, const char* name) {
    if (work == KEL_SCENE_CAPTURE) return Gui_CaptureFile(name);
    if (work == KEL_SCENE_LOAD) return Gui_LoadFile(name);
    return 0;
}

// The first start says what to do first, for six seconds, over the example scenes' world: the
// same words in both builds, since a page may run on a phone or a computer.
static void TellFirstSteps() {
    KEL_Notice("Drag to draw", "With the mouse or a finger. Hold a tool button for its help. Arrows or tilt tip the world.",
               "first start: draw with the mouse or a finger; hold a tool button to see what it does; the arrow "
               "keys or tilting the device tip the world; Load State holds the example scenes");
    Gui_KeepNotice(180);
}

void SetClipColours() {
    // White and red objects, yellow bars and markers, the blue rubber band, over the black world.
    static const Color16 outlines[] = {0xFFFF, 0xF800, 0xFFE0, 0x001F};
    KEL_ClipBlends(0x0000, outlines, 4);
}

int SandboxMain() {
    KEL_Init();
    KEL_SetFrameRate(30);
    CreateNewMiniview();
    KEL_BgLoadGif16bit(15, save_back);
    kel_bg[15].alpha = 0;
    kel_tilt = &tilt_reading;  // the host's own tilt (script, arrow keys) lands in the reading
    SensorStart(&tilt_reading);

    InitWorld();
    Gui_InitSprites();
    InitSave();
    FatFinishRewrites();    // in-place rewrites killed midway
    FatRemoveStaleFiles();  // temporary files of saves killed midway
    // The world left when the program last ended, before the first undo snapshot takes it.
    if (kel_keepworld) {
        if (kel_freshstart)
            Resume_Claim();
        else
            Resume_Load();
    }
    InitUndo();
    Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
    SetClipColours();
    KEL_AppHooks hooks = {};
    hooks.dump = DumpState;
    hooks.check = CheckInvariants;
    hooks.scenecheck = SceneFileAccepted;
    hooks.notice = Gui_HostNotice;
    hooks.keep = KeepWorldNow;  // refuses outside the main loop's frame wait
    hooks.scenework = SceneWork;
    KEL_SetAppHooks(hooks);
    if (kel_firststart) TellFirstSteps();
    KEL_Refresh();

    do {
        RunFrame();
        if (kel_keepoften && kel_keepworld) KeepOften();
    } while (!QuitRequested());

    // However the program ends, the world is kept for the next start.
    if (kel_keepworld) Resume_Save();
    SensorEnd();
    return 0;
}

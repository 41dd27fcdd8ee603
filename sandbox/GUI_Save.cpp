// Scene snapshots, the undo ring, and the save/load picker with thumbnails.
#include "GUI_Save.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Boxes.h"
#include "Circles.h"
#include "GUI_Keys.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "kel_assets.h"
#include "kel_host.h"
#include "kel_main.h"
#include "main.h"

undo_type undo;
uint32_t undo_pushes = 0;
uint16_t new_miniview[40 * 45];
uint16_t miniview[40 * 45];
uint16_t palette[256];
uint8_t picker_open;

// ---------------------------------------------------------------------------------------------
// Snapshots.

void SaveBoxes(box_savetype* recs) {
    if (nboxes < 2) return;
    for (int32_t i = 1; i < nboxes; i++) {
        const box_type& o = boxes[boxindex[i]];
        const b2Vec2 p = o.body->GetPosition();
        const b2Vec2 v = o.body->GetLinearVelocity();
        box_savetype& r = recs[i];
        r.shape = o.shape;
        r.dynamic = o.dynamic;
        r.x = (float)(p.x * 20.0);
        r.y = (float)(p.y * 20.0);
        r.w = (float)o.halfw;
        r.h = (float)o.halfh;
        r.angle = Fat_FitAngle(o.body->GetAngle());
        r.vx = v.x;
        r.vy = v.y;
        r.omega = o.body->GetAngularVelocity();
    }
}

// An anchor within the file's distance from its object, judged from the position SaveBoxes
// writes for it. The anchor object (position 0) never moves: its anchors stay as they are.
static void FitAnchor(float* anchor, int16_t obj, int16_t position) {
    if (position <= 0) return;
    const b2Vec2 p = boxes[obj].body->GetPosition();
    Fat_FitAnchor(anchor, (float)(p.x * 20.0), (float)(p.y * 20.0));
}

void SaveJoints(joint_savetype* recs) {
    // Object slot -> position in boxindex order.
    int16_t position[MAX_BOXES];
    for (int k = 0; k < MAX_BOXES; k++) position[k] = -1;
    for (int32_t i = 0; i < nboxes; i++) position[boxindex[i]] = (int16_t)i;
    for (int j = 0; j < njoints; j++) {
        const joint_type& jt = joints[j];
        joint_savetype& r = recs[j];
        std::memset(&r, 0, sizeof r);
        r.type = jt.revolute != nullptr ? 0 : 1;
        r.a = position[jt.obj1];
        r.b = position[jt.obj2];
        const b2Joint* joint = jt.revolute != nullptr ? jt.revolute : jt.distance;
        const b2Vec2 a1 = joint->GetAnchorA();
        r.anchor1[0] = a1.x;
        r.anchor1[1] = a1.y;
        FitAnchor(r.anchor1, jt.obj1, r.a);
        if (r.type == 1) {
            const b2Vec2 a2 = joint->GetAnchorB();
            r.anchor2[0] = a2.x;
            r.anchor2[1] = a2.y;
            FitAnchor(r.anchor2, jt.obj2, r.b);
        }
    }
}

void LoadBoxes(short count, box_savetype* recs) {
    ClearAll();
    UpdateAll(0);
    b2World* world = Box2D_Stuff.world;
    for (int i = 1; i < count; i++) {
        const box_savetype& r = recs[i];
        // Only 1 means dynamic; the table keeps 0 or 1, which index the outline colours.
        const unsigned char dynamic = r.dynamic == 1 ? 1 : 0;
        const int32_t before = nboxes;
        if (r.shape != 0)
            Phy_CreateCircle(world, dynamic, r.x, r.y, r.w);
        else
            Phy_CreateBoxEx(world, dynamic, r.x, r.y, r.w, r.h, r.angle);
        if (nboxes == before) break;  // the table is full
        b2Body* body = boxes[boxindex[nboxes - 1]].body;
        body->SetTransform(b2Vec2((float)(r.x / 20.0), (float)(r.y / 20.0)), r.angle);
        body->SetLinearVelocity(b2Vec2(r.vx, r.vy));
        body->SetAngularVelocity(r.omega);
    }
}

// The count never goes down: the anchor object keeps its count through every rebuild, so it stops
// at 255 instead of wrapping to 0, as the joint tool's count does.
static void CountJointOn(int16_t obj) {
    if (boxes[obj].jointcount < 255) boxes[obj].jointcount++;
}

static void CreatePinMarker(uint32_t sprite) {
    KEL_CreateSprite(sprite, pin_spr, (int16_t)pin_spr->width, (int16_t)pin_spr->height, 0, 0);
}

void LoadJoints(short count, joint_savetype* recs) {
    for (int k = 0; k < MAX_JOINT_SLOTS; k++) freejoints[k] = (int16_t)k;
    njoints = 0;
    b2World* world = Box2D_Stuff.world;
    for (int k = 0; k < count && njoints < MAX_JOINTS; k++) {
        const joint_savetype& r = recs[k];
        // Records come from our own snapshots or from checked files; this only guards the tables.
        if (r.a < 0 || r.a >= nboxes || r.b < 0 || r.b >= nboxes || r.a == r.b) continue;
        const int n = njoints;
        joint_type& jt = joints[n];
        const uint16_t s = (uint16_t)freejoints[n];
        jt.slot = s;
        const int16_t objA = boxindex[r.a], objB = boxindex[r.b];
        b2Body* bodyA = boxes[objA].body;
        b2Body* bodyB = boxes[objB].body;
        const b2Vec2 anchor1(r.anchor1[0], r.anchor1[1]);
        if (r.type == 0) {
            b2RevoluteJointDef def;
            def.Initialize(bodyA, bodyB, anchor1);
            def.userData.pointer = (uintptr_t)n;
            jt.revolute = world->CreateJoint(&def);
            jt.distance = nullptr;
            CreatePinMarker(256 + 2 * s);
        } else {
            b2DistanceJointDef def;
            def.Initialize(bodyA, bodyB, anchor1, b2Vec2(r.anchor2[0], r.anchor2[1]));
            def.collideConnected = true;
            def.userData.pointer = (uintptr_t)n;
            jt.distance = world->CreateJoint(&def);
            jt.revolute = nullptr;
            CreatePinMarker(256 + 2 * s);
            CreatePinMarker(257 + 2 * s);
        }
        jt.obj1 = objA;
        jt.obj2 = objB;
        jt.state = 1;
        njoints++;
        CountJointOn(objA);
        CountJointOn(objB);
    }
}

// ---------------------------------------------------------------------------------------------
// The undo ring.

void Undo_Clear(short index) {
    undo_entry& e = undo.entries[index];
    std::free(e.objects);
    std::free(e.joint_recs);
    e.objects = nullptr;
    e.joint_recs = nullptr;
}

void SaveUndo(unsigned short index) {
    Undo_Clear((short)index);
    undo_entry& e = undo.entries[index];
    e.gravity_word = Box2D_Stuff.saved_gravity;
    // calloc leaves record 0 and a pin's second anchor as zero bytes. A failed allocation
    // leaves the entry empty, and restoring an empty entry does nothing.
    e.objects = (box_savetype*)std::calloc((size_t)nboxes, sizeof(box_savetype));
    e.object_count = (int16_t)nboxes;
    if (e.objects != nullptr) SaveBoxes(e.objects);
    e.joint_count = njoints;
    if (njoints != 0 && e.objects != nullptr) {
        e.joint_recs = (joint_savetype*)std::calloc(njoints, sizeof(joint_savetype));
        if (e.joint_recs != nullptr)
            SaveJoints(e.joint_recs);
        else
            Undo_Clear((short)index);
    }
}

void InitUndo() {
    undo.cursor = 0;
    undo.top = 0;
    for (int i = 0; i < UNDO_ENTRIES; i++) Undo_Clear((short)i);
    SaveUndo(0);
}

// Restores a snapshot: the gravity setting, the objects, then the joints.
static void RestoreEntry(const undo_entry& e) {
    if (e.objects == nullptr) return;
    Gui_SetGravity(e.gravity_word);
    LoadBoxes(e.object_count, e.objects);
    LoadJoints(e.joint_count, e.joint_recs);
}

void Undo_Save() {
    undo_pushes++;
    undo.cursor++;
    if (undo.top < undo.cursor) undo.top = undo.cursor;
    if (undo.cursor > UNDO_ENTRIES - 1) {
        // Full: the oldest state goes, the others move down one place.
        Undo_Clear(0);
        std::memmove(&undo.entries[0], &undo.entries[1], sizeof(undo_entry) * (UNDO_ENTRIES - 1));
        undo_entry& last = undo.entries[UNDO_ENTRIES - 1];
        last.objects = nullptr;
        last.joint_recs = nullptr;
        undo.cursor--;
        undo.top--;
    }
    SaveUndo((unsigned short)undo.cursor);
}

void Undo_Undo() {
    if (undo.cursor <= 0) return;
    // On top of the history the live world is kept first, so that redo can return to it.
    if (undo.cursor == undo.top) Undo_Save();
    undo.cursor--;
    RestoreEntry(undo.entries[undo.cursor]);
}

void Undo_Redo() {
    if (undo.top <= undo.cursor) return;
    undo.cursor++;
    RestoreEntry(undo.entries[undo.cursor]);
}

void Undo_Load(short index) {
    if (index < 0 || index >= UNDO_ENTRIES) return;
    RestoreEntry(undo.entries[index]);
}

// ---------------------------------------------------------------------------------------------
// The picker.

enum {
    SPR_PREV = 128,
    SPR_NEXT = 129,
    SPR_BAR = 130,
    SPR_DIGITS = 120,  // 120, 121, 122: hundreds, tens, units
    SPR_QUIT = 1024,
    SPR_SAVE_BUTTON = 32,  // the save tab's save and load buttons
    SPR_LOAD_BUTTON = 33,
    PICKER_PRIO = 15,
    CELLS = 25,
    THUMB_W = 40,
    THUMB_H = 45,
};

static KEL_Sprite* save_buttons_spr;

static int CellX(int c) { return 8 + 46 * (c % 5); }
static int CellY(int c) { return 40 + 51 * (c / 5); }

static void SetVisible(int slot, uint8_t visible) {
    if (kel_sprites[slot] != nullptr) kel_sprites[slot]->visible = visible;
}

// A picker sprite: hidden, at the picker's priority.
static void CreatePickerSprite(uint32_t slot, KEL_Sprite* image, int16_t w, int16_t h, int32_t x, int32_t y) {
    KEL_SpriteEntry* e = KEL_CreateSprite(slot, image, w, h, x, y);
    e->visible = 0;
    e->prio = PICKER_PRIO;
}

void InitSave() {
    CreatePickerSprite(SPR_BAR, menu_bar_spr, (int16_t)menu_bar_spr->width, (int16_t)menu_bar_spr->height, 120, 296);
    KEL_SetSpriteLimits(SPR_BAR, 0, 24, 239, 47);
    save_buttons_spr = KEL_GifToSprite(save_buttons);
    CreatePickerSprite(SPR_PREV, save_buttons_spr, 24, 24, 90, 308);
    CreatePickerSprite(SPR_NEXT, save_buttons_spr, 24, 24, 150, 308);
    kel_sprites[SPR_NEXT]->frame = 1;
    for (int d = 0; d < 3; d++) CreatePickerSprite(SPR_DIGITS + d, numbers_spr, 7, 9, 176 + 8 * d, 308);
}

void CreateNewMiniview() { DecodeGif(newfile, (unsigned char*)new_miniview, palette, 1, THUMB_W); }

void ShowMini(unsigned char cell) {
    KEL_Bg& bg = kel_bg[15];
    if (bg.pixels == nullptr || cell >= CELLS) return;
    Color16* pixels = (Color16*)bg.pixels;
    const int x0 = CellX(cell), y0 = CellY(cell);
    for (int row = 0; row < THUMB_H; row++)
        std::memcpy(&pixels[(y0 + row) * bg.width + x0], &miniview[row * THUMB_W], THUMB_W * sizeof(Color16));
}

void Save_SetPageNumber(unsigned char n) {
    const int digits[3] = {n / 100, (n / 10) % 10, n % 10};
    for (int d = 0; d < 3; d++)
        if (kel_sprites[SPR_DIGITS + d] != nullptr) kel_sprites[SPR_DIGITS + d]->frame = (int16_t)digits[d];
}

void ShowMinis(unsigned char page, unsigned char mode) {
    if (kel_bg[15].pixels != nullptr) DecodeGif(save_back, (unsigned char*)kel_bg[15].pixels, palette, 1, 240);
    const int n = CELLS - mode;
    for (int i = n * page; i < nfiles && i < n * (page + 1); i++) {
        // A file that cannot be previewed shows a black cell, not the previous cell's picture.
        if (!FatPreview(filenames[i])) std::memset(miniview, 0, sizeof miniview);
        ShowMini((unsigned char)(mode + (i - n * page)));
    }
    if (mode == 1) {
        std::memcpy(miniview, new_miniview, sizeof miniview);
        ShowMini(0);
    }
    SetVisible(SPR_PREV, page != 0);
    SetVisible(SPR_NEXT, page < ((int)nfiles - 1) / n);
    Save_SetPageNumber((unsigned char)(page + 1));
}

// The cell whose touch area holds (x, y), both ends included; -1 for none.
static int CellAt(int x, int y) {
    int choice = -1;
    for (int c = 0; c < CELLS; c++)
        if (x >= CellX(c) && x <= CellX(c) + THUMB_W && y >= CellY(c) && y <= CellY(c) + THUMB_H) choice = c;
    return choice;
}

static void OpenPicker() {
    static const int shown[] = {SPR_BAR, SPR_DIGITS, SPR_DIGITS + 1, SPR_DIGITS + 2};
    for (int s : shown) SetVisible(s, 1);
    kel_bg[15].prio = PICKER_PRIO;
    kel_bg[15].alpha = 32;
    if (kel_sprites[SPR_QUIT] != nullptr) kel_sprites[SPR_QUIT]->prio = PICKER_PRIO;
    // The picker covers the whole screen: a picker opened by a key after a press in the world
    // would otherwise keep the last frame's limits and leave the menu bar in its bottom rows.
    KEL_SetRefreshLimits(0, 0, 239, 319);
    picker_open = 1;
}

static void ClosePicker() {
    static const int hidden[] = {SPR_BAR, SPR_PREV, SPR_NEXT, SPR_DIGITS, SPR_DIGITS + 1, SPR_DIGITS + 2};
    for (int s : hidden) SetVisible(s, 0);
    kel_bg[15].alpha = 0;
    if (kel_sprites[SPR_QUIT] != nullptr) kel_sprites[SPR_QUIT]->prio = 0;
    picker_open = 0;
}

short GetSaveSlot(unsigned char mode) {
    KEL_ListDirectoryExt(KEL_Path, (char*)"wld");
    ShowMinis(0, mode);
    uint8_t page = 0;
    OpenPicker();
    Gui_DropKeys();
    int choice = -1;
    while (choice == -1) {
        // A request to end the program cancels the picker, as Escape does.
        if (kel_quitrequest || Gui_PickerKeys()) {
            choice = -2;
            break;
        }
        if (!Stylus.pressed) {
            KEL_RefreshPrio(PICKER_PRIO, PICKER_PRIO);
            continue;
        }
        choice = CellAt(Stylus.x, Stylus.y);
        if (KEL_SpriteTouched(SPR_QUIT)) choice = -2;
        const int next = KEL_SpriteTouched(SPR_NEXT) ? 1 : 0;
        const int prev = KEL_SpriteTouched(SPR_PREV) ? 1 : 0;
        if (next || prev) {
            page = (uint8_t)(page + next - prev);
            ShowMinis(page, mode);
        }
        KEL_RefreshPrio(PICKER_PRIO, PICKER_PRIO);
    }
    ClosePicker();
    Gui_DropKeys();
    if (choice == -2) return -2;
    if (mode == 1 && choice == 0) return 0;
    return (short)((CELLS - mode) * page + choice);
}

void Save_SampleThumb(const uint16_t* screen, uint16_t* thumb) {
    for (int ty = 0; ty < THUMB_H; ty++) {
        for (int tx = 0; tx < THUMB_W; tx++) {
            uint16_t pixel = 0;
            for (int y = 6 * ty; y < 6 * ty + 6 && pixel == 0; y++)
                for (int x = 6 * tx; x < 6 * tx + 6 && pixel == 0; x++) pixel = screen[y * KEL_SCREEN_W + x];
            thumb[ty * THUMB_W + tx] = pixel;
        }
    }
}

void CreateMini(unsigned char) {
    UpdateAll(1);
    kel_usewulines = 0;
    SetVisible(SPR_QUIT, 0);
    Gui_HideNotice();  // a notice of an earlier save is no part of the scene
    kel_whenrefresh(0, 1023);
    KEL_ResetVecto(3);
    kel_usewulines = 1;
    SetVisible(SPR_QUIT, 1);
    Save_SampleThumb(kel_buffer, save.thumb);
}

// A save is told: which file, where, and whether it replaced an older one, in the box beside the
// save button and on stderr.
static void ReportSaved(unsigned short button, bool replaced) {
    const char* path = Fat_LastPath();
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    const int stem = dot != nullptr ? (int)(dot - name) : (int)std::strlen(name);
    char title[64], folder[FAT_PATH_LEN], text[FAT_PATH_LEN + 40], line[FAT_PATH_LEN + 40];
    std::snprintf(title, sizeof title, "Saved %.*s", stem, name);
    KEL_NoticeFolder(path, folder, sizeof folder);
    std::snprintf(text, sizeof text, "%s %s", replaced ? "Over the old one in" : "In", folder);
    std::snprintf(line, sizeof line, "saved %s%s", path, replaced ? " (over the old one)" : "");
    kel_errorline(line);
    Gui_ShowNotice(button, title, text);
}

// A save or load is told: one line on stderr naming the file (and the reason, when it did not
// simply work), and the description box beside the button that started it.
static void ReportFile(unsigned short button, const char* verb, const char* failed, bool replaced = false) {
    char line[FAT_PATH_LEN + 200];
    const FatResult r = Fat_LastResult();
    if (r == FAT_OK) {
        if (button == SPR_SAVE_BUTTON) ReportSaved(button, replaced);
        return;
    }
    if (r == FAT_IN_PLACE) {
        std::snprintf(line, sizeof line, "saved %s in place: its folder is not writable", Fat_LastPath());
        Gui_ShowNotice(button, "Saved in place", "The folder is not writable");
    } else {
        std::snprintf(line, sizeof line, "cannot %s %s: %s", verb, Fat_LastPath(), Fat_LastReason());
        Gui_ShowNotice(button, failed, Fat_LastReason());
    }
    kel_errorline(line);
}

void Gui_Save() {
    const short slot = GetSaveSlot(1);
    load_used = 1;
    if (slot == -2) return;
    // The thumbnail first: its update removes the objects marked out of play, which may lie
    // anywhere past the play area's edge and must not go into the file.
    CreateMini(0);
    save.version = 1;
    save.gravity_word = Box2D_Stuff.saved_gravity;
    save.objects = (box_savetype*)std::calloc((size_t)nboxes, sizeof(box_savetype));
    save.joint_recs = njoints != 0 ? (joint_savetype*)std::calloc(njoints, sizeof(joint_savetype)) : nullptr;
    if (save.objects != nullptr && (njoints == 0 || save.joint_recs != nullptr)) {
        SaveBoxes(save.objects);
        save.object_count = (uint16_t)nboxes;
        if (njoints != 0) SaveJoints(save.joint_recs);
        save.joint_count = njoints;
        if (slot == 0 || slot - 1 < nfiles) {
            FatSave(slot == 0 ? nullptr : filenames[slot - 1]);
            ReportFile(SPR_SAVE_BUTTON, "save", "Save failed", slot != 0);
        }
    }
    std::free(save.objects);
    std::free(save.joint_recs);
    save.objects = nullptr;
    save.joint_recs = nullptr;
}

void Gui_Load() {
    const short slot = GetSaveSlot(0);
    load_used = 1;
    if (slot == -2 || slot >= nfiles) return;
    if (!FatLoad(filenames[slot])) {
        ReportFile(SPR_LOAD_BUTTON, "load", "Load failed");
        return;
    }
    Gui_SetGravity(save.gravity_word);
    LoadBoxes((short)save.object_count, save.objects);
    std::free(save.objects);
    save.objects = nullptr;
    if (save.joint_count == 0) return;
    LoadJoints((short)save.joint_count, save.joint_recs);
    std::free(save.joint_recs);
    save.joint_recs = nullptr;
}

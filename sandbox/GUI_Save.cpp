// The save and load screens: the picker of scene files with their thumbnails.
#include "GUI_Save.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "GUI_Keys.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "kel_assets.h"
#include "kel_host.h"
#include "main.h"
#include "scene.h"
#include "slots.h"
#include "undo.h"

uint16_t new_miniview[SCENE_THUMB_PIXELS];
uint16_t miniview[SCENE_THUMB_PIXELS];
uint16_t palette[256];
uint8_t picker_open;

// ---------------------------------------------------------------------------------------------
// The picker.

enum {
    PICKER_PRIO = 15,
    CELLS = 25,
    THUMB_W = SCENE_THUMB_W,
    THUMB_H = SCENE_THUMB_H,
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
    CreatePickerSprite(SPR_PICKER_BAR, menu_bar_spr, (int16_t)menu_bar_spr->width, (int16_t)menu_bar_spr->height, 120, 296);
    KEL_SetSpriteLimits(SPR_PICKER_BAR, 0, 24, 239, 47);
    save_buttons_spr = KEL_GifToSprite(save_buttons);
    CreatePickerSprite(SPR_PICKER_PREV, save_buttons_spr, 24, 24, 90, 308);
    CreatePickerSprite(SPR_PICKER_NEXT, save_buttons_spr, 24, 24, 150, 308);
    kel_sprites[SPR_PICKER_NEXT]->frame = 1;
    for (int d = 0; d < 3; d++) CreatePickerSprite(SPR_PICKER_DIGITS + d, numbers_spr, 7, 9, 176 + 8 * d, 308);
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
        if (kel_sprites[SPR_PICKER_DIGITS + d] != nullptr) kel_sprites[SPR_PICKER_DIGITS + d]->frame = (int16_t)digits[d];
}

void ShowMinis(unsigned char page, unsigned char mode) {
    if (kel_bg[15].pixels != nullptr) DecodeGif(save_back, (unsigned char*)kel_bg[15].pixels, palette, 1, 240);
    const int n = CELLS - mode;
    for (int i = n * page; i < nfiles && i < n * (page + 1); i++) {
        // A file that cannot be previewed shows a black cell, not the previous cell's picture.
        if (!FatPreview(filenames[i], miniview)) std::memset(miniview, 0, sizeof miniview);
        ShowMini((unsigned char)(mode + (i - n * page)));
    }
    if (mode == PICKER_SAVE) {
        std::memcpy(miniview, new_miniview, sizeof miniview);
        ShowMini(0);
    }
    SetVisible(SPR_PICKER_PREV, page != 0);
    SetVisible(SPR_PICKER_NEXT, page < ((int)nfiles - 1) / n);
    Save_SetPageNumber((unsigned char)(page + 1));
}

// GetSaveSlot's choice while nothing is chosen yet, and CellAt's for a point in no cell.
enum { PICKER_NONE = -1 };

// The cell whose touch area holds (x, y), both ends included; PICKER_NONE for none.
static int CellAt(int x, int y) {
    int choice = PICKER_NONE;
    for (int c = 0; c < CELLS; c++)
        if (x >= CellX(c) && x <= CellX(c) + THUMB_W && y >= CellY(c) && y <= CellY(c) + THUMB_H) choice = c;
    return choice;
}

static void OpenPicker() {
    static const int shown[] = {SPR_PICKER_BAR, SPR_PICKER_DIGITS, SPR_PICKER_DIGITS + 1, SPR_PICKER_DIGITS + 2};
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
    static const int hidden[] = {SPR_PICKER_BAR, SPR_PICKER_PREV, SPR_PICKER_NEXT, SPR_PICKER_DIGITS, SPR_PICKER_DIGITS + 1, SPR_PICKER_DIGITS + 2};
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
    int choice = PICKER_NONE;
    while (choice == PICKER_NONE) {
        // A request to end the program cancels the picker, as Escape does.
        if (kel_quitrequest || Gui_PickerKeys()) {
            choice = PICKER_CANCEL;
            break;
        }
        if (!Stylus.pressed) {
            KEL_RefreshPrio(PICKER_PRIO, PICKER_PRIO);
            continue;
        }
        choice = CellAt(Stylus.x, Stylus.y);
        if (KEL_SpriteTouched(SPR_QUIT)) choice = PICKER_CANCEL;
        const int next = KEL_SpriteTouched(SPR_PICKER_NEXT) ? 1 : 0;
        const int prev = KEL_SpriteTouched(SPR_PICKER_PREV) ? 1 : 0;
        if (next || prev) {
            page = (uint8_t)(page + next - prev);
            ShowMinis(page, mode);
        }
        KEL_RefreshPrio(PICKER_PRIO, PICKER_PRIO);
    }
    ClosePicker();
    Gui_DropKeys();
    if (choice == PICKER_CANCEL) return PICKER_CANCEL;
    if (mode == PICKER_SAVE && choice == 0) return 0;
    return (short)((CELLS - mode) * page + choice);
}

// A save is told: which file, where, and whether it replaced an older one, in the box beside the
// save button and on stderr; only once the file is kept (the browser's storage can refuse it: then
// the file lasts for this visit only and that is told).
static void ReportSaved(unsigned short button, bool replaced) {
    const char* path = Fat_LastPath();
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    const int stem = dot != nullptr ? (int)(dot - name) : (int)std::strlen(name);
    char title[64], folder[FAT_PATH_LEN], text[FAT_PATH_LEN + 40], line[FAT_PATH_LEN + 200];
    char why[96];
    if (!KEL_FileStored(path, why, sizeof why)) {
        std::snprintf(title, sizeof title, "Not saved: %.*s", stem, name);
        std::snprintf(line, sizeof line, "cannot store %s: %s (it lasts for this visit only)", path, why);
        kel_errorline(line);
        why[0] = (char)std::toupper((unsigned char)why[0]);
        Gui_ShowNotice(button, title, why);
        return;
    }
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
        if (button == SPR_SAVE) ReportSaved(button, replaced);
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

// The scene a save writes or a load reads (static: a scene is about 13 KB).
static Scene picked;

// A load as one undo step: the world is kept on the undo ring before and after it.
static void BetweenUndoSnapshots(void (*load)()) {
    Undo_Save();
    load();
    Undo_Save();
}

void Gui_Save() {
    const short slot = GetSaveSlot(PICKER_SAVE);
    load_used = 1;
    if (slot == PICKER_CANCEL) return;
    Scene_Capture(&picked, SCENE_WITH_THUMBNAIL);
    if (slot == 0 || slot - 1 < nfiles) {
        FatSave(picked, slot == 0 ? nullptr : filenames[slot - 1]);
        ReportFile(SPR_SAVE, "save", "Save failed", slot != 0);
    }
}

void Gui_Load() {
    const short slot = GetSaveSlot(PICKER_LOAD);
    load_used = 1;
    if (slot == PICKER_CANCEL || slot >= nfiles) return;
    if (!FatLoad(filenames[slot], &picked)) {
        ReportFile(SPR_LOAD, "load", "Load failed");
        return;
    }
    Scene_Restore(picked);
}

void Gui_LoadState() { BetweenUndoSnapshots(Gui_Load); }

int Gui_CaptureFile(const char* name) {
    if (std::strlen(name) >= FILENAME_LEN) return 0;
    Scene_Capture(&picked, SCENE_WITH_THUMBNAIL);
    FatSave(picked, name);
    load_used = 1;  // the thumbnail's refresh drew the screen its own way: the frame redraws all of it
    return Fat_LastResult() != FAT_FAILED;
}

int Gui_LoadFile(const char* name) {
    if (std::strlen(name) >= FILENAME_LEN || !FatLoad(name, &picked)) return 0;
    BetweenUndoSnapshots([] { Scene_Restore(picked); });
    load_used = 1;
    return 1;
}

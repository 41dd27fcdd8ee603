// The menu bar: tabs, tool buttons, play/undo/redo, option buttons, the gravity slider with its
// read-out, the button description box and "Clear World".
#include "GUI_Sprites.h"

#include <cstdio>
#include <cstring>

#include "Boxes.h"
#include "GUI_Move.h"
#include "GUI_Save.h"
#include "undo.h"
#include "KELlib.h"
#include "kel_assets.h"
#include "main.h"
#include "slots.h"
#include "tools.h"

int8_t menu_shown = 1;
uint8_t menu_length[3] = {ToolsOnTab(0), ToolsOnTab(1), 3};
int32_t heldtime = 0;
int16_t DivFactor = 60;
kel_vectObject* description_vecto = nullptr;
KEL_Sprite* pin_spr = nullptr;
KEL_Sprite* quit_spr = nullptr;
KEL_Sprite* menu_bar_spr = nullptr;
KEL_Sprite* numbers_spr = nullptr;
uint8_t load_used = 0;

namespace {

// The entries of button_texts after the tools' own: the save tab's three buttons, then play,
// undo and redo.
enum { ENTRY_CLEAR = kToolCount, ENTRY_AFTER_BUTTONS = ENTRY_CLEAR + 6, TEXT_ENTRIES = 20 };
constexpr const char* kButtonTexts[][2] = {
    {"Clear World", "Erase all the objects and start a blank world"},
    {"Save State", "Save for later use"},
    {"Load State", "Reload a previously saved state"},
    {"Play", "Play..."},
    {"Undo", "Undo the latest changes"},
    {"Redo", "Redo the latest changes"},
};
static_assert(ENTRY_AFTER_BUTTONS <= TEXT_ENTRIES, "button_texts has room for every button");

struct ButtonTexts {
    const char* entries[TEXT_ENTRIES][2];
};

// The tools' titles and help texts in table order, then the other buttons', the rest null.
constexpr ButtonTexts MakeButtonTexts() {
    ButtonTexts texts = {};
    for (int k = 0; k < kToolCount; k++) {
        texts.entries[k][0] = kTools[k].title;
        texts.entries[k][1] = kTools[k].help;
    }
    for (int k = 0; k < ENTRY_AFTER_BUTTONS - ENTRY_CLEAR; k++) {
        texts.entries[ENTRY_CLEAR + k][0] = kButtonTexts[k][0];
        texts.entries[ENTRY_CLEAR + k][1] = kButtonTexts[k][1];
    }
    return texts;
}
constexpr ButtonTexts kAllButtonTexts = MakeButtonTexts();

}  // namespace

const char* const (&button_texts)[20][2] = kAllButtonTexts.entries;

namespace {

const int kKnobX = 154;
// Gravity setting per pixel of the knob's travel (the knob's rest row 296 is setting 0).
const int kGravityPerKnobPixel = 20;

// The images, decoded once by Gui_InitSprites.
KEL_Sprite* tabicons_spr;
KEL_Sprite* move_spr;
KEL_Sprite* plot_spr;
KEL_Sprite* save_spr;
KEL_Sprite* play_spr;
KEL_Sprite* secondary_spr;
KEL_Sprite* scrollbar_spr;
KEL_Sprite* gravity_spr;

struct SpriteSpec {
    uint16_t slot;
    KEL_Sprite** image;
    int16_t w, h;  // frame size; 0 = the image's own size
    int16_t x, y;
    int16_t frame;
    uint8_t visible;
};

// The menu's sprites but the tool buttons, which ToolButtonSprite makes from the tool table.
const SpriteSpec kSprites[] = {
    {SPR_QUIT, &quit_spr, 0, 0, 227, 13, 0, 1},
    {SPR_BAR, &menu_bar_spr, 0, 0, 120, 296, 0, 1},
    {SPR_TRACK, &scrollbar_spr, 0, 0, 154, 296, 0, 1},
    {SPR_KNOB, &gravity_spr, 22, 22, 154, 299, 0, 1},
    {SPR_DIGIT, &numbers_spr, 7, 9, 170, 308, 0, 0},
    {SPR_DIGIT + 1, &numbers_spr, 7, 9, 178, 308, 0, 0},
    {SPR_DIGIT + 2, &numbers_spr, 7, 9, 186, 308, 6, 1},
    {SPR_DIGIT + 3, &numbers_spr, 7, 9, 194, 308, 0, 1},
    {SPR_MOVE_TAB, &tabicons_spr, 24, 24, 36, 308, 3, 1},
    {SPR_PLOT_TAB, &tabicons_spr, 24, 24, 12, 308, 0, 1},
    {SPR_SAVE_TAB, &tabicons_spr, 24, 24, 60, 308, 5, 1},
    {SPR_CLEAR, &save_spr, 24, 24, 12, 284, 0, 0},
    {SPR_SAVE, &save_spr, 24, 24, 36, 284, 2, 0},
    {SPR_LOAD, &save_spr, 24, 24, 60, 284, 4, 0},
    {SPR_PLAY, &play_spr, 24, 24, 179, 284, 0, 1},
    {SPR_UNDO, &play_spr, 24, 24, 203, 284, 2, 1},
    {SPR_REDO, &play_spr, 24, 24, 227, 284, 3, 1},
    {SPR_DYNAMIC, &secondary_spr, 24, 24, 96, 308, 2, 1},
    {SPR_JOINT_OPTION, &secondary_spr, 24, 24, 96, 308, 0, 0},
};

KEL_SpriteEntry* Spr(int slot) { return kel_sprites[slot]; }

void SetFrame(int slot, int frame) { Spr(slot)->frame = (int16_t)frame; }

void SetVisible(int slot, int visible) { Spr(slot)->visible = (uint8_t)visible; }

int Touched(int slot) { return KEL_SpriteTouched((uint16_t)slot); }

void CreateMenuSprite(const SpriteSpec& s) {
    KEL_Sprite* image = *s.image;
    const int16_t w = s.w ? s.w : (int16_t)image->width;
    const int16_t h = s.h ? s.h : (int16_t)image->height;
    KEL_SpriteEntry* e = KEL_CreateSprite(s.slot, image, w, h, s.x, s.y);
    e->frame = s.frame;
    e->visible = s.visible;
    e->prio = s.slot == SPR_BAR ? 3 : 0;
}

// The tool tabs' button images, frames of 24 x 24 one above the other.
KEL_Sprite** const kToolTabImages[TOOL_TABS] = {&move_spr, &plot_spr};

// A tool's button on its tab's row (hidden unless its tab is the one shown at the start); the
// start tool's button shows it chosen.
SpriteSpec ToolButtonSprite(const ToolRow& t) {
    const int chosen = t.code == kStartTool;
    return {MenuButtonSlot(t.tab, t.button), kToolTabImages[t.tab], 24, 24, (int16_t)(12 + 24 * t.button), 284,
            (int16_t)(2 * t.button + chosen), (uint8_t)(t.tab == FindTool(kStartTool)->tab)};
}

void DecodeImages() {
    pin_spr = KEL_GifToSprite(pin);
    quit_spr = KEL_GifToSprite(quit);
    menu_bar_spr = KEL_GifToSprite(menu_bar);
    tabicons_spr = KEL_GifToSprite(menu_tabicons);
    move_spr = KEL_GifToSprite(menu_move);
    plot_spr = KEL_GifToSprite(menu_plot);
    save_spr = KEL_GifToSprite(menu_save);
    play_spr = KEL_GifToSprite(menu_play);
    secondary_spr = KEL_GifToSprite(menu_secondary);
    scrollbar_spr = KEL_GifToSprite(menu_scrollbar);
    gravity_spr = KEL_GifToSprite(menu_gravity);
    numbers_spr = KEL_GifToSprite(numbers);
}

void SetDescriptionText(uint8_t slot, int16_t x0, int16_t y0, int16_t x1, int16_t y1, const char* text,
                        uint8_t font, int32_t most) {
    const KEL_TextInfoType& t = kel_textinfo;
    KEL_CreateTextEx(t.bg, slot, x0, y0, x1, y1, text, 0xFFFF, font, t.alpha, t.spacing, t.line_gap, t.align,
                     t.window, most);
}

void HideDescription() {
    description_vecto->alpha = 0;
    KEL_TextSlot[kel_textinfo.bg][0].alpha = 0;
    KEL_TextSlot[kel_textinfo.bg][1].alpha = 0;
}

// The read-out: sign, hundreds and tens in the first three digits; the fourth is the constant
// units digit 0.
void ShowGravityDigits() {
    const int a = DivFactor < 0 ? -DivFactor : DivFactor;
    const int negative = DivFactor < 0;
    SetVisible(SPR_DIGIT, 0);
    SetVisible(SPR_DIGIT + 1, 0);
    if (a < 100) {
        SetFrame(SPR_DIGIT + 2, a / 10);
        if (negative) {
            SetVisible(SPR_DIGIT + 1, 1);
            SetFrame(SPR_DIGIT + 1, 10);
        }
        return;
    }
    SetVisible(SPR_DIGIT + 1, 1);
    SetFrame(SPR_DIGIT + 1, a / 100);
    SetFrame(SPR_DIGIT + 2, (a / 10) % 10);
    if (negative) {
        SetVisible(SPR_DIGIT, 1);
        SetFrame(SPR_DIGIT, 10);
    }
}

// Sets DivFactor from a requested value v, clamped to -280..280, and puts the knob and the
// read-out in line with it.
void ApplyGravity(int32_t v) {
    int32_t knob_y;
    if (v < -280) {
        knob_y = 282;
        DivFactor = -280;
    } else if (v > 280) {
        knob_y = 310;
        DivFactor = 280;
    } else {
        knob_y = v / kGravityPerKnobPixel + 296;
        DivFactor = (int16_t)v;
    }
    Spr(SPR_KNOB)->y = (int16_t)knob_y;
    ShowGravityDigits();
}

void ShowTabButtons(int tab, int visible) {
    for (int k = 0; k < menu_length[tab]; k++) SetVisible(MenuButtonSlot(tab, k), visible);
}

void FlipRunning() {
    Box2D_Stuff.running ^= 1;
    SetFrame(SPR_PLAY, Box2D_Stuff.running ^ 1);
}

// The press buttons; each one hit takes the gesture.
void CheckPressButtons() {
    Box2D_Stuff_type& st = Box2D_Stuff;
    st.touch_owner = TOUCH_NOBODY;
    if (Touched(SPR_DYNAMIC)) {
        st.new_dynamic ^= 1;
        SetFrame(SPR_DYNAMIC, st.new_dynamic == 1 ? 2 : 3);
    } else if (Touched(SPR_JOINT_OPTION)) {
        st.joint_centers ^= 1;
        SetFrame(SPR_JOINT_OPTION, st.joint_centers);
    } else if (Touched(SPR_PLAY)) {
        FlipRunning();
    } else if (Touched(SPR_UNDO)) {
        Undo_Undo();
    } else if (Touched(SPR_REDO)) {
        Undo_Redo();
    } else {
        return;
    }
    st.touch_owner = TOUCH_MENU;
}

int CheckKnob() {
    if (!KEL_MoveSpriteEx(SPR_KNOB, 1, 0)) return 0;
    Box2D_Stuff.touch_owner = TOUCH_MENU;
    SetFrame(SPR_KNOB, 1);
    Spr(SPR_KNOB)->x = kKnobX;
    ApplyGravity(kGravityPerKnobPixel * (Spr(SPR_KNOB)->y - 296));
    // The stylus may have left the bar while dragging; the read-out must still be redrawn.
    load_used = 1;
    return 1;
}

void ChooseTab() {
    int t = menu_shown;
    if (Touched(SPR_MOVE_TAB)) t = 0;
    if (Touched(SPR_PLOT_TAB)) t = 1;
    if (Touched(SPR_SAVE_TAB)) t = 2;
    if (t == menu_shown) return;
    ShowTabButtons(menu_shown, 0);
    ShowTabButtons(t, 1);
    menu_shown = (int8_t)t;
}

// The chosen button of tool tab 0 or 1: move_choice or plot_choice.
uint8_t* TabChoice(int tab) { return tab == 0 ? &Box2D_Stuff.move_choice : &Box2D_Stuff.plot_choice; }

// The chosen button of a tool tab: the last touched button while held.
void SelectToolButton(int tab) {
    uint8_t* choice = TabChoice(tab);
    const int first = MenuButtonSlot(tab, 0);
    SetFrame(first + *choice, 2 * *choice);
    for (int k = 0; k < menu_length[tab]; k++) {
        if (Touched(first + k)) {
            *choice = (uint8_t)k;
            break;
        }
    }
    SetFrame(first + *choice, 2 * *choice + 1);
    const ToolRow& t = *ToolOnButton(tab, *choice);
    Box2D_Stuff.tool = t.code;
    if (heldtime > 15) Gui_SetActiveButton((uint16_t)(first + *choice), (uint8_t)ToolEntry(t));
}

void HighlightSaveButton() {
    for (int k = 0; k < 3; k++) SetFrame(SPR_CLEAR + k, 2 * k);
    for (int k = 0; k < 3; k++) {
        if (!Touched(SPR_CLEAR + k)) continue;
        SetFrame(SPR_CLEAR + k, 2 * k + 1);
        if (heldtime > 15) Gui_SetActiveButton((uint16_t)(SPR_CLEAR + k), (uint8_t)(ENTRY_CLEAR + k));
        return;
    }
}

void CheckMenuArea() {
    Box2D_Stuff.touch_owner = TOUCH_MENU;
    ChooseTab();
    UpdateTabs();
    if (menu_shown < TOOL_TABS) {
        SelectToolButton(menu_shown);
        // Again for the tool just chosen: a quick tap on a button would otherwise leave the
        // previous tool's option button on show.
        UpdateTabs();
    } else {
        HighlightSaveButton();
    }
}

void ClearWorld() {
    ClearAll();
    UpdateAll(1);
    InitGround();
}

void RunSaveButton() {
    if (Stylus.y < 273 || Stylus.y > 295) return;
    if (Touched(SPR_CLEAR)) {
        ClearWorld();
    } else if (Touched(SPR_SAVE)) {
        Gui_Save();
    } else if (Touched(SPR_LOAD)) {
        Gui_LoadState();
    }
}

// The save tab lives for one press-and-slide gesture: any release closes it again.
void CheckSaveRelease() {
    if (!Stylus.released || menu_shown != 2) return;
    RunSaveButton();
    ShowTabButtons(2, 0);
    const ToolRow* tool = FindTool(Box2D_Stuff.tool);
    menu_shown = (int8_t)(tool ? tool->tab : 0);
    ShowTabButtons(menu_shown, 1);
    UpdateTabs();
    load_used = 1;  // a release above the bar would otherwise leave the old tab on screen
}

// A message in the description box: it stays for NOTICE_FRAMES frames (two seconds at 30 per
// second), shown again after each frame's hiding of the description.
enum { NOTICE_FRAMES = 60, NOTICE_TITLE = 64, NOTICE_TEXT = 160 };
int32_t notice_frames = 0;
uint16_t notice_slot;
char notice_title[NOTICE_TITLE];
char notice_text[NOTICE_TEXT];
// Whether the notice went into the picture composed last frame (the one on screen now) and into
// this frame's.
uint8_t notice_presented = 0, notice_composed = 0;

// The description box next to the button sprite in slot (GUI_NOTICE_CENTRE: centred above the
// bar), with a title and a text.
void ShowDescriptionBox(unsigned short slot, const char* title, const char* text) {
    const bool centre = slot == GUI_NOTICE_CENTRE;
    int32_t x0 = centre ? 40 : Spr(slot)->x - 56;
    int32_t y0 = centre ? 229 : Spr(slot)->y - 55;
    if (x0 < 0) x0 = 0;
    if (x0 > 79) x0 = 79;
    if (y0 > 228) y0 = 229;
    description_vecto->x1 = x0;
    description_vecto->y1 = y0;
    description_vecto->x2 = x0 + 160;
    description_vecto->y2 = y0 + 40;
    description_vecto->alpha = 32;
    kel_textinfo.align = 0;
    const int16_t x = (int16_t)x0, y = (int16_t)y0;
    SetDescriptionText(0, x + 4, y + 4, x + 156, y + 40, title, 2, 100);
    SetDescriptionText(1, x + 4, y + 16, x + 156, y + 40, text, 1, 1000);
}

// Width in pixels of text in the notice's text font (font 1), letter spacing included.
int32_t TextWidth(const char* text) {
    int32_t w = 0;
    for (const unsigned char* c = (const unsigned char*)text; *c; c++)
        w += kel_deffonts[1].letterwidth[*c] + kel_textinfo.spacing;
    return w;
}

// A path too wide for one line of the box loses its front: "In /a/b/c/d" becomes "In ...c/d"
// (the words before the path stay).
void FitPath(char* text) {
    enum { LINE_W = 150 };
    char* path = std::strchr(text, '/');
    if (path == nullptr || TextWidth(text) <= LINE_W) return;
    static const char kDots[] = "...";
    char* tail = path;
    while (*tail) {
        char probe[NOTICE_TEXT];
        std::snprintf(probe, sizeof probe, "%.*s%s%s", (int)(path - text), text, kDots, tail);
        if (TextWidth(probe) <= LINE_W) break;
        tail++;
    }
    std::memmove(path + sizeof kDots - 1, tail, std::strlen(tail) + 1);
    std::memcpy(path, kDots, sizeof kDots - 1);
}

void ShowNotice() {
    notice_presented = notice_composed;
    notice_composed = notice_frames > 0;
    if (notice_frames <= 0) return;
    notice_frames--;
    ShowDescriptionBox(notice_slot, notice_title, notice_text);
}

}  // namespace

void Gui_SetRunning(uint8_t running) {
    if (Box2D_Stuff.running != running) FlipRunning();
}

void Gui_PressPlay() {
    FlipRunning();
    Box2D_Stuff.touch_owner = TOUCH_MENU;
    load_used = 1;  // the stylus is not on the bar, which must still show the new symbol
}

void Gui_PressToolButton(int tab, int k) {
    Box2D_Stuff_type& st = Box2D_Stuff;
    st.touch_owner = TOUCH_MENU;
    // The tab icon first, as a tap on it does.
    if (tab != menu_shown) {
        ShowTabButtons(menu_shown, 0);
        ShowTabButtons(tab, 1);
        menu_shown = (int8_t)tab;
    }
    UpdateTabs();
    // Then the button, as SelectToolButton does for the one touched.
    const int first = MenuButtonSlot(tab, 0);
    uint8_t* choice = TabChoice(tab);
    SetFrame(first + *choice, 2 * *choice);
    *choice = (uint8_t)k;
    SetFrame(first + k, 2 * k + 1);
    st.tool = ToolOnButton(tab, k)->code;
    UpdateTabs();
    load_used = 1;
}

void Gui_InitSprites() {
    description_vecto = KEL_VectoAddRectangle(2, -1, -1, -1, -1, 1, 0xFFFF, 0x2104, 32);
    SetDescriptionText(0, 0, 0, 0, 0, "", 2, 100);
    SetDescriptionText(1, 0, 0, 0, 0, "", 1, 1000);
    DecodeImages();
    for (const SpriteSpec& s : kSprites) CreateMenuSprite(s);
    for (const ToolRow& t : kTools) CreateMenuSprite(ToolButtonSprite(t));
    menu_shown = 1;
    heldtime = 0;
    DivFactor = 60;
    notice_frames = 0;
    notice_presented = notice_composed = 0;
}

void Gui_CheckButtons() {
    HideDescription();
    ShowNotice();
    if (Stylus.pressed) CheckPressButtons();
    if (Pad.enter_pressed) {
        FlipRunning();
        load_used = 1;
        Box2D_Stuff.touch_owner = TOUCH_MENU;
        // The key takes the gesture over, so the move tool will not see its release.
        Gui_DropMouseJoint();
    }
    SetFrame(SPR_KNOB, 0);
    if (Box2D_Stuff.touch_owner != TOUCH_TOOL && !CheckKnob()) {
        if (Stylus.held && Stylus.y > 272) CheckMenuArea();
        CheckSaveRelease();
    }
    heldtime = Stylus.held ? heldtime + 1 : 0;
}

void UpdateTabs() {
    SetFrame(SPR_MOVE_TAB, menu_shown == 0 ? 2 : 3);
    SetFrame(SPR_PLOT_TAB, menu_shown == 1 ? 0 : 1);
    SetFrame(SPR_SAVE_TAB, menu_shown == 2 ? 4 : 5);
    // The option button of the shown tab's chosen tool, if it has one.
    const ToolRow* t = menu_shown < TOOL_TABS ? ToolOnButton(menu_shown, *TabChoice(menu_shown)) : nullptr;
    const uint8_t option = t ? t->option : (uint8_t)OPTION_NONE;
    SetVisible(SPR_JOINT_OPTION, option == OPTION_JOINT);
    SetVisible(SPR_DYNAMIC, option == OPTION_DYNAMIC);
}

void Gui_SetActiveButton(unsigned short slot, unsigned char entry) {
    ShowDescriptionBox(slot, button_texts[entry][0], button_texts[entry][1]);
}

void Gui_ShowNotice(unsigned short slot, const char* title, const char* text) {
    notice_slot = slot;
    std::snprintf(notice_title, sizeof notice_title, "%s", title);
    std::snprintf(notice_text, sizeof notice_text, "%s", text);
    FitPath(notice_text);
    notice_frames = NOTICE_FRAMES;
}

void Gui_KeepNotice(int32_t frames) { notice_frames = frames; }

void Gui_HostNotice(const char* title, const char* text) { Gui_ShowNotice(GUI_NOTICE_CENTRE, title, text); }

int Gui_NoticeOnScreen() { return notice_presented; }

void Gui_HideNotice() {
    notice_frames = 0;
    notice_composed = 0;
    HideDescription();
}

void Gui_LeaveNoticeOut() { HideDescription(); }

void ClearAll() {
    for (int s = SPR_PIN_FIRST; s <= SPR_PIN_LAST; s++)
        if (Spr(s) && Spr(s)->visible) SetVisible(s, 0);
    for (int32_t i = 1; i < nboxes; i++) {
        box_type& r = boxes[boxindex[i]];
        if (r.state != OBJ_FREE) r.state = OBJ_REMOVE;
    }
    Gui_SetGravity(60);
}

void Gui_SetGravity(short value) { ApplyGravity(value); }

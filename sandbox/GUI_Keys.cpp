// Keyboard shortcuts of the desktop: each does what its button does.
#include "GUI_Keys.h"

#include "GUI_Save.h"
#include "undo.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "kel_host.h"
#include "main.h"
#include "tools.h"

namespace {

bool GestureUnderWay() { return Stylus.held || Stylus.released; }

bool Ctrl(const KEL_KeyPress& k) { return (k.mods & KEL_KEY_CTRL) != 0; }
bool Shift(const KEL_KeyPress& k) { return (k.mods & KEL_KEY_SHIFT) != 0; }

// The save tab's buttons: the tab gesture owns the stylus, so no tool snapshot follows.
void SaveButton() {
    Box2D_Stuff.touch_owner = TOUCH_MENU;
    Gui_Save();
}

void LoadButton() {
    Box2D_Stuff.touch_owner = TOUCH_MENU;
    Gui_LoadState();
}

void UndoButton(bool redo) {
    Box2D_Stuff.touch_owner = TOUCH_MENU;
    if (redo)
        Undo_Redo();
    else
        Undo_Undo();
    load_used = 1;  // the restore puts the gravity read-out back to 60
}

// Keys with Ctrl; 0 when the key has no shortcut.
bool RunCtrlKey(const KEL_KeyPress& k) {
    const bool repeat = (k.mods & KEL_KEY_REPEAT) != 0;
    switch (k.vk) {
        case 'Z': UndoButton(Shift(k)); return true;
        case 'Y': UndoButton(true); return true;
        default: break;
    }
    if (repeat) return false;
    switch (k.vk) {
        case 'S': SaveButton(); return true;
        case 'O': LoadButton(); return true;
        case 'Q': kel_quitrequest = 1; return true;
        default: return false;
    }
}

// F12 pressed while a notice is on screen: the notice goes at once and the picture is taken
// from the next frame, the first presented without it.
uint8_t screenshot_pending = 0;

void Screenshot() {
    if (Gui_NoticeOnScreen()) {
        Gui_HideNotice();
        screenshot_pending = 1;
        return;
    }
    screenshot_pending = 0;
    KEL_Screenshot();
}

void RunKey(const KEL_KeyPress& k) {
    if (k.mods & KEL_KEY_ALT) return;  // Alt combinations belong to the desktop
    if (Ctrl(k)) {
        RunCtrlKey(k);
        return;
    }
    if (k.mods & KEL_KEY_REPEAT) return;
    if (const ToolRow* t = ToolForKey(k.vk)) {
        Gui_PressToolButton(t->tab, t->button);
    } else if (k.vk == KEL_VK_SPACE) {
        Gui_PressPlay();
    } else if (k.vk == KEL_VK_F11) {
        KEL_ToggleFullScreen();
    } else if (k.vk == KEL_VK_F12) {
        Screenshot();
    } else if (k.vk == KEL_VK_F9) {
        // A clip starts from a picture without an earlier notice in it.
        if (!KEL_ClipRecording()) Gui_HideNotice();
        KEL_ToggleClip();
    }
}

}  // namespace

void Gui_CheckKeys() {
    if (screenshot_pending && !Gui_NoticeOnScreen()) {
        screenshot_pending = 0;
        KEL_Screenshot();
    }
    // A picker opened by a key drops the rest of the frame's keys, which ends this loop.
    for (int i = 0; i < Pad.nkeys; i++) {
        if (GestureUnderWay()) return;
        RunKey(Pad.keys[i]);
    }
}

int Gui_PickerKeys() {
    int cancel = 0;
    for (int i = 0; i < Pad.nkeys && !GestureUnderWay(); i++) {
        const KEL_KeyPress& k = Pad.keys[i];
        if (k.mods & (KEL_KEY_ALT | KEL_KEY_REPEAT)) continue;
        if (k.vk == KEL_VK_ESCAPE && !Ctrl(k)) cancel = 1;
        if (k.vk == 'Q' && Ctrl(k)) {
            kel_quitrequest = 1;
            cancel = 1;
        }
    }
    Pad.nkeys = 0;
    return cancel;
}

void Gui_DropKeys() { Pad.nkeys = 0; }

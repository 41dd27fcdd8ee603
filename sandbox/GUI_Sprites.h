// The menu bar: tabs, buttons, description box, gravity slider, "Clear World".
#pragma once
#include <cstdint>

struct KEL_Sprite;
struct kel_vectObject;

extern int8_t menu_shown;  // 0 move tab, 1 plot tab, 2 save tab
extern uint8_t menu_length[3];
extern int32_t heldtime;
extern int16_t DivFactor;
extern kel_vectObject* description_vecto;
extern KEL_Sprite* pin_spr;
extern KEL_Sprite* quit_spr;
extern KEL_Sprite* menu_bar_spr;
extern KEL_Sprite* numbers_spr;
extern uint8_t load_used;  // 1: the whole menu bar is redrawn this frame (UpdateAll(1)), then 0
// Title and description of each button's description box: the tools' in tool-table order
// (tools.h), then "Clear World", "Save State", "Load State", play, undo and redo; the rest null.
extern const char* const (&button_texts)[20][2];

void Gui_InitSprites();
void Gui_CheckButtons();
void UpdateTabs();
void Gui_SetActiveButton(unsigned short slot, unsigned char entry);
// A message for the user (a save, a failed load) in the description box next to the button in
// slot, or centred above the bar for GUI_NOTICE_CENTRE, for about two seconds; a button's own
// description held meanwhile is drawn over it.
enum { GUI_NOTICE_CENTRE = 0xFFFF };
void Gui_ShowNotice(unsigned short slot, const char* title, const char* text);
// Keeps the notice shown now for frames more frames (a longer message than a save's).
void Gui_KeepNotice(int32_t frames);
// The host's notices (KEL_AppHooks::notice): centred above the bar.
void Gui_HostNotice(const char* title, const char* text);
// 1 while the notice box is in the picture on screen (the one composed last frame).
int Gui_NoticeOnScreen();
// Takes the notice away at once, from the picture this frame composes on.
void Gui_HideNotice();
// Leaves the notice out of the picture composed now (a thumbnail) without ending it: the next
// frame shows it again for the rest of its time.
void Gui_LeaveNoticeOut();
void ClearAll();
void Gui_SetGravity(short value);

// What the keyboard shortcuts press (GUI_Keys): the play/pause button; tool button k of tab 0
// (move tab) or 1 (plot tab), as a tap on the tab's icon and then on the button does. Both take
// the gesture (touch_owner TOUCH_MENU) and redraw the bar.
void Gui_PressPlay();
void Gui_PressToolButton(int tab, int k);
// Sets the play state (running 0 or 1) with the play button's symbol, as restoring a world does.
void Gui_SetRunning(uint8_t running);

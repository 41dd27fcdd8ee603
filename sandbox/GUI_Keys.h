// Keyboard shortcuts of the desktop. Each does what its button does, with the same undo snapshots
// and gesture ownership (touch_owner TOUCH_MENU, as a menu press); none acts while a stylus
// gesture is under way (held, or released this frame); inside the file picker only Escape and
// Ctrl+Q act.
//
//   Space            play/pause (Enter keeps its own action-key rule, Gui_CheckButtons)
//   Ctrl+Z           undo                 Ctrl+Y, Ctrl+Shift+Z   redo
//   Ctrl+S           the save picker      Ctrl+O                 the load picker
//   1 2 3 4          box, circle, clone, joint (plot tab)        5 6 7   move, turn, delete
//   F11              the desktop's full screen on/off            F12     a screenshot
//   F9               recording a clip starts / stops
//   Ctrl+Q           quit, as closing the window does            Escape  cancels the picker
//
// Held-down keys repeat only undo and redo.
#pragma once

// Once per frame after Gui_CheckButtons: runs the shortcuts of the keys pressed since last frame.
void Gui_CheckKeys();
// Inside the picker, once per refresh: 1 when it is to be cancelled (Escape, or Ctrl+Q, which
// also asks the program to end).
int Gui_PickerKeys();
// Forgets the key presses of the current frame (the picker takes none from the frame that opened
// it, and leaves none to the frame after it).
void Gui_DropKeys();

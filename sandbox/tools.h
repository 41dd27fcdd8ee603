// The editing tools, a row each: everything the menu bar, the keyboard shortcuts and the
// dispatcher know of a tool. A new tool is a code, a row, the function it runs, and its two button
// pictures (normal and chosen) added at the end of its tab's image.
#pragma once
#include <cstdint>

#include "GUI_Move.h"
#include "GUI_Plot.h"

// Box2D_Stuff.tool.
enum ToolCode : uint8_t {
    TOOL_MOVE = 1,
    TOOL_ANGLE = 2,
    TOOL_DELETE = 3,
    TOOL_BOX = 10,
    TOOL_CIRCLE = 11,
    TOOL_CLONE = 12,
    TOOL_JOINT = 13,
};

// The option button shown beside a tool's tab while it is the tab's chosen tool.
enum ToolOption : uint8_t {
    OPTION_NONE,
    OPTION_DYNAMIC,  // dynamic or static (SPR_DYNAMIC)
    OPTION_JOINT,    // at the touched points or the centres (SPR_JOINT_OPTION)
};

// The tabs that hold tools: 0 the move tab, 1 the plot tab (tab 2, the save tab, holds buttons).
enum { TOOL_TABS = 2 };

struct ToolRow {
    uint8_t code;    // ToolCode
    uint8_t tab;     // 0 move tab, 1 plot tab
    uint8_t button;  // place on the tab from the left: sprite MenuButtonSlot(tab, button), frames
                     // 2 * button (normal) and 2 * button + 1 (chosen) of the tab's image
    char key;        // the shortcut key (GUI_Keys)
    uint8_t option;  // ToolOption
    const char* title;  // the description box, shown while its button is held
    const char* help;
    void (*run)();  // each frame while it is the tool, unless the menu has the gesture
};

// In the order of their entries in button_texts, each tab's buttons from the left.
inline constexpr ToolRow kTools[] = {
    {TOOL_MOVE, 0, 0, '5', OPTION_NONE, "Move", "Touch an object and move it around", Gui_CheckMove},
    {TOOL_ANGLE, 0, 1, '6', OPTION_NONE, "Angle Change", "Touch an object and move to change its angle",
     Gui_CheckAngle},
    {TOOL_DELETE, 0, 2, '7', OPTION_NONE, "Delete", "Touch an object to delete it", Gui_CheckDelete},
    {TOOL_BOX, 1, 0, '1', OPTION_DYNAMIC, "Box Plot", "Draw a box", Gui_PlotBox},
    {TOOL_CIRCLE, 1, 1, '2', OPTION_DYNAMIC, "Circle Plot", "Touch the screen to select the center",
     Gui_PlotCircle},
    {TOOL_CLONE, 1, 2, '3', OPTION_NONE, "Cloning", "Touch an object and slide off to clone it", Gui_PlotClone},
    {TOOL_JOINT, 1, 3, '4', OPTION_JOINT, "Pin / Joint", "Touch 2 overlapping objects or slide from one to another",
     Gui_PlotJoint},
};
inline constexpr int kToolCount = (int)(sizeof kTools / sizeof kTools[0]);
// The tool of a fresh world; its tab is the one shown at the start.
inline constexpr uint8_t kStartTool = TOOL_BOX;

constexpr int ToolsOnTab(int tab) {
    int n = 0;
    for (const ToolRow& t : kTools) n += t.tab == tab;
    return n;
}

// Each tab's buttons are numbered 0, 1, ... from the left in table order.
constexpr bool ToolButtonsInOrder() {
    int next[TOOL_TABS] = {};
    for (const ToolRow& t : kTools)
        if (t.tab >= TOOL_TABS || t.button != next[t.tab]++) return false;
    return true;
}
static_assert(ToolButtonsInOrder(), "each tab's tool buttons are 0, 1, ... in table order");

// The row of a tool code, of button k of a tool tab, of a shortcut key; null for none.
const ToolRow* FindTool(uint8_t code);
const ToolRow* ToolOnButton(int tab, int k);
const ToolRow* ToolForKey(int vk);
// The row's entry in button_texts.
inline int ToolEntry(const ToolRow& t) { return (int)(&t - kTools); }

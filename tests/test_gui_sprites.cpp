// The menu bar: its start layout and texts, the gravity knob and read-out, tabs and tool buttons
// with their option buttons, the description box, the save tab and "Clear World".
#include <string>

#include "gui_test_world.h"
#include "slots.h"

namespace {

// Fixture for the menu tests: they set a stylus state, run one menu frame and then read the
// sprites, texts and globals.
class Menu : public GuiWorld {
protected:
    // The gravity read-out as shown: visible digit sprites 3 to 6, frame 10 as '-'.
    static std::string Readout() {
        // Hidden slots are skipped, so the string is as long as the number shown: with 3 and 4
        // hidden and frames 6 and 0 in slots 5 and 6, the result is "60".
        std::string s;
        for (int slot = 3; slot <= 6; slot++) {
            if (!Spr(slot)->visible) continue;
            s += Spr(slot)->frame == 10 ? '-' : (char)('0' + Spr(slot)->frame);
        }
        return s;
    }
    // One menu frame with the given stylus state already set.
    static void Frame() { Gui_CheckButtons(); }
    // Runs n menu frames of one gesture: the first sees a new press, the others a held stylus. The
    // stylus is still down afterwards, so a caller that wants the gesture to end must call
    // Release() and then Frame().
    static void HoldFrames(int x, int y, int n) {
        for (int i = 0; i < n; i++) {
            if (i == 0)
                Press(x, y);
            else
                Hold(x, y);
            Frame();
        }
    }
    // The box's own alpha is not enough, as it is already 32 in the start layout, where the box
    // lies off screen. The title and the text, slots 0 and 1 of the background, must be visible
    // too.
    static int DescriptionShown() {
        return description_vecto->alpha == 32 && KEL_TextSlot[kel_textinfo.bg][0].alpha != 0 &&
               KEL_TextSlot[kel_textinfo.bg][1].alpha != 0;
    }
};

// One row of the start layout. The table fills it by position, so the field order must stay in
// step with the rows.
struct SpriteCase {
    int slot, framew, frameh, x, y, frame, visible, prio;
};

TEST_F(Menu, StartLayoutMatchesTheSlotTable) {
    const SpriteCase cases[] = {
        {1024, 24, 24, 227, 13, 0, 1, 0}, {0, 240, 48, 120, 296, 0, 1, 3}, {1, 22, 22, 154, 299, 0, 1, 0},
        {2, 8, 48, 154, 296, 0, 1, 0},    {3, 7, 9, 170, 308, 0, 0, 0},    {4, 7, 9, 178, 308, 0, 0, 0},
        {5, 7, 9, 186, 308, 6, 1, 0},     {6, 7, 9, 194, 308, 0, 1, 0},    {10, 24, 24, 36, 308, 3, 1, 0},
        {11, 24, 24, 12, 284, 0, 0, 0},   {12, 24, 24, 36, 284, 2, 0, 0},  {13, 24, 24, 60, 284, 4, 0, 0},
        {20, 24, 24, 12, 308, 0, 1, 0},   {21, 24, 24, 12, 284, 1, 1, 0},  {22, 24, 24, 36, 284, 2, 1, 0},
        {23, 24, 24, 60, 284, 4, 1, 0},   {24, 24, 24, 84, 284, 6, 1, 0},  {30, 24, 24, 60, 308, 5, 1, 0},
        {31, 24, 24, 12, 284, 0, 0, 0},   {32, 24, 24, 36, 284, 2, 0, 0},  {33, 24, 24, 60, 284, 4, 0, 0},
        {41, 24, 24, 179, 284, 0, 1, 0},  {42, 24, 24, 203, 284, 2, 1, 0}, {43, 24, 24, 227, 284, 3, 1, 0},
        {50, 24, 24, 96, 308, 2, 1, 0},   {51, 24, 24, 96, 308, 0, 0, 0},
    };
    for (const SpriteCase& c : cases) {
        const KEL_SpriteEntry* e = Spr(c.slot);
        // An assertion that ends the test, since the following lines read through the pointer.
        ASSERT_NE(e, nullptr) << c.slot;
        EXPECT_EQ(e->framew, c.framew) << c.slot;
        EXPECT_EQ(e->frameh, c.frameh) << c.slot;
        EXPECT_EQ(e->x, c.x) << c.slot;
        EXPECT_EQ(e->y, c.y) << c.slot;
        EXPECT_EQ(e->frame, c.frame) << c.slot;
        EXPECT_EQ(e->visible, c.visible) << c.slot;
        EXPECT_EQ(e->prio, c.prio) << c.slot;
    }
    EXPECT_EQ(pin_spr->width, 8);
    EXPECT_EQ(pin_spr->height, 8);
    EXPECT_EQ(DivFactor, 60);
    EXPECT_EQ(Readout(), "60");
    EXPECT_EQ(menu_shown, 1);
    EXPECT_EQ(description_vecto->alpha, 32);  // present but placed off screen at -1
    EXPECT_EQ(description_vecto->x2, -1);
}

// Needs no world, as it reads nothing but the text table. Column 0 is the title and column 1 the
// explanation.
TEST(MenuTexts, TableEntries) {
    EXPECT_STREQ(button_texts[0][0], "Move");
    EXPECT_STREQ(button_texts[3][1], "Draw a box");
    EXPECT_STREQ(button_texts[6][0], "Pin / Joint");
    EXPECT_STREQ(button_texts[6][1], "Touch 2 overlapping objects or slide from one to another");
    EXPECT_STREQ(button_texts[7][0], "Clear World");
    EXPECT_STREQ(button_texts[10][1], "Play...");
    EXPECT_STREQ(button_texts[12][1], "Redo the latest changes");
    // The rows from 13 to 19 have no title, so a null pointer here marks a row without text.
    for (int i = 13; i < 20; i++) EXPECT_EQ(button_texts[i][0], nullptr) << i;
}

// The value asked for, and the setting, knob position and read-out expected from it.
struct GravityCase {
    int value, divfactor, knob_y;
    const char* readout;
};

// Settings are limited to -280 to 280. The knob sits at 296 + setting / 20, with the division
// cutting towards zero: 150 gives 296 + 7 = 303, and -50 gives 296 - 2 = 294, the same row as -40.
// The setting itself keeps the finer value, and zero is shown with two digits.
TEST_F(Menu, SetGravityClampsAndShowsTheSetting) {
    const GravityCase cases[] = {
        {-300, -280, 282, "-280"}, {-40, -40, 294, "-40"}, {-50, -50, 294, "-50"}, {0, 0, 296, "00"},
        {60, 60, 299, "60"},       {150, 150, 303, "150"}, {280, 280, 310, "280"}, {300, 280, 310, "280"},
        {-120, -120, 290, "-120"},
    };
    for (const GravityCase& c : cases) {
        Gui_SetGravity((short)c.value);
        EXPECT_EQ(DivFactor, c.divfactor) << c.value;
        EXPECT_EQ(Spr(SPR_KNOB)->y, c.knob_y) << c.value;
        EXPECT_EQ(Readout(), c.readout) << c.value;
    }
}

TEST_F(Menu, KnobDragSetsGravityAndClampsToTheTrack) {
    HoldFrames(154, 299, 1);  // the drag starts; the knob stays
    EXPECT_EQ(Box2D_Stuff.touch_owner, 1);
    EXPECT_EQ(Spr(SPR_KNOB)->frame, 1);
    // Dragging works the other way round, with 20 units of gravity per pixel from row 296, so this
    // row means 0. The stylus is 4 pixels left of the knob, whose x stays at 154.
    Hold(150, 296);
    Frame();
    EXPECT_EQ(Spr(SPR_KNOB)->x, 154);
    EXPECT_EQ(Spr(SPR_KNOB)->y, 296);
    EXPECT_EQ(DivFactor, 0);
    EXPECT_EQ(Readout(), "00");
    // Cleared so that the check below sees a redraw requested by the next frame and not by an
    // earlier one.
    load_used = 0;
    Hold(154, 275);  // above the bar: the full redraw still shows the new read-out
    Frame();
    EXPECT_EQ(load_used, 1);
    EXPECT_EQ(Spr(SPR_KNOB)->y, 282);
    EXPECT_EQ(DivFactor, -280);
    EXPECT_EQ(Readout(), "-280");
    // Below the track the knob stops at 310, and (310 - 296) * 20 gives the upper limit of 280.
    Hold(154, 319);
    Frame();
    EXPECT_EQ(Spr(SPR_KNOB)->y, 310);
    EXPECT_EQ(DivFactor, 280);
    Release();
    Frame();
    EXPECT_EQ(Spr(SPR_KNOB)->frame, 0);
}

// With touch_owner at 2 the gesture belongs to a tool. Passing over the knob and then over a tab
// icon must leave gravity, tab, tool and owner as they were.
TEST_F(Menu, ToolGestureIgnoresTheKnobAndTheMenu) {
    Box2D_Stuff.touch_owner = 2;
    Hold(154, 299);
    Frame();
    Hold(36, 308);  // over the move tab icon
    Frame();
    EXPECT_EQ(DivFactor, 60);
    EXPECT_EQ(menu_shown, 1);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 2);
    EXPECT_EQ(Box2D_Stuff.tool, TOOL_BOX);
}

// The gesture starts on the plot tab icon and reaches the knob without a new press. The frame at
// 300 takes hold of the knob and the next one moves it: (306 - 296) * 20 = 200.
TEST_F(Menu, SlidingFromATabOntoTheKnobPicksItUp) {
    HoldFrames(12, 308, 3);
    Hold(154, 300);
    Frame();
    Hold(154, 306);
    Frame();
    EXPECT_EQ(DivFactor, 200);
}

// Button centre in bx and by, expected upper left corner of the description box in x0 and y0.
struct ClampCase {
    int bx, by, x0, y0;
};

// The box starts 56 pixels left of the button and 55 above it, with x0 kept between 0 and 79. A
// button at 100 gives 44, one at 12 would give -44 and gets 0, and one at 227 would give 171 and
// gets 79, which puts the right edge at 239. The top is not held on screen: a button at y 10 gives
// -45.
TEST_F(Menu, DescriptionBoxIsClampedOnScreen) {
    const ClampCase cases[] = {
        {12, 284, 0, 229},  {56, 284, 0, 229},   {100, 284, 44, 229}, {135, 284, 79, 229},
        {227, 284, 79, 229}, {120, 100, 64, 45}, {120, 283, 64, 228}, {120, 10, 64, -45},
    };
    // A spare sprite stands in for the button, so the box can be tested at positions where the
    // menu has none.
    KEL_CreateSprite(100, pin_spr, 8, 8, 0, 0);
    for (const ClampCase& c : cases) {
        Spr(100)->x = (int16_t)c.bx;
        Spr(100)->y = (int16_t)c.by;
        // The first argument is the slot the box is placed by, the second the row of button_texts
        // to show, here "Box Plot".
        Gui_SetActiveButton(100, 3);
        EXPECT_EQ(description_vecto->x1, c.x0) << c.bx << "," << c.by;
        EXPECT_EQ(description_vecto->y1, c.y0) << c.bx << "," << c.by;
        EXPECT_EQ(description_vecto->x2, c.x0 + 160);
        EXPECT_EQ(description_vecto->y2, c.y0 + 40);
        // Both texts are inset by 4 pixels: the title starts at the corner plus 4, the explanation
        // 12 pixels lower, and its right edge is 160 - 4 = 156 from the left of the box.
        const KEL_TextSlotType& title = KEL_TextSlot[kel_textinfo.bg][0];
        const KEL_TextSlotType& text = KEL_TextSlot[kel_textinfo.bg][1];
        EXPECT_EQ(title.x0, c.x0 + 4);
        EXPECT_EQ(title.y0, c.y0 + 4);
        EXPECT_EQ(text.y0, c.y0 + 16);
        EXPECT_EQ(text.x1, c.x0 + 156);
    }
    EXPECT_TRUE(DescriptionShown());
    EXPECT_EQ(KEL_TextSlot[kel_textinfo.bg][0].letter_count, 8);  // "Box Plot"
    EXPECT_EQ(KEL_TextSlot[kel_textinfo.bg][0].font, 2);
    EXPECT_EQ(KEL_TextSlot[kel_textinfo.bg][1].font, 1);
    Spr(100)->visible = 0;
}

// A tab and a plot tool to set, then the icon frames and option buttons expected from them.
struct TabCase {
    int menu_shown, plot_choice;
    int move_frame, plot_frame, save_frame, dyn_visible, joint_visible;
};

// menu_shown is 0 for the move tab, 1 for plot and 2 for save. The open tab's icon has the even
// frame of its pair (2, 0 or 4), the others the odd one. An option button appears on the plot tab
// alone: dynamic/static for choices 0 and 1, none for 2, the joint option for 3.
TEST_F(Menu, UpdateTabsShowsTheOptionOfEachTool) {
    const TabCase cases[] = {
        {1, 0, 3, 0, 5, 1, 0}, {1, 1, 3, 0, 5, 1, 0}, {1, 2, 3, 0, 5, 0, 0}, {1, 3, 3, 0, 5, 0, 1},
        {0, 0, 2, 1, 5, 0, 0}, {0, 3, 2, 1, 5, 0, 0}, {2, 0, 3, 1, 4, 0, 0}, {2, 3, 3, 1, 4, 0, 0},
    };
    for (const TabCase& c : cases) {
        menu_shown = (int8_t)c.menu_shown;
        Box2D_Stuff.plot_choice = (uint8_t)c.plot_choice;
        UpdateTabs();
        // Labels a failure with tab and choice, such as "1/3" for the joint tool on the plot tab.
        const std::string at = std::to_string(c.menu_shown) + "/" + std::to_string(c.plot_choice);
        EXPECT_EQ(Spr(SPR_MOVE_TAB)->frame, c.move_frame) << at;
        EXPECT_EQ(Spr(SPR_PLOT_TAB)->frame, c.plot_frame) << at;
        EXPECT_EQ(Spr(SPR_SAVE_TAB)->frame, c.save_frame) << at;
        EXPECT_EQ(Spr(SPR_DYNAMIC)->visible, c.dyn_visible) << at;
        EXPECT_EQ(Spr(SPR_JOINT_OPTION)->visible, c.joint_visible) << at;
    }
}

// A button flips its state once per press, so each tap here ends with Release() and a frame that
// lets the menu see the stylus go up before the next tap.
TEST_F(Menu, PressButtonsToggleTheirState) {
    HoldFrames(96, 308, 1);
    EXPECT_EQ(Box2D_Stuff.new_dynamic, 0);
    EXPECT_EQ(Spr(SPR_DYNAMIC)->frame, 3);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 1);
    Release();
    Frame();
    HoldFrames(96, 308, 1);
    EXPECT_EQ(Box2D_Stuff.new_dynamic, 1);
    EXPECT_EQ(Spr(SPR_DYNAMIC)->frame, 2);
    Release();
    Frame();

    HoldFrames(179, 284, 1);
    EXPECT_EQ(Box2D_Stuff.running, 0);
    EXPECT_EQ(Spr(SPR_PLAY)->frame, 1);
    Release();
    Frame();

    // Play button and action key in the same frame: two flips.
    Press(179, 284);
    // The key has to be set before the frame runs, which is why HoldFrames() is not used here.
    // running goes from 0 to 1 and back to 0, so the icon also ends where it began.
    Pad.enter_pressed = 1;
    Frame();
    Pad.enter_pressed = 0;
    EXPECT_EQ(Box2D_Stuff.running, 0);
    EXPECT_EQ(Spr(SPR_PLAY)->frame, 1);
    Release();
    Frame();

    load_used = 0;
    Idle(120, 100);
    // Unlike a stylus over the menu, the action key works even while a tool owns the touch: it
    // flips running, asks for a redraw and takes the ownership over to 1.
    Box2D_Stuff.touch_owner = 2;
    Pad.enter_pressed = 1;
    Frame();
    Pad.enter_pressed = 0;
    EXPECT_EQ(Box2D_Stuff.running, 1);
    EXPECT_EQ(Spr(SPR_PLAY)->frame, 0);
    EXPECT_EQ(load_used, 1);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 1);
}

// The option button must change in the same frame as the tool, without waiting for the release.
TEST_F(Menu, ATapOnAToolButtonShowsItsOption) {
    HoldFrames(60, 284, 1);  // clone: neither option
    EXPECT_EQ(Box2D_Stuff.tool, TOOL_CLONE);
    EXPECT_EQ(Spr(SPR_DYNAMIC)->visible, 0);
    EXPECT_EQ(Spr(SPR_JOINT_OPTION)->visible, 0);
    Release();
    Frame();
    HoldFrames(36, 284, 1);  // circle: the dynamic/static option
    EXPECT_EQ(Spr(SPR_DYNAMIC)->visible, 1);
    EXPECT_EQ(Spr(SPR_JOINT_OPTION)->visible, 0);
}

TEST_F(Menu, JointOptionButtonOnTheJointTool) {
    HoldFrames(84, 284, 1);  // the joint tool button
    EXPECT_EQ(Box2D_Stuff.tool, TOOL_JOINT);
    EXPECT_EQ(Spr(SPR_PLOT_FIRST + 3)->frame, 7);
    // The box button was selected at the start and has to fall back to its even frame when the
    // joint tool takes over.
    EXPECT_EQ(Spr(SPR_PLOT_FIRST)->frame, 0);
    EXPECT_EQ(Spr(SPR_JOINT_OPTION)->visible, 1);
    EXPECT_EQ(Spr(SPR_DYNAMIC)->visible, 0);
    Release();
    Frame();
    // Both option buttons lie at this position and the visible one decides what a tap does. On the
    // joint tool the tap sets joint_centers and leaves new_dynamic at 1.
    HoldFrames(96, 308, 1);
    EXPECT_EQ(Box2D_Stuff.joint_centers, 1);
    EXPECT_EQ(Spr(SPR_JOINT_OPTION)->frame, 1);
    EXPECT_EQ(Box2D_Stuff.new_dynamic, 1);
}

// A single gesture from the tab icon to the delete button, with no release in between: the choice
// follows the stylus from button to button.
TEST_F(Menu, SlidingAcrossButtonsSelectsTheLastOne) {
    HoldFrames(36, 308, 1);  // move tab icon
    EXPECT_EQ(menu_shown, 0);
    EXPECT_EQ(Box2D_Stuff.tool, TOOL_MOVE);
    // The buttons of the two tabs lie at the same positions, so one set has to be hidden when the
    // other is shown.
    for (int s = 11; s <= 13; s++) EXPECT_EQ(Spr(s)->visible, 1) << s;
    for (int s = 21; s <= 24; s++) EXPECT_EQ(Spr(s)->visible, 0) << s;
    EXPECT_EQ(Spr(SPR_MOVE_TAB)->frame, 2);
    EXPECT_EQ(Spr(SPR_DYNAMIC)->visible, 0);
    Hold(36, 284);
    Frame();
    Hold(60, 284);
    Frame();
    EXPECT_EQ(Box2D_Stuff.move_choice, 2);
    EXPECT_EQ(Box2D_Stuff.tool, TOOL_DELETE);
    // Button 2 is selected and has frame 2 * 2 + 1 = 5, while button 1, which the stylus passed
    // over, is back on frame 2.
    EXPECT_EQ(Spr(SPR_MOVE_FIRST + 2)->frame, 5);
    EXPECT_EQ(Spr(SPR_MOVE_FIRST + 1)->frame, 2);
    Hold(60, 200);  // off the menu: the choice stays
    Frame();
    Release();
    Frame();
    EXPECT_EQ(menu_shown, 0);
    EXPECT_EQ(Box2D_Stuff.tool, TOOL_DELETE);
    // The plot tab's own choice is kept apart from the move tab's and is untouched by the slide.
    EXPECT_EQ(Box2D_Stuff.plot_choice, 0);
}

// The first held frame counts as heldtime 0, so sixteen frames reach 15 and the box is still
// hidden. The box appears at 16, and the release hides it and sets the counter back.
TEST_F(Menu, HoldingShowsTheSelectedToolsDescription) {
    HoldFrames(12, 308, 16);
    EXPECT_FALSE(DescriptionShown());
    Hold(12, 308);
    Frame();  // seventeenth held frame: heldtime 16
    EXPECT_TRUE(DescriptionShown());
    EXPECT_EQ(description_vecto->x1, 0);
    // The stylus is on the tab icon at y 308, but 229 is the position for a button at 284 (284 -
    // 55), the row of the tool buttons.
    EXPECT_EQ(description_vecto->y1, 229);
    EXPECT_EQ(KEL_TextSlot[kel_textinfo.bg][0].letter_count, 8);  // "Box Plot"
    Release();
    Frame();
    EXPECT_FALSE(DescriptionShown());
    EXPECT_EQ(heldtime, 0);
}

// The save tab stays open only while the stylus is down. On release the menu goes back to the tab
// that was open before, and the object count shows whether "Clear World" ran.
TEST_F(Menu, SaveTabClosesOnReleaseAndRunsNothingOffItsButtons) {
    const int32_t before = nboxes;
    HoldFrames(60, 308, 2);
    EXPECT_EQ(menu_shown, 2);
    EXPECT_EQ(Spr(SPR_CLEAR)->visible, 1);
    EXPECT_EQ(Spr(SPR_PLOT_FIRST)->visible, 0);
    EXPECT_EQ(Box2D_Stuff.tool, TOOL_BOX);
    Hold(60, 200);  // lifted above the bar: the closed tab must still be redrawn
    Frame();
    // Cleared after the frame above the bar, so the redraw checked below has to come from the
    // release.
    load_used = 0;
    Release();
    Frame();
    EXPECT_EQ(load_used, 1);
    EXPECT_EQ(menu_shown, 1);
    EXPECT_EQ(Spr(SPR_CLEAR)->visible, 0);
    EXPECT_EQ(Spr(SPR_PLOT_FIRST)->visible, 1);
    EXPECT_EQ(Spr(SPR_PLOT_TAB)->frame, 0);
    EXPECT_EQ(Spr(SPR_SAVE_TAB)->frame, 5);

    // From the move tab the save tab returns to the move tab.
    AddBox(1, 100, 100, 10, 10);
    HoldFrames(36, 308, 1);
    Release();
    Frame();
    HoldFrames(60, 308, 1);
    Hold(12, 280);
    Frame();
    EXPECT_EQ(Spr(SPR_CLEAR)->frame, 1);
    // The button is 24 pixels high around y 284, so its top row is 284 - 12 = 272. Releasing there
    // must not clear the world, although the button was highlighted at 280 just before.
    Hold(12, 272);  // the clear button's top row: closes the tab only
    Frame();
    Release();
    Frame();
    EXPECT_EQ(menu_shown, 0);
    EXPECT_EQ(nboxes, before + 1);
}

// Builds a world with a box, a circle, a joint and changed gravity, then clears it through the
// menu. What remains is the anchor, a new ground, the default gravity and no joint marker.
TEST_F(Menu, ClearWorldLeavesTheAnchorAndANewGround) {
    AddBox(1, 100, 100, 10, 10);
    const int16_t circle = AddCircle(1, 50, 50, 10);
    Box2D_Stuff.joint_centers = 0;
    Box2D_Stuff.tool = TOOL_JOINT;
    // A joint takes two calls: one with the stylus pressed on the circle and one after the
    // release, after which njoints is 1.
    Press(50, 50);
    Gui_PlotJoint();
    Release();
    Gui_PlotJoint();
    ASSERT_EQ(njoints, 1);
    // The marker's slot is worked out now, while the joint still exists: slot 0 gives 256, slot 1
    // gives 258. After the clearing njoints is 0 and joints[0] can no longer be relied on.
    const int marker = 256 + 2 * joints[0].slot;
    EXPECT_EQ(Spr(marker)->visible, 1);
    EXPECT_EQ(joints[0].obj2, circle);
    Box2D_Stuff.tool = TOOL_BOX;
    Gui_SetGravity(-120);

    HoldFrames(60, 308, 1);
    // Well inside the button, unlike its top row, so the release in the next frame does run "Clear
    // World".
    Hold(12, 290);
    Frame();
    Release();
    Frame();
    EXPECT_EQ(Spr(marker)->visible, 0);
    EXPECT_EQ(njoints, 0);
    // Ends the test on a wrong count, because boxindex[1] is read below and needs a second object.
    ASSERT_EQ(nboxes, 2);
    EXPECT_EQ(boxindex[0], 0);
    const box_type& ground = boxes[boxindex[1]];
    EXPECT_EQ(ground.state, 1);
    EXPECT_EQ(ground.dynamic, 0);
    EXPECT_EQ(ground.x, 120);
    // A half width of 200 around x 120 reaches from -80 to 320, well past both ends of the 240
    // pixel wide menu bar.
    EXPECT_EQ(ground.halfw, 200);
    EXPECT_EQ(ground.halfh, 4);
    EXPECT_EQ(DivFactor, 60);
    EXPECT_EQ(Spr(SPR_KNOB)->y, 299);
    EXPECT_EQ(Readout(), "60");
    EXPECT_EQ(menu_shown, 1);
}

// Calls ClearAll() directly, without a menu frame: objects go from state 1 to state 2, while
// gravity and its read-out are reset at once.
TEST_F(Menu, ClearAllMarksEveryObjectButTheAnchor) {
    AddBox(1, 100, 100, 10, 10);
    AddBox(0, 150, 100, 10, 10);
    Gui_SetGravity(200);
    ClearAll();
    EXPECT_EQ(boxes[boxindex[0]].state, 1);
    // Starts at 1 because entry 0 is the anchor, which keeps state 1.
    for (int32_t i = 1; i < nboxes; i++) EXPECT_EQ(boxes[boxindex[i]].state, 2) << i;
    EXPECT_EQ(DivFactor, 60);
    EXPECT_EQ(Readout(), "60");
}

}  // namespace

// The keyboard shortcuts' own rules: which presses act (modifiers, auto-repeat, a stylus gesture
// under way) and what the tool keys select. That each one does what its button does is shown end
// to end (tests/scripts/shortcuts.sh).
#include "GUI_Keys.h"
#include "GUI_Save.h"
#include "undo.h"
#include "gui_test_world.h"
#include "kel_host.h"
#include "kel_platform.h"
#include "slots.h"

namespace {

// Fixture for the key tests: a press goes in through Pad, and its effect is read back from the
// globals that Now() copies.
class Keys : public GuiWorld {
protected:
    // The world has to exist before InitUndo() runs. load_used and touch_owner start at 0 because
    // the tests read a 1 there as the sign that a key acted.
    void SetUp() override {
        GuiWorld::SetUp();
        InitUndo();
        load_used = 0;
        Box2D_Stuff.touch_owner = 0;
    }
    // Queues one key, runs a single key check and empties the queue again, so a later check does
    // not see the same press twice. Auto-repeat is simulated by passing KEL_KEY_REPEAT in mods.
    static void Press(uint8_t vk, uint8_t mods = 0) {
        Pad.nkeys = 1;
        Pad.keys[0] = {vk, mods};
        Gui_CheckKeys();
        Pad.nkeys = 0;
    }
    // Snapshot of what a shortcut could change. A new field must also go into operator== and, at
    // the same position, into the braces in Now(), which fill the struct by order.
    struct State {
        uint8_t running, tool, move_choice, plot_choice, touch_owner, load_used;
        int8_t menu_shown;
        int16_t cursor;
        bool operator==(const State& o) const {
            return running == o.running && tool == o.tool && move_choice == o.move_choice &&
                   plot_choice == o.plot_choice && touch_owner == o.touch_owner && load_used == o.load_used &&
                   menu_shown == o.menu_shown && cursor == o.cursor;
        }
    };
    static State Now() {
        const Box2D_Stuff_type& s = Box2D_Stuff;
        return {s.running, s.tool, s.move_choice, s.plot_choice, s.touch_owner, load_used, menu_shown, undo.cursor};
    }
};

}  // namespace

TEST_F(Keys, PressesThatDoNotAct) {
    Undo_Save();  // something to undo
    const struct {
        uint8_t vk, mods;
        int held, released;
        const char* what;
    } cases[] = {
        {KEL_VK_SPACE, KEL_KEY_REPEAT, 0, 0, "held-down Space repeats nothing"},
        {'2', KEL_KEY_REPEAT, 0, 0, "nor a tool key"},
        {KEL_VK_SPACE, KEL_KEY_ALT, 0, 0, "Alt combinations belong to the desktop"},
        {'Z', KEL_KEY_CTRL | KEL_KEY_ALT, 0, 0, "Ctrl+Alt+Z"},
        {'3', KEL_KEY_CTRL, 0, 0, "Ctrl+3 is no shortcut"},
        {'Z', 0, 0, 0, "Z without Ctrl"},
        {'8', 0, 0, 0, "8 is no tool"},
        {KEL_VK_ESCAPE, 0, 0, 0, "Escape outside the picker"},
        {KEL_VK_SPACE, 0, 1, 0, "Space while the stylus is held"},
        {'Z', KEL_KEY_CTRL, 1, 0, "Ctrl+Z while the stylus is held"},
        {'5', 0, 0, 1, "5 in the frame of a release"},
        {'Q', KEL_KEY_CTRL, 1, 0, "Ctrl+Q while the stylus is held"},
    };
    for (const auto& c : cases) {
        // The stylus is set before the snapshot, so a difference can come from the key press
        // alone. The snapshot is taken anew for each row, as the world is not rebuilt between
        // rows.
        SetStylus(c.held, 0, c.released, 120, 100);
        const State before = Now();
        Press(c.vk, c.mods);
        EXPECT_TRUE(Now() == before) << c.what;
        // The quit request is not part of State, so Ctrl+Q needs this separate check.
        EXPECT_EQ(kel_quitrequest, 0) << c.what;
    }
    Idle(120, 100);
}

TEST_F(Keys, UndoAndRedoRepeatWhileHeld) {
    Undo_Save();
    Undo_Save();
    ASSERT_EQ(undo.cursor, 2);
    Press('Z', KEL_KEY_CTRL);
    Press('Z', KEL_KEY_CTRL | KEL_KEY_REPEAT);
    EXPECT_EQ(undo.cursor, 1);  // the first undo pushed the live world (3), then 2, then 1
    EXPECT_EQ(undo.top, 3);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 1);
    EXPECT_EQ(load_used, 1);
    // Both redo shortcuts are covered, each as a repeat: Ctrl+Y moves the cursor from 1 to 2 and
    // Ctrl+Shift+Z from 2 to 3, which is undo.top.
    Press('Y', KEL_KEY_CTRL | KEL_KEY_REPEAT);
    Press('Z', KEL_KEY_CTRL | KEL_KEY_SHIFT | KEL_KEY_REPEAT);
    EXPECT_EQ(undo.cursor, 3);
}

TEST_F(Keys, ToolKeysSelectTabAndButton) {
    // No two neighbouring rows expect the same tool, so a key that does nothing cannot pass on the
    // previous row's result.
    const struct {
        uint8_t vk;
        uint8_t tool;
        int8_t tab;
        int first_slot, button;
    } cases[] = {
        {'6', 2, 0, 11, 1}, {'1', 10, 1, 21, 0}, {'4', 13, 1, 21, 3}, {'7', 3, 0, 11, 2},
        {'5', 1, 0, 11, 0}, {'3', 12, 1, 21, 2}, {'2', 11, 1, 21, 1},
    };
    for (const auto& c : cases) {
        Press(c.vk);
        EXPECT_EQ(Box2D_Stuff.tool, c.tool) << c.vk;
        EXPECT_EQ(menu_shown, c.tab) << c.vk;
        // The move tab has three buttons from slot 11, the plot tab four from slot 21. Button k
        // owns frames 2k and 2k + 1, the odd one meaning selected: after '4' the frames are 0, 2,
        // 4 and 7.
        for (int k = 0; k < (c.tab == 0 ? 3 : 4); k++) {
            EXPECT_EQ(Spr(c.first_slot + k)->visible, 1) << c.vk;
            EXPECT_EQ(Spr(c.first_slot + k)->frame, 2 * k + (k == c.button)) << c.vk << " button " << k;
        }
        const int other = c.tab == 0 ? 21 : 11;
        EXPECT_EQ(Spr(other)->visible, 0) << c.vk;
        // The option button follows the tool: dynamic/static for box and circle, the joint option
        // for the joint tool, none for clone or on the move tab.
        EXPECT_EQ(Spr(SPR_DYNAMIC)->visible, c.tool == TOOL_BOX || c.tool == TOOL_CIRCLE) << c.vk;
        EXPECT_EQ(Spr(SPR_JOINT_OPTION)->visible, c.tool == TOOL_JOINT) << c.vk;
        EXPECT_EQ(Box2D_Stuff.touch_owner, 1);
        EXPECT_EQ(load_used, 1);
        // Cleared so that the next key has to set it again.
        load_used = 0;
    }
}

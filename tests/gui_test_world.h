// Shared fixture for the menu and tool tests: the engine once, then for every test a fresh world
// (anchor object, walls, ground), the menu sprites and the start state of the editor.
#pragma once
#include <gtest/gtest.h>

#include "Boxes.h"
#include "Circles.h"
#include "GUI_Move.h"
#include "GUI_Plot.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "main.h"
#include "slots.h"

class GuiWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool ready = false;
        if (!ready) KEL_Init();
        ready = true;
    }

    // A fresh world with its boundary boxes and ground, and a fresh menu.
    void SetUp() override {
        Gui_DropMouseJoint();
        for (int s = SPR_PIN_FIRST; s <= SPR_PIN_LAST; s++)
            if (kel_sprites[s]) kel_sprites[s]->visible = 0;
        InitWorld();
        Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
        UpdateAll(0);
        Gui_InitSprites();
        // InitWorld set the editor's start state; the joint tool's partial gesture is not part
        // of it.
        temp_joint.obj = -1;
        KEL_MovedSprite.active = 0;
        Pad.enter_pressed = 0;
        Idle(120, 160);
    }

    // Stylus states as the per-frame input update leaves them.
    static void Press(int x, int y) { SetStylus(1, 1, 0, x, y); }
    static void Hold(int x, int y) { SetStylus(1, 0, 0, x, y); }
    static void Release() { SetStylus(0, 0, 1, Stylus.x, Stylus.y); }
    static void Idle(int x, int y) { SetStylus(0, 0, 0, x, y); }
    static void SetStylus(int held, int pressed, int released, int x, int y) {
        Stylus.held = (uint8_t)held;
        Stylus.pressed = (uint8_t)pressed;
        Stylus.released = (uint8_t)released;
        Stylus.x = (int16_t)x;
        Stylus.y = (int16_t)y;
    }

    // Creates an object and refreshes its table fields (corners) as the frame update does.
    static int16_t AddBox(int dynamic, int x, int y, int hw, int hh, int angle = 0) {
        Phy_CreateBoxEx(Box2D_Stuff.world, (uint8_t)dynamic, (float)x, (float)y, (float)hw, (float)hh, (float)angle);
        UpdateAll(0);
        return boxindex[nboxes - 1];
    }
    static int16_t AddCircle(int dynamic, int x, int y, int r) {
        Phy_CreateCircle(Box2D_Stuff.world, (uint8_t)dynamic, (float)x, (float)y, (float)r);
        UpdateAll(0);
        return boxindex[nboxes - 1];
    }

    static KEL_SpriteEntry* Spr(int slot) { return kel_sprites[slot]; }
};

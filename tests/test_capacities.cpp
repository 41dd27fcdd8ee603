// The tables and the folder at their capacities, across units: a world with every object and joint
// slot in use goes through a scene file and comes back whole, and a folder with more files than
// the listing holds shows exactly the listed ones in the picker's pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Boxes.h"
#include "Circles.h"
#include "GUI_Save.h"
#include "undo.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "invariants.h"
#include "kel_assets.h"
#include "kel_gif.h"
#include "kel_sprites.h"
#include "main.h"
#include "slots.h"

namespace {

class Capacities : public ::testing::Test {
protected:
    std::string dir;
    std::vector<char> folder;

    static void SetUpTestSuite() {
        KEL_Init();
        KEL_BgLoadGif16bit(15, save_back);
        kel_bg[15].alpha = 0;
        InitWorld();
        Gui_InitSprites();
        InitSave();
        InitUndo();
    }

    void SetUp() override {
        char tmpl[] = "/tmp/tiltcap.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        folder.assign(dir.begin(), dir.end());
        folder.push_back('\0');
        KEL_Path = folder.data();
        for (int s = SPR_PIN_FIRST; s <= SPR_PIN_LAST; s++)
            if (kel_sprites[s]) kel_sprites[s]->visible = 0;
        InitWorld();
        Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
        UpdateAll(0);
    }

    void TearDown() override {
        ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        KEL_Path = nullptr;
    }

    void Touch(const char* name) {
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
};

// Every object slot and every joint record in use, then saved as a new file and loaded back in
// place of a fresh world, as the save and load screens do.
TEST_F(Capacities, FullWorldGoesThroughAFileWhole) {
    b2World* w = Box2D_Stuff.world;
    for (int k = nboxes; k < MAX_BOXES; k++) {
        const float x = 12.0f + (float)(k % 20) * 11.0f, y = 20.0f + (float)(k / 20) * 22.0f;
        if (k % 2)
            Phy_CreateCircle(w, 1, x, y, 4);
        else
            Phy_CreateBoxEx(w, 0, x, y, 4, 3, 0.25f);
    }
    ASSERT_EQ(nboxes, MAX_BOXES);
    std::vector<joint_savetype> recs(MAX_JOINTS);
    for (int k = 0; k < MAX_JOINTS; k++) {
        joint_savetype& j = recs[k];
        j.type = (uint8_t)(k & 1);
        j.a = (int16_t)(5 + 2 * k % 190);
        j.b = (int16_t)(j.a + 1);
        const b2Vec2 pa = boxes[boxindex[j.a]].body->GetPosition(), pb = boxes[boxindex[j.b]].body->GetPosition();
        j.anchor1[0] = pa.x, j.anchor1[1] = pa.y;
        j.anchor2[0] = pb.x, j.anchor2[1] = pb.y;
    }
    LoadJoints(MAX_JOINTS, recs.data());
    ASSERT_EQ(njoints, MAX_JOINTS);
    UpdateAll(0);
    ASSERT_EQ(CheckInvariants(), nullptr);

    static Scene save;
    std::memset(&save, 0, sizeof save);
    SaveBoxes(save.objects);
    SaveJoints(save.joint_recs);
    const std::vector<box_savetype> objs(save.objects, save.objects + MAX_BOXES);
    save.version = 1;
    save.object_count = MAX_BOXES;
    save.joint_count = MAX_JOINTS;
    FatSave(save, nullptr);
    std::memset(&save, 0, sizeof save);

    InitWorld();
    Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
    UpdateAll(0);
    char name[] = "Scene000.wld";
    ASSERT_EQ(FatLoad(name, &save), 1);
    ASSERT_EQ(save.object_count, MAX_BOXES);
    ASSERT_EQ(save.joint_count, MAX_JOINTS);
    LoadBoxes((short)save.object_count, save.objects);
    LoadJoints((short)save.joint_count, save.joint_recs);
    std::memset(&save, 0, sizeof save);
    UpdateAll(0);

    EXPECT_EQ(nboxes, MAX_BOXES);
    EXPECT_EQ(njoints, MAX_JOINTS);
    EXPECT_EQ(CheckInvariants(), nullptr);
    for (int i = 1; i < MAX_BOXES; i++) {
        const box_type& o = boxes[boxindex[i]];
        EXPECT_EQ(o.shape, objs[i].shape) << i;
        EXPECT_FLOAT_EQ(o.body->GetPosition().x * 20.0f, objs[i].x) << i;
    }
    // The loaded world fills the table: the next object is refused.
    Phy_CreateBox(Box2D_Stuff.world, 1, 100, 100, 5, 5);
    EXPECT_EQ(nboxes, MAX_BOXES);
}

// Every scene number a new file can take is listed: with 1,000 scene files and one more name the
// listing keeps the 1,000, and the picker's pages end with Scene999 in both modes (25 files a
// page when loading, 24 beside "New File" when saving). The listing once stopped at 128 names
// while a new file took the first number not in the folder, so Scene128 to Scene999 were saved
// but never shown.
TEST_F(Capacities, PickerPagesEndWithTheListing) {
    char name[32];
    for (int k = 0; k < MAX_FILES + 1; k++) {
        std::snprintf(name, sizeof name, "Scene%03d.wld", k);
        Touch(name);
    }
    KEL_ListDirectoryExt(KEL_Path, (char*)"wld");
    ASSERT_EQ(nfiles, MAX_FILES);
    EXPECT_EQ(MAX_FILES, 1000);
    EXPECT_STREQ(filenames[MAX_FILES - 1], "Scene999.wld");
    struct Case {
        unsigned char mode, page;
        bool prev, next;
    };
    const Case cases[] = {
        {0, 0, false, true}, {0, 5, true, true}, {0, 38, true, true}, {0, 39, true, false},  // 1000 = 40 x 25
        {1, 0, false, true}, {1, 5, true, true}, {1, 40, true, true}, {1, 41, true, false},  // 1000 = 41 x 24 + 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " page " + std::to_string(c.page));
        ShowMinis(c.page, c.mode);
        EXPECT_EQ(kel_sprites[SPR_PICKER_PREV]->visible, c.prev ? 1 : 0);
        EXPECT_EQ(kel_sprites[SPR_PICKER_NEXT]->visible, c.next ? 1 : 0);
        const int shown = kel_sprites[SPR_PICKER_DIGITS]->frame * 100 + kel_sprites[SPR_PICKER_DIGITS + 1]->frame * 10 +
                          kel_sprites[SPR_PICKER_DIGITS + 2]->frame;
        EXPECT_EQ(shown, c.page + 1);
    }
}

// With Scene000 to Scene127 there, "New File" writes Scene128.wld, and the listing (so the load
// picker's last page) holds it; the same for the last number, Scene999.
TEST_F(Capacities, EveryNewFileIsListed) {
    char name[32];
    for (int last : {128, 999}) {
        SCOPED_TRACE(last);
        for (int k = 0; k < last; k++) {
            std::snprintf(name, sizeof name, "Scene%03d.wld", k);
            Touch(name);
        }
        Scene scene;
        std::memset(&scene, 0, sizeof scene);
        scene.version = 1;
        scene.object_count = 1;
        FatSave(scene, nullptr);
        ASSERT_EQ(Fat_LastResult(), FAT_OK) << Fat_LastReason();
        std::snprintf(name, sizeof name, "Scene%03d.wld", last);
        EXPECT_EQ(std::string(Fat_LastPath()), dir + name);
        KEL_ListDirectoryExt(KEL_Path, (char*)"wld");
        ASSERT_EQ(nfiles, last + 1);
        EXPECT_STREQ(filenames[last], name);
        // The load picker's last page: the files from its first cell on, the new one last.
        const int page = last / 25;
        ShowMinis((unsigned char)page, 0);
        EXPECT_EQ(kel_sprites[SPR_PICKER_NEXT]->visible, 0);
        Scene loaded;
        EXPECT_EQ(FatLoad(filenames[page * 25 + last % 25], &loaded), 1);
    }
}

}  // namespace

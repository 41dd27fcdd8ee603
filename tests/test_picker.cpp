// The file picker: pages, arrows and page number, cell hit areas and slot numbers, cancel, and the
// thumbnail made from the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Boxes.h"
#include "GUI_Save.h"
#include "undo.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "kel_assets.h"
#include "kel_host.h"
#include "kel_main.h"
#include "kel_script.h"
#include "main.h"
#include "slots.h"

namespace {

Scene save;  // a scene read or composed by a test

// One engine, world, menu and picker for the whole file, built as the start-up builds them, on
// the headless shell so that the picker's own refresh loop can run a script.
class Picker : public ::testing::Test {
protected:
    static std::string dir;
    static std::vector<char> folder;

    static void SetUpTestSuite() {
        kel_platform = &kel_platform_headless;
        kel_headless = 1;
        int32_t w, h;
        kel_setlayout(240, 320, &w, &h);
        ASSERT_TRUE(kel_openwindow(1));
        KEL_Init();
        KEL_SetFrameRate(30);
        CreateNewMiniview();
        KEL_BgLoadGif16bit(15, save_back);
        kel_bg[15].alpha = 0;
        InitWorld();
        Gui_InitSprites();
        InitSave();
        InitUndo();
        Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
        char tmpl[] = "/tmp/tiltpicker.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        folder.assign(dir.begin(), dir.end());
        folder.push_back('\0');
        KEL_Path = folder.data();
    }
    static void TearDownTestSuite() {
        kel_closewindow();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
    void SetUp() override {
        kel_quitrequest = 0;
        kel_script_free();
        stylusheld = stylustoggle = 0;
        Stylus = {};
        Files(0);
    }
    void TearDown() override {
        kel_script_free();
        kel_quitrequest = 0;
    }

    // n files, "f000.wld" and on; file i has a thumbnail of the single colour i + 1.
    static void Files(int n) {
        std::string cmd = "rm -f '" + dir + "'*";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        for (int i = 0; i < n; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.wld", i);
            FILE* f = std::fopen((dir + name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            const uint8_t head[2] = {1, 0};
            std::fwrite(head, 1, 2, f);
            for (int k = 0; k < 1800; k++) {
                const uint8_t px[2] = {(uint8_t)(i + 1), 0};
                std::fwrite(px, 1, 2, f);
            }
            std::fclose(f);
            std::memcpy(filenames[i], name, sizeof name);
        }
        nfiles = (uint16_t)n;
    }

    static Color16 CellPixel(int cell, int dx, int dy) {
        const int x = 8 + 46 * (cell % 5) + dx, y = 40 + 51 * (cell / 5) + dy;
        return ((Color16*)kel_bg[15].pixels)[y * kel_bg[15].width + x];
    }
    static int Visible(int slot) { return kel_sprites[slot]->visible; }
    static int Digits() {
        return 100 * kel_sprites[SPR_PICKER_DIGITS]->frame + 10 * kel_sprites[SPR_PICKER_DIGITS + 1]->frame + kel_sprites[SPR_PICKER_DIGITS + 2]->frame;
    }

    // Queues taps at the given points, one a frame, for the next picker; the end of the script
    // cancels it.
    static void Taps(const std::vector<std::pair<int, int>>& taps) {
        kel_script_free();
        std::string text = "frames 1\n";
        for (const auto& t : taps)
            text += "down " + std::to_string(t.first) + " " + std::to_string(t.second) + "\nframes 1\nup\nframes 1\n";
        char err[128];
        EXPECT_TRUE(kel_script_parse(text.c_str(), err, sizeof err)) << err;
    }
    // Runs the picker with the given taps.
    static short Pick(unsigned char mode, const std::vector<std::pair<int, int>>& taps) {
        Taps(taps);
        return GetSaveSlot(mode);
    }
    // Size of a file of the folder, -1 when it is missing.
    static long FileSize(const std::string& name) {
        FILE* f = std::fopen((dir + name).c_str(), "rb");
        if (f == nullptr) return -1;
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fclose(f);
        return n;
    }
};
std::string Picker::dir;
std::vector<char> Picker::folder;

TEST_F(Picker, PagesArrowsAndPageNumber) {
    struct Case {
        unsigned char mode;
        int files, page;
        int prev, next, number;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0, 1},  {0, 0, 0, 0, 0, 1},  {1, 24, 0, 0, 0, 1}, {1, 25, 0, 0, 1, 1},
        {1, 25, 1, 1, 0, 2}, {0, 25, 0, 0, 0, 1}, {0, 26, 0, 0, 1, 1}, {0, 26, 1, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.files) + " files, page " +
                     std::to_string(c.page));
        Files(c.files);
        ShowMinis((unsigned char)c.page, c.mode);
        EXPECT_EQ(Visible(128), c.prev);
        EXPECT_EQ(Visible(129), c.next);
        EXPECT_EQ(Digits(), c.number);
    }
}

TEST_F(Picker, CellsShowTheirFilesAndSaveModeStartsWithNewFile) {
    Files(26);
    ShowMinis(1, 0);  // load mode, page 1: the 26th file in cell 0, nothing after it
    EXPECT_EQ(CellPixel(0, 0, 0), 26);
    EXPECT_EQ(CellPixel(0, 39, 44), 26);
    EXPECT_NE(CellPixel(1, 20, 20), 27);

    Files(25);
    ShowMinis(0, 1);  // save mode: New File, then files 1 to 24 in cells 1 to 24
    for (int k = 0; k < 1800; k++) ASSERT_EQ(CellPixel(0, k % 40, k / 40), new_miniview[k]) << k;
    EXPECT_EQ(CellPixel(1, 0, 0), 1);
    EXPECT_EQ(CellPixel(24, 39, 44), 24);
    ShowMinis(1, 1);  // the 25th file in cell 1 of the second page
    EXPECT_EQ(CellPixel(1, 5, 5), 25);
    EXPECT_EQ(Digits(), 2);

    // A listed file that cannot be read shows a black cell, not its neighbour's picture.
    Files(2);
    unlink((dir + "f001.wld").c_str());
    ShowMinis(0, 0);
    EXPECT_EQ(CellPixel(0, 3, 3), 1);
    EXPECT_EQ(CellPixel(1, 3, 3), 0);
}

TEST_F(Picker, TouchesChooseCellsArrowsTurnPagesQuitCancels) {
    struct Case {
        const char* what;
        int files;
        unsigned char mode;
        std::vector<std::pair<int, int>> taps;
        short slot;
    };
    const int kNext[2] = {150, 308}, kPrev[2] = {90, 308};
    const std::pair<int, int> next(kNext[0], kNext[1]), prev(kPrev[0], kPrev[1]), quit(227, 13);
    const std::vector<Case> cases = {
        {"x 48 is still cell 0", 3, 0, {{48, 60}}, 0},
        {"x 50 is the gap; x 54 is cell 1", 3, 0, {{50, 60}, {54, 60}}, 1},
        {"bottom-right corner of cell 24", 3, 0, {{232, 289}}, 24},
        {"y 86 is below row 0", 3, 0, {{28, 86}, {28, 91}}, 5},
        {"load page 1, cell 0", 26, 0, {next, {28, 62}}, 25},
        {"load: next then previous", 26, 0, {next, prev, {74, 62}}, 1},
        {"hidden arrows do nothing", 3, 0, {next, prev, {28, 62}}, 0},
        {"save: New File on page 1", 26, 1, {next, {28, 62}}, 0},
        {"save: page 1, cell 2", 26, 1, {next, {120, 62}}, 26},
        {"save: page 0, cell 3", 26, 1, {{166, 62}}, 3},
        {"empty cell with no files", 0, 0, {{28, 62}}, 0},
        {"cancel on page 1", 26, 0, {next, quit}, -2},
        {"nothing chosen: the script's end cancels", 3, 1, {{4, 200}}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kel_script_free();
        kel_quitrequest = 0;
        Files(c.files);
        EXPECT_EQ(Pick(c.mode, c.taps), c.slot);
        // Closed again: picture and picker sprites hidden, the quit button back at level 0.
        EXPECT_EQ(picker_open, 0);
        EXPECT_EQ(kel_bg[15].alpha, 0);
        for (int s : {120, 121, 122, 128, 129, 130}) EXPECT_EQ(Visible(s), 0) << s;
        EXPECT_EQ(kel_sprites[SPR_QUIT]->prio, 0);
    }
}

TEST_F(Picker, ThumbnailTakesTheFirstNonBlackPixelOfEachBlock) {
    static Color16 screen[240 * 320];
    std::memset(screen, 0, sizeof screen);
    auto at = [](int x, int y) -> Color16& { return screen[y * 240 + x]; };
    // block (0, 0) stays black; block (1, 0): a single white pixel in its last corner
    at(6 + 5, 5) = 0xFFFF;
    // block (2, 0): the upper row wins over a pixel further left below it
    at(12 + 4, 1) = 0xF800;
    at(12 + 0, 2) = 0x001F;
    // block (3, 0): in the same row the left one wins
    at(18 + 3, 2) = 0x07E0;
    at(18 + 1, 2) = 0x001F;
    // the last block (39, 44) holds rows 264..269; row 270 is never sampled
    at(239, 269) = 0xFFE0;
    at(10, 270) = 0xFFFF;
    uint16_t thumb[1800];
    Save_SampleThumb(screen, thumb);
    EXPECT_EQ(thumb[0], 0);
    EXPECT_EQ(thumb[1], 0xFFFF);
    EXPECT_EQ(thumb[2], 0xF800);
    EXPECT_EQ(thumb[3], 0x001F);
    EXPECT_EQ(thumb[44 * 40 + 39], 0xFFE0);
    EXPECT_EQ(thumb[44 * 40 + 1], 0);
}

// The save screen writes the file of the touched cell (cell c of page 0 is listed file c - 1) and
// the load screen reads listed file c; a cell that shows no file does nothing on either screen.
TEST_F(Picker, SaveAndLoadUseTheFileOfTheTouchedCell) {
    Files(3);  // thumbnails only: any save into them makes them longer
    Taps({{166, 62}});  // save mode, cell 3
    Gui_Save();
    ASSERT_EQ(nfiles, 3);
    const std::string target = filenames[2];
    const long scene = 3608 + 36L * nboxes + 24L * njoints;
    for (int i = 0; i < 3; i++) EXPECT_EQ(FileSize(filenames[i]), filenames[i] == target ? scene : 3602) << filenames[i];
    // Cell 4, the first past the files; the listing leaves an older name in the place after them.
    std::strcpy(filenames[3], "stale.wld");
    Taps({{212, 62}});
    Gui_Save();
    EXPECT_STREQ(filenames[3], "stale.wld");
    EXPECT_EQ(FileSize("stale.wld"), -1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(FileSize(filenames[i]), filenames[i] == target ? scene : 3602) << filenames[i];
    EXPECT_EQ(FileSize("Scene000.wld"), -1);

    // Two scenes of different sizes through "New File"; loading cell 1 rebuilds listed file 1.
    Files(0);
    const int32_t before = nboxes;
    Taps({{28, 62}});
    Gui_Save();
    Phy_CreateBox(Box2D_Stuff.world, 0, 120, 150, 10, 10);
    UpdateAll(0);
    Taps({{28, 62}});
    Gui_Save();
    ASSERT_EQ(FileSize("Scene000.wld"), 3608 + 36L * before + 24L * njoints);
    ASSERT_EQ(FileSize("Scene001.wld"), 3608 + 36L * (before + 1) + 24L * njoints);
    Taps({{74, 62}});
    Gui_Load();
    ASSERT_EQ(nfiles, 2);
    EXPECT_EQ(nboxes, std::string(filenames[1]) == "Scene000.wld" ? before : before + 1);
    // Cell 2 shows no file, though the place after the listing names the other scene.
    const int32_t loaded = nboxes;
    std::strcpy(filenames[2], filenames[0]);
    Taps({{120, 62}});
    Gui_Load();
    EXPECT_EQ(nboxes, loaded);
    EXPECT_EQ(DivFactor, 60);
}

// The text of a description text slot, from its laid-out letters.
static std::string SlotLetters(int slot) {
    const KEL_TextSlotType& t = KEL_TextSlot[kel_textinfo.bg][slot];
    std::string s;
    for (int k = 0; k < t.letter_count; k++) s += (char)t.letters[k].c;
    return s;
}

// A save that fails and a load that is refused are told: a line on stderr naming the file and the
// reason, and the description box with the title and the reason for two seconds (60 frames).
TEST_F(Picker, FailedSaveAndRefusedLoadAreToldForTwoSeconds) {
    Files(1);
    Taps({{74, 62}});  // cell 1: overwrite f000.wld
    Fat_FailOperation(0);
    Gui_Save();
    const int ops = Fat_OperationCount();
    const long good = FileSize("f000.wld");
    // The same save again, its flush failing as on a full disk (then fsync, close, rename).
    Taps({{74, 62}});
    Fat_FailOperation(ops - 3, ENOSPC);
    testing::internal::CaptureStderr();
    Gui_Save();
    std::string err = testing::internal::GetCapturedStderr();
    Fat_FailOperation(0);
    EXPECT_EQ(FileSize("f000.wld"), good);
    EXPECT_NE(err.find("cannot save " + dir + "f000.wld: No space left on device\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (int frame = 0; frame < 60; frame++) {
        Gui_CheckButtons();
        ASSERT_EQ(description_vecto->alpha, 32) << "frame " << frame;
    }
    EXPECT_EQ(SlotLetters(0), "Save failed");
    EXPECT_EQ(SlotLetters(1), "No space left on device");
    EXPECT_EQ(description_vecto->y1, 229);
    Gui_CheckButtons();
    EXPECT_EQ(description_vecto->alpha, 0);

    FILE* f = std::fopen((dir + "f000.wld").c_str(), "ab");
    std::fputc(0, f);  // one byte too long
    std::fclose(f);
    const int32_t objects = nboxes;
    Taps({{28, 62}});
    testing::internal::CaptureStderr();
    Gui_Load();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nboxes, objects);
    EXPECT_NE(err.find("cannot load " + dir + "f000.wld: Not a scene file\n"), std::string::npos) << err;
    Gui_CheckButtons();
    EXPECT_EQ(description_vecto->alpha, 32);
    EXPECT_EQ(SlotLetters(0), "Load failed");
    EXPECT_EQ(SlotLetters(1), "Not a scene file");
    for (int frame = 0; frame < 60; frame++) Gui_CheckButtons();
    EXPECT_EQ(description_vecto->alpha, 0);
}

// An object marked out of play when the scene is saved stays out of the file: it may lie anywhere
// past the play area's edge, where the reader refuses positions, and it is gone a frame later.
TEST_F(Picker, SaveLeavesOutAnObjectMarkedOutOfPlay) {
    Files(0);
    Phy_CreateBox(Box2D_Stuff.world, 1, 120, 100, 5, 5);
    UpdateAll(0);
    const int32_t before = nboxes;
    box_type& o = boxes[boxindex[nboxes - 1]];
    o.body->SetTransform(b2Vec2(1700 / 20.0f, 5.0f), 0.0f);  // thrown past the right edge
    UpdateAll(0);
    ASSERT_EQ(o.state, 2);
    Taps({{28, 62}});  // "New File"
    Gui_Save();
    EXPECT_EQ(nboxes, before - 1);
    EXPECT_EQ(FileSize("Scene000.wld"), 3608 + 36L * (before - 1) + 24L * njoints);
    char name[] = "Scene000.wld";
    EXPECT_EQ(FatLoad(name, &save), 1);
}

// The thumbnail is the world as composed with plain lines, without the quit button.
TEST_F(Picker, CreateMiniRendersTheWorldWithoutTheQuitButton) {
    CreateMini(save.thumb);
    EXPECT_EQ(save.thumb[10 * 40 + 0], 0xF800) << "left wall";
    EXPECT_EQ(save.thumb[2 * 40 + 37], 0) << "where the quit button is drawn";
    EXPECT_EQ(kel_sprites[SPR_QUIT]->visible, 1);
    EXPECT_EQ(kel_usewulines, 1);
}

// Bytes of a file of the folder; empty when it is missing.
static std::vector<uint8_t> Bytes(const std::string& path) {
    std::vector<uint8_t> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return v;
    for (int c; (c = std::fgetc(f)) != EOF;) v.push_back((uint8_t)c);
    std::fclose(f);
    return v;
}

// The page's share link: a capture writes what Save State writes; a load of a file is Load
// State's, with its two undo snapshots; a refused file changes neither world nor undo ring.
TEST_F(Picker, CaptureIsTheSaveAndLoadFileIsLoadState) {
    Files(0);
    Phy_CreateBox(Box2D_Stuff.world, 1, 120, 100, 12, 7);
    UpdateAll(0);
    const int32_t scene = nboxes;
    Taps({{28, 62}});  // "New File"
    Gui_Save();
    ASSERT_EQ(Gui_CaptureFile(".share.wld"), 1);
    const std::vector<uint8_t> saved = Bytes(dir + "Scene000.wld"), captured = Bytes(dir + ".share.wld");
    ASSERT_EQ(saved.size(), 3608 + 36u * scene + 24u * njoints);
    EXPECT_EQ(captured, saved);

    Phy_CreateBox(Box2D_Stuff.world, 1, 60, 60, 9, 9);
    UpdateAll(0);
    ASSERT_EQ(nboxes, scene + 1);
    const int16_t cursor = undo.cursor;
    ASSERT_EQ(Gui_LoadFile("Scene000.wld"), 1);
    EXPECT_EQ(nboxes, scene);
    EXPECT_EQ(undo.cursor, cursor + 2);
    // As after Load State, the first undo keeps the live world for redo and restores the
    // snapshot after the load; the second gives back the world from before it.
    Undo_Undo();
    Undo_Undo();
    EXPECT_EQ(nboxes, scene + 1) << "undo gives back the world from before the load";

    FILE* f = std::fopen((dir + "cut.wld").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(saved.data(), 1, saved.size() - 1, f);
    std::fclose(f);
    const int16_t at = undo.cursor, top = undo.top;
    EXPECT_EQ(Gui_LoadFile("cut.wld"), 0);
    EXPECT_EQ(Gui_LoadFile("missing.wld"), 0);
    EXPECT_EQ(Gui_LoadFile(std::string(600, 'x').c_str()), 0);
    EXPECT_EQ(nboxes, scene + 1);
    EXPECT_EQ(undo.cursor, at);
    EXPECT_EQ(undo.top, top);
}

}  // namespace

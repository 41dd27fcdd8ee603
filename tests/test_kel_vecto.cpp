// Vector layer: object lists, effective opacity, line clipping and the four primitives.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "kel_draw_testutil.h"

namespace {

// The 16-bit colours hold red in the top five bits and blue in the low five. The tests look for
// pixels that differ from black, so the drawing colours must stay non-black.
const Color16 kWhite = 0xFFFF, kBlack = 0x0000, kRed = 0xF800, kBlue = 0x001F, kGrey = 0x2104;
// Passed for a border, outline or fill that is to be left undrawn. ReferenceCircle compares with
// kel_transpcolor instead, so the two have to hold the same value for these tests to mean the same
// thing.
const Color16 kNone = 0xF81F;

// Gives each test a black screen, empty object lists on every background and anti-aliased lines
// switched on. Tests may therefore change kel_usewulines or fill lists without undoing it
// themselves.
class VectoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kel_test_screen(kBlack);
        for (int bg = 0; bg < KEL_NBG; bg++) KEL_ResetVecto((uint8_t)bg);
        kel_usewulines = 1;
    }
    // Lists are emptied and the slots deleted as well, because a test such as
    // LoadVectoBgOnFreeAndUsedSlots leaves a slot marked as used and expects to find it free at
    // its start.
    void TearDown() override {
        for (int bg = 0; bg < KEL_NBG; bg++) {
            KEL_ResetVecto((uint8_t)bg);
            KEL_BgDelete((uint8_t)bg);
        }
    }
};

// Collects a background's list from head to tail and checks the back links on the way: the head
// must have a null prev and each later record must point to the one before it. The check is an
// EXPECT because gtest's ASSERT macros need a function returning void. A cycle in the next links
// would keep this loop from ending.
std::vector<kel_vectObject*> list_of(uint8_t bg) {
    std::vector<kel_vectObject*> v;
    const kel_vectObject* prev = nullptr;
    for (kel_vectObject* o = kel_bg[bg].vecto; o; o = o->next) {
        EXPECT_EQ(o->prev, prev);
        prev = o;
        v.push_back(o);
    }
    return v;
}

// White over black at weight w.
Color16 w_of(uint32_t w) { return kel_blend(kBlack, kWhite, w); }

// Checks where each Add call puts its arguments in the shared record, and that five calls of
// different kinds end up in one list in call order.
TEST_F(VectoTest, AddAppendsAndSetsFields) {
    kel_vectObject* a = KEL_VectoAddLine(4, 1, 2, 3, 4, kRed, 20);
    kel_vectObject* b = KEL_VectoAddRectangle(4, 5, 6, 7, 8, 2, kWhite, kGrey, 32);
    kel_vectObject* c = KEL_VectoAddGradient(4, 9, 10, 11, 12, kRed, kBlue, 31);
    kel_vectObject* d = KEL_VectoAddCircle(4, 13, 14, 300, kWhite, kNone, 16);
    // A bare new record joins the list like the others and must come back with its fields zeroed,
    // even if its memory was used before.
    kel_vectObject* e = KEL_VectoNew(4);
    EXPECT_EQ(list_of(4), (std::vector<kel_vectObject*>{a, b, c, d, e}));
    EXPECT_EQ(e->next, nullptr);

    EXPECT_EQ(a->type, 0);
    // A line has one colour and it is kept in color2, the field that holds the fill for a
    // rectangle or circle.
    EXPECT_EQ(a->color2, kRed);
    EXPECT_EQ(a->alpha, 20);
    EXPECT_EQ(a->x2, 3);
    EXPECT_EQ(b->type, 1);
    EXPECT_EQ(b->size, 2);
    EXPECT_EQ(b->color1, kWhite);
    EXPECT_EQ(b->color2, kGrey);
    EXPECT_EQ(c->type, 2);
    EXPECT_EQ(c->color1, kRed);
    EXPECT_EQ(c->color2, kBlue);
    EXPECT_EQ(c->y2, 12);
    EXPECT_EQ(d->type, 3);
    EXPECT_EQ(d->size, 44);  // radius 300 cut to 8 bits
    EXPECT_EQ(d->x1, 13);
    EXPECT_EQ(d->y1, 14);
    EXPECT_EQ(d->color1, kWhite);
    EXPECT_EQ(d->color2, kNone);
    EXPECT_EQ(e->type, 0);
    EXPECT_EQ(e->alpha, 0);
    // OR-ing the fields gives 0 only when each of them is 0, so one check covers all seven.
    EXPECT_EQ(e->x1 | e->y1 | e->x2 | e->y2 | e->color1 | e->color2 | e->size, 0);

    // Changing a record rewrites it where it stands: the line becomes a circle, while the list
    // still holds the same five records.
    KEL_VectoChgCircle(a, 50, 60, 7, kBlue, kRed, 8);
    EXPECT_EQ(a->type, 3);
    EXPECT_EQ(a->x1, 50);
    EXPECT_EQ(a->size, 7);
    EXPECT_EQ(a->color1, kBlue);
    EXPECT_EQ(a->alpha, 8);
    EXPECT_EQ(list_of(4).size(), 5u);
}

TEST_F(VectoTest, DeleteKeepsTheListLinked) {
    kel_vectObject* a = KEL_VectoAddLine(2, 0, 0, 1, 1, kRed, 32);
    kel_vectObject* b = KEL_VectoAddLine(2, 0, 0, 1, 1, kRed, 32);
    kel_vectObject* c = KEL_VectoAddLine(2, 0, 0, 1, 1, kRed, 32);
    // A second background's list, which must come through the deletions in background 2 untouched.
    kel_vectObject* other = KEL_VectoAddLine(3, 0, 0, 1, 1, kRed, 32);
    // Deleting null has to be accepted and do nothing.
    KEL_VectoDelete(nullptr);
    KEL_VectoDelete(b);  // middle
    EXPECT_EQ(list_of(2), (std::vector<kel_vectObject*>{a, c}));
    KEL_VectoDelete(a);  // head: the second becomes the head
    EXPECT_EQ(list_of(2), (std::vector<kel_vectObject*>{c}));
    // With no record left the head itself must become null, not keep pointing to the released one.
    KEL_VectoDelete(c);  // the only one
    EXPECT_EQ(kel_bg[2].vecto, nullptr);
    EXPECT_EQ(list_of(3), (std::vector<kel_vectObject*>{other}));
}

// Released records must be handed out again before others are used. The set remembers the first
// 600 addresses, and each of the next 600 records must have one of them, in whatever order they
// come.
TEST_F(VectoTest, ResetReusesReleasedRecords) {
    std::set<kel_vectObject*> first;
    for (int i = 0; i < 600; i++) first.insert(KEL_VectoAddLine(3, i, 0, i, 5, kRed, 32));
    KEL_ResetVecto(3);
    EXPECT_EQ(kel_bg[3].vecto, nullptr);
    for (int i = 0; i < 600; i++) EXPECT_TRUE(first.count(KEL_VectoAddLine(3, 0, 0, 1, 1, kRed, 32)));
}

// A reset after deletions (the tail among them) hands every record back once: all of them come
// back, and a pool without a cycle gives each one out only once.
TEST_F(VectoTest, ResetAfterDeletionsReleasesEachRecordOnce) {
    std::vector<kel_vectObject*> made;
    for (int i = 0; i < 6; i++) made.push_back(KEL_VectoAddLine(2, i, 0, i, 5, kRed, 32));
    // Removing the tail must also move the place where the next append goes. Otherwise the line
    // added below would be linked to a released record and drop out of the list.
    KEL_VectoDelete(made[5]);  // the tail
    KEL_VectoDelete(made[2]);
    KEL_VectoAddLine(2, 9, 9, 9, 9, kRed, 32);  // appended after the new tail
    // Six made, two deleted and one appended leaves five.
    EXPECT_EQ(list_of(2).size(), 5u);
    KEL_ResetVecto(2);
    EXPECT_EQ(kel_bg[2].vecto, nullptr);
    std::set<kel_vectObject*> seen;
    // The insert reports false for an address already in the set. Since none of these 2000 records
    // is released during the loop, a repeat would mean that one live record was given out twice.
    // The count is far above the handful released, so the loop also runs on past them.
    for (int i = 0; i < 2000; i++) EXPECT_TRUE(seen.insert(KEL_VectoAddLine(3, i, 0, i, 1, kRed, 32)).second);
    EXPECT_EQ(list_of(3).size(), 2000u);
}

// KEL_VectoAddLines appends the records n KEL_VectoAddLine calls would: fields, order and links,
// after what the list held, with later appends going after them.
TEST_F(VectoTest, AddLinesAppendsAsSingleLinesDo) {
    // Four numbers make one line: x1, y1, x2, y2. Negative values and values above 255 are among
    // them so that a narrowed or unsigned copy would show.
    const int32_t ends[12] = {1, 2, 3, 4, -5, 6, 7, -8, 300, 400, 0, 0};
    // A count of 0 must leave the list as it was, 1 makes the first new record also the last, and
    // 3 needs links between the new ones.
    for (int32_t n : {0, 1, 3}) {
        // Appending to an empty list has to set the head, while appending to a filled one has to
        // link to the old tail, so both starts are tried.
        for (bool before : {false, true}) {
            KEL_ResetVecto(4);
            KEL_ResetVecto(5);
            if (before) {
                KEL_VectoAddCircle(4, 1, 1, 3, kWhite, kNone, 32);
                KEL_VectoAddCircle(5, 1, 1, 3, kWhite, kNone, 32);
            }
            KEL_VectoAddLines(4, ends, n, kBlue, 17);
            for (int32_t k = 0; k < n; k++)
                KEL_VectoAddLine(5, ends[4 * k], ends[4 * k + 1], ends[4 * k + 2], ends[4 * k + 3], kBlue, 17);
            // One more line after the bulk call shows that the tail was left on the last bulk
            // record; with n at 0 it must follow whatever was there before.
            kel_vectObject* after4 = KEL_VectoAddLine(4, 7, 7, 8, 8, kRed, 32);
            KEL_VectoAddLine(5, 7, 7, 8, 8, kRed, 32);
            const std::vector<kel_vectObject*> got = list_of(4), want = list_of(5);
            // An ASSERT, because the loop below indexes both lists by the size of the first.
            ASSERT_EQ(got.size(), want.size()) << "n " << n;
            EXPECT_EQ(got.back(), after4);
            for (size_t i = 0; i < got.size(); i++) {
                const kel_vectObject &g = *got[i], &w = *want[i];
                EXPECT_EQ(g.type, w.type);
                EXPECT_EQ(g.color1, w.color1);
                EXPECT_EQ(g.color2, w.color2);
                EXPECT_EQ(g.alpha, w.alpha);
                EXPECT_EQ(g.size, w.size);
                EXPECT_EQ(std::vector<int32_t>({g.x1, g.y1, g.x2, g.y2}), std::vector<int32_t>({w.x1, w.y1, w.x2, w.y2}))
                    << "n " << n << " record " << i;
            }
        }
    }
}

TEST_F(VectoTest, LoadVectoBgOnFreeAndUsedSlots) {
    KEL_VectoAddLine(6, 0, 0, 1, 1, kRed, 32);  // left over on a free slot
    // On a free slot the call sets the slot up with defaults, here priority equal to the slot
    // number and opacity 32, and installs kel_DoVect as the drawing hook. The leftover line must
    // be gone as well.
    KEL_LoadVectoBg(6);
    EXPECT_EQ(kel_dovecto, &kel_DoVect);
    EXPECT_EQ(kel_bg[6].used, 1);
    EXPECT_EQ(kel_bg[6].kind, 255);
    EXPECT_EQ(kel_bg[6].prio, 6);
    EXPECT_EQ(kel_bg[6].alpha, 32);
    EXPECT_EQ(kel_bg[6].window, 0);
    EXPECT_EQ(kel_bg[6].vecto, nullptr);

    // Values unlike the defaults, so that a second set-up of the slot would be noticed.
    kel_bg[6].window = 3;
    kel_bg[6].alpha = 20;
    KEL_VectoAddLine(6, 0, 0, 1, 1, kRed, 32);
    KEL_LoadVectoBg(6);  // in use: only the list is emptied
    EXPECT_EQ(kel_bg[6].vecto, nullptr);
    EXPECT_EQ(kel_bg[6].window, 3);
    EXPECT_EQ(kel_bg[6].alpha, 20);
}

// Pins how slot and object opacity combine for each kind. A rectangle blends at slot * object >>
// 5, so 32 and 24 give 24, while 1 and 31 give 31 >> 5 = 0 and nothing is drawn. In these cases
// lines and circles come out solid at partial opacity, and a gradient appears only at the full 32.
TEST_F(VectoTest, EffectiveOpacity) {
    struct Case {
        const char* name;
        int16_t slot_alpha;
        int type;
        uint8_t obj_alpha;
        Color16 want;  // pixel (12, 12)
    } cases[] = {
        {"line alpha 0", 32, 0, 0, kBlack},
        {"line alpha 1 is full strength", 32, 0, 1, kWhite},
        {"line under slot 16", 16, 0, 32, kWhite},
        {"rectangle under slot 16 blends", 16, 1, 32, w_of(16)},
        {"rectangle 32 x 24", 32, 1, 24, w_of(24)},
        {"gradient under slot 16 not drawn", 16, 2, 32, kBlack},
        {"gradient at 32", 32, 2, 32, kWhite},
        {"circle under slot 16 opaque", 16, 3, 32, kWhite},
        {"circle alpha 1 still opaque", 32, 3, 1, kWhite},
        {"rectangle 1 x 31 rounds to 0", 1, 1, 31, kBlack},
    };
    for (const Case& c : cases) {
        kel_test_screen(kBlack);
        KEL_ResetVecto(5);
        kel_bg[5].alpha = c.slot_alpha;
        // Each shape is placed so that it covers pixel (12, 12): the line starts there, the
        // rectangle and gradient span 10 to 14, and the circle's lowest outline point is 10 + 2 =
        // 12. Thickness 0 lets the rectangle's fill reach it.
        switch (c.type) {
            case 0: KEL_VectoAddLine(5, 12, 12, 12, 20, kWhite, c.obj_alpha); break;
            case 1: KEL_VectoAddRectangle(5, 10, 10, 14, 14, 0, kNone, kWhite, (int8_t)c.obj_alpha); break;
            case 2: KEL_VectoAddGradient(5, 10, 10, 14, 14, kWhite, kWhite, (int8_t)c.obj_alpha); break;
            case 3: KEL_VectoAddCircle(5, 12, 10, 2, kWhite, kNone, (int8_t)c.obj_alpha); break;
        }
        kel_DoVect(5);
        EXPECT_EQ(kel_test_px(12, 12), c.want) << c.name;
    }
}

// List order is drawing order. Pixel (7, 7) lies in both rectangles and must show the one added
// last, while (2, 2) lies in the first alone.
TEST_F(VectoTest, LaterObjectsDrawnOverEarlierOnes) {
    kel_bg[7].alpha = 32;
    KEL_VectoAddRectangle(7, 0, 0, 9, 9, 0, kNone, kRed, 32);
    KEL_VectoAddRectangle(7, 5, 5, 14, 14, 0, kNone, kBlue, 32);
    kel_DoVect(7);
    EXPECT_EQ(kel_test_px(2, 2), kRed);
    EXPECT_EQ(kel_test_px(7, 7), kBlue);
}

// Expected weights follow from a 16-bit slope accumulator. For (0,0)-(4,2) the step is 2 * 65536 /
// 4 = 32768. At x = 1 its top five bits are 16, giving weights 32 - 16 = 16 and 16 + 1 = 17. At x
// = 2 it wraps to 0 and y moves on, giving 32 and 1. The end points are solid.
TEST_F(VectoTest, WuLines) {
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1;
        PixelMap want;
    } cases[] = {
        {"x-major (0,0)-(4,2)", 0, 0, 4, 2,
         {{{0, 0}, kWhite}, {{1, 0}, w_of(16)}, {{1, 1}, w_of(17)}, {{2, 1}, kWhite}, {{2, 2}, w_of(1)},
          {{3, 1}, w_of(16)}, {{3, 2}, w_of(17)}, {{4, 2}, kWhite}}},
        {"same, given bottom first", 4, 2, 0, 0,
         {{{0, 0}, kWhite}, {{1, 0}, w_of(16)}, {{1, 1}, w_of(17)}, {{2, 1}, kWhite}, {{2, 2}, w_of(1)},
          {{3, 1}, w_of(16)}, {{3, 2}, w_of(17)}, {{4, 2}, kWhite}}},
        {"y-major (0,0)-(2,4)", 0, 0, 2, 4,
         {{{0, 0}, kWhite}, {{0, 1}, w_of(16)}, {{1, 1}, w_of(17)}, {{1, 2}, kWhite}, {{2, 2}, w_of(1)},
          {{1, 3}, w_of(16)}, {{2, 3}, w_of(17)}, {{2, 4}, kWhite}}},
        {"x-major leftwards (4,0)-(0,2)", 4, 0, 0, 2,
         {{{4, 0}, kWhite}, {{3, 0}, w_of(16)}, {{3, 1}, w_of(17)}, {{2, 1}, kWhite}, {{2, 2}, w_of(1)},
          {{1, 1}, w_of(16)}, {{1, 2}, w_of(17)}, {{0, 2}, kWhite}}},
        {"diagonal", 3, 3, 6, 6, {{{3, 3}, kWhite}, {{4, 4}, kWhite}, {{5, 5}, kWhite}, {{6, 6}, kWhite}}},
        {"vertical", 3, 3, 3, 5, {{{3, 3}, kWhite}, {{3, 4}, kWhite}, {{3, 5}, kWhite}}},
        {"single point", 8, 9, 8, 9, {{{8, 9}, kWhite}}},
    };
    for (const Case& c : cases) {
        kel_test_screen(kBlack);
        DrawWuLine(c.x0, c.y0, c.x1, c.y1, kWhite);
        // The whole map of changed pixels is compared, so a stray pixel fails just as a missing or
        // wrongly weighted one does.
        EXPECT_EQ(kel_test_changed(kBlack), c.want) << c.name;
    }
}

// A level line is one solid pixel per column, both ends included: 10 to 20 makes 11. The sloped
// line has two pixels in each column between its solid ends, so 9 * 2 + 2 = 20.
TEST_F(VectoTest, WuLineCounts) {
    DrawWuLine(10, 50, 20, 50, kWhite);
    PixelMap m = kel_test_changed(kBlack);
    EXPECT_EQ(m.size(), 11u);
    for (auto& p : m) EXPECT_EQ(p.second, kWhite);

    kel_test_screen(kBlack);
    DrawWuLine(0, 0, 10, 4, kWhite);
    m = kel_test_changed(kBlack);
    // Indexing the map adds a missing pixel as 0, which is black, so an undrawn end point fails
    // here without raising an exception.
    EXPECT_EQ(m[std::make_pair(0, 0)], kWhite);
    EXPECT_EQ(m[std::make_pair(10, 4)], kWhite);
    std::map<int, int> per_column;
    for (auto& p : m) per_column[p.first.first]++;
    for (int x = 1; x <= 9; x++) EXPECT_EQ(per_column[x], 2) << x;
    EXPECT_EQ(m.size(), 20u);
}

TEST_F(VectoTest, WuLineAlphaScalesEveryWeight) {
    // Weights are scaled with the fraction dropped: 32 * 16 >> 5 = 16, and both 16 and 17 come to
    // 8, so the two pixels of a pair are equal here.
    DrawWuLineAlpha(0, 0, 4, 2, kWhite, 16);
    PixelMap want = {{{0, 0}, w_of(16)}, {{1, 0}, w_of(8)},  {{1, 1}, w_of(8)},  {{2, 1}, w_of(16)},
                     {{3, 1}, w_of(8)},  {{3, 2}, w_of(8)},  {{4, 2}, w_of(16)}};  // (2,2): 1 * 16 >> 5 = 0
    EXPECT_EQ(kel_test_changed(kBlack), want);
}

TEST_F(VectoTest, PlainLines) {
    // This flag matters to the kel_DoVect call at the end of the test; the cases in the table call
    // kel_vectline directly.
    kel_usewulines = 0;
    // A plain line has one pixel per step along its longer side, and a half rounds up: from (0,0)
    // to (4,2) the y values 0.5 and 1.5 at x = 1 and 3 become 1 and 2.
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1;
        std::set<std::pair<int, int>> want;
    } cases[] = {
        {"(0,0)-(4,2)", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"steep (0,0)-(2,4)", 0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
        {"one point", 7, 7, 7, 7, {{7, 7}}},
        {"vertical clipped at the top", 5, -10, 5, 10,
         {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}, {5, 10}}},
        {"horizontal right to left", 9, 3, 6, 3, {{6, 3}, {7, 3}, {8, 3}, {9, 3}}},
    };
    for (const Case& c : cases) {
        kel_test_screen(kBlack);
        kel_vectline(c.x0, c.y0, c.x1, c.y1, kRed);
        std::set<std::pair<int, int>> got;
        for (auto& p : kel_test_changed(kBlack)) {
            got.insert(p.first);
            EXPECT_EQ(p.second, kRed);
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
    // The hook draws plain lines when the flag is 0.
    kel_test_screen(kBlack);
    kel_bg[8].alpha = 32;
    KEL_VectoAddLine(8, 0, 0, 4, 2, kWhite, 32);
    kel_DoVect(8);
    // Five pixels tell the plain line from the anti-aliased one, which changes eight for the same
    // end points.
    EXPECT_EQ(kel_test_changed(kBlack).size(), 5u);
}

// For lines the window's x2 and y2 are exclusive, so with a window ending at (239, 319) they stop
// at column 238 and row 318. Both line drawers get the same four lines, two of them lying wholly
// in the excluded row or column. Rectangles and circles include that last row and column.
TEST_F(VectoTest, LinesNeverTouchTheWindowsLastColumnOrRow) {
    for (int wu = 0; wu < 2; wu++) {
        kel_test_screen(kBlack);
        if (wu) {
            DrawWuLine(-50, -30, 300, 400, kWhite);
            DrawWuLine(300, -20, -40, 350, kWhite);
            DrawWuLine(-10, 319, 260, 319, kWhite);
            DrawWuLine(239, -5, 239, 330, kWhite);
        } else {
            kel_vectline(-50, -30, 300, 400, kWhite);
            kel_vectline(300, -20, -40, 350, kWhite);
            kel_vectline(-10, 319, 260, 319, kWhite);
            kel_vectline(239, -5, 239, 330, kWhite);
        }
        PixelMap m = kel_test_changed(kBlack);
        // Without this the loop below would pass on an empty screen.
        EXPECT_FALSE(m.empty());
        for (auto& p : m) {
            EXPECT_LT(p.first.first, 239) << wu;
            EXPECT_LT(p.first.second, 319) << wu;
        }
    }
}

// AjustLineLimits works on the end points in place, orders them top first and returns nonzero when
// some of the line is left. Cut ends stay on the slope: (230,0)-(250,20) stops at column 238,
// eight columns along, so its y is 8. The other tests and ReferenceWuLine rely on this clipping.
TEST_F(VectoTest, LineClippingEndPoints) {
    struct Case {
        KEL_Rect win;
        int32_t x0, y0, x1, y1;
        int ok;
        int32_t ex0, ey0, ex1, ey1;
    } cases[] = {
        {{0, 0, 239, 319}, 4, 2, 0, 0, 1, 0, 0, 4, 2},              // ordered top to bottom
        {{0, 0, 239, 319}, 5, -10, 5, 10, 1, 5, 0, 5, 10},          // vertical, top clip
        {{0, 0, 239, 319}, -10, 0, 10, 20, 1, 0, 10, 10, 20},       // left clip along the slope
        {{0, 0, 239, 319}, 230, 0, 250, 20, 1, 230, 0, 238, 8},     // right clip to column 238
        {{0, 0, 239, 319}, 0, 300, 40, 340, 1, 0, 300, 18, 318},    // bottom clip to row 318
        {{0, 0, 239, 319}, -5, 0, -1, 9, 0, 0, 0, 0, 0},            // left of the window
        {{0, 0, 239, 319}, 239, 0, 250, 9, 0, 0, 0, 0, 0},          // on or right of column 239
        {{0, 300, 239, 271}, 0, 0, 100, 319, 0, 0, 0, 0, 0},        // empty window
        {{10, 10, 20, 20}, 0, 15, 30, 15, 1, 10, 15, 19, 15},       // horizontal through a small window
    };
    for (const Case& c : cases) {
        kel_truewindow[0] = c.win;
        // Copies, because the call writes through the pointers and the messages need the original
        // numbers.
        int32_t x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        int ok = AjustLineLimits(&x0, &y0, &x1, &y1);
        EXPECT_EQ(ok != 0, c.ok != 0) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
        // The end points are compared only for a line that is kept; the zeros in the rejected
        // cases are fillers.
        if (ok && c.ok) {
            EXPECT_EQ(x0, c.ex0);
            EXPECT_EQ(y0, c.ey0);
            EXPECT_EQ(x1, c.ex1);
            EXPECT_EQ(y1, c.ey1);
        }
    }
}

TEST_F(VectoTest, Rectangles) {
    struct Case {
        const char* name;
        int32_t x1, y1, x2, y2;
        uint8_t t;
        Color16 border, fill;
        uint8_t a;
    } cases[] = {
        {"border and fill", 10, 10, 19, 19, 1, kWhite, kGrey, 32},
        {"corners given reversed", 19, 19, 10, 10, 1, kWhite, kGrey, 32},
        {"no border: interior only", 10, 10, 19, 19, 1, kNone, kGrey, 32},
        {"thick border, no fill", 10, 10, 19, 19, 3, kRed, kNone, 32},
        {"blended", 10, 10, 19, 19, 1, kWhite, kGrey, 16},
        {"thickness 0 fills all", 10, 10, 19, 19, 0, kWhite, kGrey, 32},
    };
    for (const Case& c : cases) {
        kel_test_screen(kBlack);
        kel_vectrectangle(c.x1, c.y1, c.x2, c.y2, c.t, c.border, c.fill, c.a);
        // The scan goes two pixels beyond the rectangle on each side, so painting outside it is
        // caught too.
        for (int y = 8; y < 22; y++)
            for (int x = 8; x < 22; x++) {
                int i = x - 10, j = y - 10;
                bool inside = i >= 0 && i < 10 && j >= 0 && j < 10;
                // The border lies inside the 10 x 10 area: with thickness 3 it takes offsets 0 to
                // 2 and 7 to 9, leaving 3 to 6 as interior. With thickness 0 there is no band and
                // the interior is the whole area.
                bool band = inside && (i < c.t || i >= 10 - c.t || j < c.t || j >= 10 - c.t);
                bool interior = inside && i >= c.t && i < 10 - c.t && j >= c.t && j < 10 - c.t;
                Color16 want = kBlack;
                if (band && c.border != kNone) want = c.border;
                if (interior && c.fill != kNone) want = c.fill;
                if (c.a != 32 && want != kBlack) {
                    // Under blending the side bands overlap the top and bottom rows only at T > 1.
                    want = kel_blend(kBlack, want, c.a);
                }
                EXPECT_EQ(kel_test_px(x, y), want) << c.name << " at " << x << "," << y;
            }
    }
}

// At partial opacity a pixel painted by two bands is blended twice and comes out brighter than its
// neighbours. The side bands leave out the first and last row of the rectangle, so overlap needs a
// thickness of at least 2.
TEST_F(VectoTest, RectangleBlendsOverlapTwiceAndClips) {
    kel_vectrectangle(10, 10, 19, 19, 2, kWhite, kNone, 16);
    EXPECT_EQ(kel_test_px(15, 10), w_of(16));                          // top band only
    EXPECT_EQ(kel_test_px(10, 15), w_of(16));                          // left band only
    EXPECT_EQ(kel_test_px(10, 11), kel_blend(w_of(16), kWhite, 16));   // top row 1 and left band
    EXPECT_EQ(kel_test_px(10, 10), w_of(16));                          // left band starts at row 1

    kel_test_screen(kBlack);
    kel_truewindow[0] = {0, 0, 239, 271};
    // The left, right and bottom borders fall outside the window, so the top row at 260 is the one
    // border left to see. Clipping must not draw new borders along the window's edge.
    kel_vectrectangle(-5, 260, 300, 400, 1, kWhite, kGrey, 32);
    EXPECT_EQ(kel_test_px(0, 260), kWhite);
    EXPECT_EQ(kel_test_px(0, 261), kGrey);  // the left border is off screen
    // The fill includes the window's last column and row, unlike a line.
    EXPECT_EQ(kel_test_px(239, 271), kGrey);
    EXPECT_EQ(kel_test_px(239, 272), kBlack);
}

// A gradient is drawn at opacity 32 and skipped entirely at any of the lower values tried. Corners
// may come in either order, with each colour staying with its own y.
TEST_F(VectoTest, Gradients) {
    struct Case {
        uint8_t a;
        int32_t y1, y2;
        bool drawn;
    } cases[] = {{32, 10, 13, true}, {32, 13, 10, true}, {31, 10, 13, false}, {16, 10, 13, false}, {0, 10, 13, false}};
    for (const Case& c : cases) {
        kel_test_screen(kBlack);
        // colour1 belongs to y1: with the corners swapped, the bottom row is red.
        kel_vectgradient(20, c.y1, 22, c.y2, kRed, kBlue, c.a);
        if (!c.drawn) {
            EXPECT_TRUE(kel_test_changed(kBlack).empty()) << (int)c.a;
            continue;
        }
        // The rows blend from the upper colour towards the lower one but stop one step short: the
        // last of four rows still has weight 8 of 32 of the upper colour.
        Color16 top = c.y1 < c.y2 ? kRed : kBlue, bottom = c.y1 < c.y2 ? kBlue : kRed;
        // H' = 4, step 16384: weights 32, 24, 16, 8 from the top.
        Color16 want[4] = {top, kel_blend(bottom, top, 24), kel_blend(bottom, top, 16), kel_blend(bottom, top, 8)};
        for (int r = 0; r < 4; r++)
            for (int x = 20; x <= 22; x++) EXPECT_EQ(kel_test_px(x, 10 + r), want[r]) << r;
        // Three columns by four rows, and nothing outside them.
        EXPECT_EQ(kel_test_changed(kBlack).size(), 12u);
    }
}

// Turns changed pixels into offsets from the centre and drops their colours, so the expected
// shapes can be written around (0, 0).
std::set<std::pair<int, int>> offsets_of(const PixelMap& m, int cx, int cy) {
    std::set<std::pair<int, int>> s;
    for (auto& p : m) s.insert({p.first.first - cx, p.first.second - cy});
    return s;
}

// Radius 3 can be traced by hand: the decision value starts at (5 - 12) >> 2 = -2, the first step
// gives (1, 3) and its mirrors, the second moves y down and gives (2, 2). With the four axis
// points that is 16 pixels. Radius 0 is a single dot.
TEST_F(VectoTest, Circles) {
    struct Case {
        const char* name;
        int16_t r;
        std::set<std::pair<int, int>> want;
    } cases[] = {
        {"radius 0", 0, {{0, 0}}},
        {"radius 1", 1, {{0, 1}, {0, -1}, {1, 0}, {-1, 0}}},
        {"radius 3", 3, {{0, 3},  {0, -3}, {3, 0},   {-3, 0},  {1, 3},  {-1, 3},  {1, -3}, {-1, -3},
                         {3, 1},  {-3, 1}, {3, -1},  {-3, -1}, {2, 2},  {-2, 2},  {2, -2}, {-2, -2}}},
    };
    for (const Case& c : cases) {
        kel_test_screen(kBlack);
        kel_vectcircle(100, 100, c.r, kWhite, kNone, 32);
        EXPECT_EQ(offsets_of(kel_test_changed(kBlack), 100, 100), c.want) << c.name;
    }
}

TEST_F(VectoTest, FilledCircleAndClipping) {
    kel_vectcircle(100, 100, 3, kWhite, kRed, 5);  // opacity ignored: opaque
    PixelMap m = kel_test_changed(kBlack);
    std::set<std::pair<int, int>> fill;
    for (auto& p : m)
        if (p.second == kRed) fill.insert({p.first.first - 100, p.first.second - 100});
    std::set<std::pair<int, int>> want;
    // The fill is what lies strictly between the outline points of a row: offsets -2 to 2 in the
    // middle three rows and -1 to 1 in the rows two away. The outermost rows are outline alone.
    for (int x = -2; x <= 2; x++) want.insert({x, 0}), want.insert({x, 1}), want.insert({x, -1});
    for (int x = -1; x <= 1; x++) want.insert({x, 2}), want.insert({x, -2});
    EXPECT_EQ(fill, want);
    // The 16 outline pixels and 21 fill pixels make up the whole change.
    EXPECT_EQ(m.size(), 16u + want.size());

    // At the window's edge: outline and fill stop at the window, which includes its last row.
    kel_test_screen(kBlack);
    kel_truewindow[0] = {0, 0, 239, 271};
    // This circle spans columns -1 to 5 and rows 267 to 273, so it is cut at the left and at the
    // bottom. The fill pixel checked at (0, 271) lies in the first column and the last row of the
    // window.
    kel_vectcircle(2, 270, 3, kWhite, kRed, 32);
    m = kel_test_changed(kBlack);
    for (auto& p : m) {
        EXPECT_GE(p.first.first, 0);
        EXPECT_LE(p.first.second, 271);
    }
    EXPECT_EQ(kel_test_px(0, 271), kRed);
    EXPECT_EQ(kel_test_px(2, 267), kWhite);
    EXPECT_EQ(kel_test_px(5, 270), kWhite);
}

}  // namespace

namespace {

// The anti-aliased line written out plainly, one checked pixel at a time: the clipped end points
// (top one first) drawn solid, then for each step between them the main pixel at weight 32 - e
// and its neighbour below (x-major) or beside (y-major) at e + 1, e the top five bits of a 16-bit
// accumulator of the slope; level, upright and diagonal lines are all solid pixels. Below full
// opacity every weight is scaled by alpha / 32.
void ReferenceWuLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color16 c, uint32_t alpha, Color16* screen) {
    // The reference uses the same clipping routine as the drawing code, so the random comparison
    // cannot reveal a clipping error. LineClippingEndPoints covers that part.
    if (!AjustLineLimits(&x0, &y0, &x1, &y1)) return;
    // Longer spans draw nothing. The random windows lie within the screen, so clipped lines stay
    // far below this limit.
    if (labs((long)x1 - x0) > 4096 || labs((long)y1 - y0) > 4096) return;
    auto plot = [&](int32_t x, int32_t y, uint32_t w) {
        if (x < 0 || x >= 240 || y < 0 || y >= 320) return;
        Color16& d = screen[y * 240 + x];
        // A full weight at full opacity stores the colour as it is; other cases mix with the pixel
        // already there, so the order of plotting matters where pixels repeat.
        if (alpha >= 32 && w == 32)
            d = c;
        else
            d = kel_blend(d, c, alpha >= 32 ? w : (w * alpha) >> 5);
    };
    // Clipping has put the upper end first, so dy is not negative and only x needs a direction.
    const int32_t dx = x1 >= x0 ? x1 - x0 : x0 - x1, sx = x1 >= x0 ? 1 : -1, dy = y1 - y0;
    plot(x0, y0, 32);
    if (dy == 0 || dx == 0 || dx == dy) {
        const int32_t n = dx > dy ? dx : dy;
        for (int32_t i = 1; i <= n; i++) plot(x0 + (dx ? sx * i : 0), y0 + (dy ? i : 0), 32);
        return;
    }
    const bool xmajor = dx > dy;
    // The shorter side over the longer in 16 fractional bits. It is below 65536, because equal
    // sides were handled above, so a step carries at most once. For dx 10 and dy 4 it is 262144 /
    // 10 = 26214.
    const uint32_t step = xmajor ? ((uint32_t)dy << 16) / (uint32_t)dx : ((uint32_t)dx << 16) / (uint32_t)dy;
    uint32_t acc = 0;
    int32_t minor = 0;
    // The loop stops one short of the end, which is plotted solid afterwards; plotting it here
    // would also put a faint neighbour beside it.
    for (int32_t i = 1; i < (xmajor ? dx : dy); i++) {
        acc += step;
        if (acc >= 65536) {
            acc -= 65536;
            minor++;
        }
        // e runs from 0 to 31, so both weights stay between 1 and 32 and each pair adds up to 33.
        const uint32_t e = acc >> 11;
        if (xmajor) {
            plot(x0 + sx * i, y0 + minor, 32 - e);
            plot(x0 + sx * i, y0 + minor + 1, e + 1);
        } else {
            plot(x0 + sx * minor, y0 + i, 32 - e);
            plot(x0 + sx * (minor + 1), y0 + i, e + 1);
        }
    }
    plot(x1, y1, 32);
}

}  // namespace

// 20,000 random lines (short outline edges, long ones, far off screen, every slope) in random
// windows, at full and partial opacity (the opaque ones alone or from a layer's list), over
// random pixels or over a backdrop of one colour (as most outline pixels are), often in a colour
// just used, must match the plain reference on the whole screen.
TEST_F(VectoTest, WuLinesMatchAPlainReferenceOverRandomLines) {
    // A fixed seed gives the same lines on each run with the same standard library, so a reported
    // line number can be looked at again.
    std::mt19937 rng(1218);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Color16> expect(240 * 320);
    int mismatched = 0;
    const Color16 saved_backdrop = kel_bgcolor;
    const Color16 recent[3] = {0xFFFF, 0xF800, 0xFFE0};
    for (int k = 0; k < 20000; k++) {
        if (k % 100 == 0) {  // a fresh screen: one backdrop colour, or random pixels
            kel_bgcolor = (Color16)pick(0, 65535);
            const bool plain = pick(0, 2) != 0;
            // About two screens in three are one flat colour equal to kel_bgcolor, and the rest
            // are noise. Lines pile up on a screen until the next refresh 100 lines later.
            for (auto& p : kel_truebuffer) p = plain ? kel_bgcolor : (Color16)pick(0, 65535);
        }
        int32_t x0, y0, x1, y1;
        switch (pick(0, 3)) {
            case 0:  // a short edge, as the outlines are made of
                x0 = pick(-5, 244);
                y0 = pick(-5, 324);
                x1 = x0 + pick(-15, 15);
                y1 = y0 + pick(-15, 15);
                break;
            case 1:  // anywhere on screen
                x0 = pick(0, 239), y0 = pick(0, 319), x1 = pick(0, 239), y1 = pick(0, 319);
                break;
            case 2:  // reaching far outside
                x0 = pick(-400, 640), y0 = pick(-400, 720), x1 = pick(-400, 640), y1 = pick(-400, 720);
                break;
            default:  // level, upright or diagonal
                x0 = pick(-10, 250), y0 = pick(-10, 330);
                x1 = x0, y1 = y0;
                if (pick(0, 1)) x1 += pick(-60, 60);
                if (pick(0, 1)) y1 += pick(-60, 60);
                // Sets y from the x distance, which makes a diagonal, or a single point if x did
                // not move.
                if (pick(0, 3) == 0) y1 = y0 + (x1 - x0);
                break;
        }
        kel_curwindow = (uint8_t)pick(0, 3);
        // The window goes into the slot that kel_curwindow names, so drawing by another slot's
        // limits would show. The corner ranges meet at 120 and 160, so a window can shrink to one
        // pixel but not turn inside out.
        kel_truewindow[kel_curwindow] =
            pick(0, 1) ? KEL_Rect{0, 0, 239, 319}
                       : KEL_Rect{(int16_t)pick(0, 120), (int16_t)pick(0, 160), (int16_t)pick(120, 239),
                                  (int16_t)pick(160, 319)};
        const Color16 c = pick(0, 1) ? recent[pick(0, 2)] : (Color16)pick(0, 65535);
        const uint32_t alpha = pick(0, 3) ? 32 : (uint32_t)pick(1, 31);
        // The screen is copied before either version draws, because blended pixels depend on what
        // was beneath them.
        std::copy(kel_truebuffer, kel_truebuffer + 240 * 320, expect.begin());
        ReferenceWuLine(x0, y0, x1, y1, c, alpha, expect.data());
        if (alpha >= 32 && pick(0, 1)) {  // as a layer's walk draws its lines
            // The list must be emptied first, or lines from earlier rounds would be drawn again.
            // The slot's opacity is set because it takes part in whether and how objects are
            // drawn.
            KEL_ResetVecto(9);
            kel_bg[9].alpha = 32;
            KEL_VectoAddLine(9, x0, y0, x1, y1, c, 32);
            kel_DoVect(9);
        } else if (alpha >= 32)
            DrawWuLine(x0, y0, x1, y1, c);
        else
            DrawWuLineAlpha(x0, y0, x1, y1, c, (uint8_t)alpha);
        // The counter goes up only on a mismatch, as the && stops before it otherwise. All
        // mismatches are counted but just the first five are described.
        if (!std::equal(expect.begin(), expect.end(), kel_truebuffer) && mismatched++ < 5)
            ADD_FAILURE() << "line " << k << ": (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") alpha " << alpha
                          << " window " << kel_truewindow[kel_curwindow].x1 << "," << kel_truewindow[kel_curwindow].y1
                          << "-" << kel_truewindow[kel_curwindow].x2 << "," << kel_truewindow[kel_curwindow].y2;
    }
    EXPECT_EQ(mismatched, 0);
    kel_bgcolor = saved_backdrop;
}

namespace {

// The midpoint circle written out plainly: the outline points of each octant step plotted one
// checked pixel at a time, then (when filled) the rows between them, every pixel inside the
// current window (inclusive of its last column and row) and the screen.
void ReferenceCircle(int32_t cx, int32_t cy, int32_t r, Color16 outline, Color16 fill, Color16* screen) {
    // The mask keeps the index inside the table when the number of windows is a power of two.
    const KEL_Rect& w = kel_truewindow[kel_curwindow & (KEL_NWINDOWS - 1)];
    auto visible = [&](int32_t x, int32_t y) {
        return x >= w.x1 && x <= w.x2 && y >= w.y1 && y <= w.y2 && x >= 0 && x < 240 && y >= 0 && y < 320;
    };
    auto plot = [&](int32_t x, int32_t y) {
        if (visible(x, y)) screen[y * 240 + x] = outline;
    };
    auto row = [&](int32_t y, int32_t xa, int32_t xb) {
        for (int32_t x = xa; x <= xb; x++)
            if (visible(x, y)) screen[y * 240 + x] = fill;
    };
    // kel_transpcolor as the fill means outline only.
    const bool filled = fill != kel_transpcolor;
    // The loop below starts at x = 1, so the four points on the axes are plotted here. At radius 0
    // they fall on one pixel and the row between them is empty.
    plot(cx, cy + r), plot(cx, cy - r), plot(cx + r, cy), plot(cx - r, cy);
    if (filled) row(cy, cx - r + 1, cx + r - 1);
    // The start value is 5/4 - r rounded down to a whole number; the right shift of a negative
    // value is taken to round down, as in -7 >> 2 = -2.
    int32_t x = 0, y = r, d = (5 - 4 * r) >> 2;
    while (x < y) {
        x++;
        // Remembered for the fill at the end of the step, since d has changed by then.
        const bool ydown = d >= 0;
        if (ydown) {
            y--;
            d += 2 * (x - y) + 1;
        } else {
            d += 2 * x + 1;
        }
        // x can pass y in the last step, as at radius 1 where they become 1 and 0, and then there
        // is nothing more to plot.
        if (x <= y) {
            for (int sy : {1, -1})
                for (int sx : {1, -1}) plot(cx + sx * x, cy + sy * y);
        }
        // At x = y the swapped points are the ones just plotted, so they are skipped.
        if (x < y) {
            for (int sy : {1, -1})
                for (int sx : {1, -1}) plot(cx + sx * y, cy + sy * x);
        }
        if (!filled) continue;
        // x grows on every step, so the rows at distance x are new each time and reach to just
        // inside the outline at distance y.
        if (x < y) row(cy + x, cx - y + 1, cx + y - 1), row(cy - x, cx - y + 1, cx + y - 1);
        // The rows at distance y are filled once, when y has just moved. Later steps with the same
        // y add only outline pixels farther out, so no gap is left.
        if (ydown && x <= y) row(cy + y, cx - x + 1, cx + x - 1), row(cy - y, cx - x + 1, cx + x - 1);
    }
}

}  // namespace

// 20,000 random circles (outline only or filled, inside the screen, at its edges and partly off
// it) in random windows, over random pixels, must match the plain reference on the whole screen.
TEST_F(VectoTest, CirclesMatchAPlainReferenceOverRandomCircles) {
    std::mt19937 rng(1219);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Color16> expect(240 * 320);
    // The screen is filled once and the circles pile up on it, each one compared against the state
    // left by those before.
    for (auto& p : kel_truebuffer) p = (Color16)pick(0, 65535);
    int mismatched = 0;
    for (int k = 0; k < 20000; k++) {
        // Three in four circles are small. The upper limit of 110 keeps r below 239 - r, so the
        // ranges for a centre fully on screen are valid.
        const int r = pick(0, 3) ? pick(0, 12) : pick(13, 110);
        // Three in four fit across the screen; the rest range from two pixels clear of the left
        // side to two pixels clear of the right, with the rows treated likewise.
        const int cx = pick(0, 3) ? pick(r, 239 - r) : pick(-r - 2, 241 + r);
        const int cy = pick(0, 3) ? pick(r, 319 - r) : pick(-r - 2, 321 + r);
        kel_curwindow = (uint8_t)pick(0, 3);
        kel_truewindow[kel_curwindow] =
            pick(0, 1) ? KEL_Rect{0, 0, 239, 319}
                       : KEL_Rect{(int16_t)pick(0, 120), (int16_t)pick(0, 160), (int16_t)pick(120, 239),
                                  (int16_t)pick(160, 319)};
        const Color16 outline = (Color16)pick(0, 65535);
        // About one circle in three is outline only.
        const Color16 fill = pick(0, 2) ? (Color16)pick(0, 65535) : kel_transpcolor;
        std::copy(kel_truebuffer, kel_truebuffer + 240 * 320, expect.begin());
        ReferenceCircle(cx, cy, r, outline, fill, expect.data());
        // The radius goes in as a 16-bit value straight to the drawing call, so the 8-bit size of
        // a list record plays no part here.
        kel_vectcircle((int16_t)cx, (int16_t)cy, (int16_t)r, outline, fill, 32);
        if (!std::equal(expect.begin(), expect.end(), kel_truebuffer) && mismatched++ < 5)
            ADD_FAILURE() << "circle " << k << ": (" << cx << "," << cy << ") r " << r << (fill == kel_transpcolor ? "" : " filled")
                          << " window " << kel_truewindow[kel_curwindow].x1 << "," << kel_truewindow[kel_curwindow].y1
                          << "-" << kel_truewindow[kel_curwindow].x2 << "," << kel_truewindow[kel_curwindow].y2;
    }
    EXPECT_EQ(mismatched, 0);
}

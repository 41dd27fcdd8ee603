// The host shell on the headless backend: layouts and mappings, presentation, pacing and the
// frame-rate meter on the virtual clock, the command line, the script runner and one-copy lock.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KELlib.h"
#include "kel_fullscreen.h"
#include "kel_host.h"
#include "kel_instance.h"
#include "kel_main.h"
#include "kel_options.h"
#include "kel_script.h"
#include "test_scratch.h"

namespace {

void openShell(int32_t screenw, int32_t screenh) {
    kel_platform = &kel_platform_headless;
    kel_headless = 1;
    kel_quitrequest = 0;
    kel_script_free();
    kel_clearmessages();
    kel_virtualclock = 5000;
    int32_t w, h;
    kel_setlayout(screenw, screenh, &w, &h);
    memset(kel_truebuffer, 0, sizeof kel_truebuffer);
    ASSERT_TRUE(kel_openwindow(1));
    KEL_Init();
    kel_resetpacing();
    stylusheld = stylustoggle = 0;
    KEL_MovedSprite = {};
}

struct Shell : ::testing::Test {
    void TearDown() override {
        kel_closewindow();
        kel_script_free();
        kel_tilt = nullptr;
    }
};

std::string scratch(const char* name) {
    return TestScratchFolder("kel_main_") + "/" + name;
}

// ---- layouts, mappings, redraw rectangles -------------------------------------------------------

struct LayoutCase {
    int32_t screenw, screenh;
    int32_t winw, winh;
    uint8_t rotate, zoom;
    KEL_RectL redraw;  // for refresh limits (0, 0, 239, 271)
};

const LayoutCase kLayouts[] = {
    {240, 320, 240, 320, 0, 0, {0, 0, 240, 272}},
    {320, 240, 320, 240, 1, 0, {0, 0, 272, 240}},
    {480, 640, 480, 640, 0, 1, {0, 0, 480, 544}},
};

TEST_F(Shell, LayoutsGiveWindowSizeAndRedrawRectangle) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.screenw);
        openShell(c.screenw, c.screenh);
        EXPECT_EQ(HEIGHT, 320);
        EXPECT_EQ(kel_softrotate, c.rotate);
        EXPECT_EQ(kel_softzoom, c.zoom);
        EXPECT_EQ(hbitmap_w, c.winw);
        EXPECT_EQ(hbitmap_h, c.winh);
        KEL_SetRefreshLimits(0, 0, 239, 271);
        KEL_Refresh();
        EXPECT_EQ(kel_redrawrect.left, c.redraw.left);
        EXPECT_EQ(kel_redrawrect.top, c.redraw.top);
        EXPECT_EQ(kel_redrawrect.right, c.redraw.right);
        EXPECT_EQ(kel_redrawrect.bottom, c.redraw.bottom);
        kel_closewindow();
    }
}

TEST_F(Shell, RotatedRedrawRectangleFollowsThePixels) {
    openShell(320, 240);
    KEL_RectL r = kel_redrawfromlimits(10, 20, 30, 40);  // frame x 10..30 become window rows 209..229
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 209);
    EXPECT_EQ(r.right, 41);
    EXPECT_EQ(r.bottom, 230);
}

struct TouchCase {
    int32_t screenw, screenh;
    int32_t wx, wy;  // window point
    int16_t fx, fy;  // frame point
};

const TouchCase kTouches[] = {
    {240, 320, 30, 40, 30, 40},     {320, 240, 10, 20, 219, 10},   {480, 640, 101, 51, 50, 25},
    {240, 320, -5, 400, 0, 319},    {240, 320, 300, -1, 239, 0},   {320, 240, -3, 300, 0, 0},
    {320, 240, 319, 239, 0, 319},   {480, 640, 479, 639, 239, 319}, {480, 640, -1, -1, 0, 0},
    {320, 240, 5, -32768, 239, 5},  // far above the turned window: still the frame's right edge
};

TEST_F(Shell, StylusMessagesMapToFramePointsAndAreClamped) {
    for (const TouchCase& c : kTouches) {
        SCOPED_TRACE(std::to_string(c.screenw) + " " + std::to_string(c.wx) + "," + std::to_string(c.wy));
        openShell(c.screenw, c.screenh);
        kel_postmessage(KEL_WM_STYLUSDOWN, 0, KEL_MakePos(c.wx, c.wy));
        KEL_Refresh();
        EXPECT_EQ(Stylus.held, 1);
        EXPECT_EQ(Stylus.x, c.fx);
        EXPECT_EQ(Stylus.y, c.fy);
        kel_closewindow();
    }
}

// ---- presentation -------------------------------------------------------------------------------

Color16 pattern(int32_t x, int32_t y) { return (Color16)(x * 7 + y * 331 + 1); }

const Color16* presentedFrame(int32_t screenw, int32_t screenh, int32_t* w, int32_t* h) {
    openShell(screenw, screenh);
    for (int32_t y = 0; y < 320; y++)
        for (int32_t x = 0; x < 240; x++) kel_truebuffer[y * 240 + x] = pattern(x, y);
    drawBuffer(kel_hwnd);
    return kel_platform->windowimage(w, h);
}

TEST_F(Shell, NormalPresentationIsTheFrameUnchanged) {
    int32_t w, h;
    const Color16* img = presentedFrame(240, 320, &w, &h);
    ASSERT_EQ(w, 240);
    ASSERT_EQ(h, 320);
    EXPECT_EQ(0, memcmp(img, kel_truebuffer, sizeof(Color16) * 240 * 320));
}

TEST_F(Shell, RotatedPresentationTurnsTheFrame) {
    int32_t w, h;
    const Color16* img = presentedFrame(320, 240, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    EXPECT_EQ(img[239 * 320 + 0], pattern(0, 0));  // top-left pixel at the bottom-left corner
    EXPECT_EQ(img[0 * 320 + 319], pattern(239, 319));
    for (int32_t y = 0; y < 320; y += 7)
        for (int32_t x = 0; x < 240; x += 5) ASSERT_EQ(img[(239 - x) * 320 + y], pattern(x, y)) << x << "," << y;
}

TEST_F(Shell, ZoomedPresentationDoublesEveryPixel) {
    int32_t w, h;
    const Color16* img = presentedFrame(480, 640, &w, &h);
    ASSERT_EQ(w, 480);
    ASSERT_EQ(h, 640);
    for (int32_t y = 0; y < 640; y++)
        for (int32_t x = 0; x < 480; x++) ASSERT_EQ(img[y * 480 + x], pattern(x / 2, y / 2)) << x << "," << y;
}

TEST_F(Shell, RepaintComesDuringTheNextRefreshAfterItsCompose) {
    openShell(240, 320);
    kel_backdrop = 1;
    kel_bgcolor = 0x1234;
    KEL_Refresh();  // composes and marks the window; nothing presented yet
    int32_t w, h;
    EXPECT_NE(kel_platform->windowimage(&w, &h)[0], 0x1234);
    kel_bgcolor = 0x4321;
    KEL_Refresh();  // composes the new frame, then its pump paints it
    EXPECT_EQ(kel_platform->windowimage(&w, &h)[0], 0x4321);
}

// ---- window procedure ---------------------------------------------------------------------------

TEST_F(Shell, TapWithinOneFrameIsAPressThenARelease) {
    openShell(240, 320);
    kel_postmessage(KEL_WM_STYLUSDOWN, 0, KEL_MakePos(50, 60));
    kel_postmessage(KEL_WM_STYLUSUP, 0, KEL_MakePos(50, 60));
    KEL_Refresh();
    EXPECT_EQ(Stylus.held, 1);
    EXPECT_EQ(Stylus.pressed, 1);
    KEL_Refresh();
    EXPECT_EQ(Stylus.held, 0);
    EXPECT_EQ(Stylus.released, 1);
    EXPECT_EQ(Stylus.x, 50);
    EXPECT_EQ(Stylus.y, 60);
}

// A gesture's messages that all arrive between two frames (a quick drag, a quick double tap) are
// seen frame by frame as a slower one gives them: pressed where it was pressed, held at the last
// position, released there; one press or release a frame.
TEST_F(Shell, QuickGesturesInOneFrameKeepTheirPressMovesAndRelease) {
    struct Step {
        uint8_t held, pressed, released;
        int16_t x, y;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::pair<int, int>>> msgs;
        std::vector<Step> frames;
    };
    const uint32_t D = KEL_WM_STYLUSDOWN, M = KEL_WM_STYLUSMOVE, U = KEL_WM_STYLUSUP;
    const Case cases[] = {
        {"drag", {{D, {10, 20}}, {M, {20, 30}}, {M, {30, 40}}, {M, {40, 50}}, {U, {40, 50}}},
         {{1, 1, 0, 10, 20}, {1, 0, 0, 40, 50}, {0, 0, 1, 40, 50}, {0, 0, 0, 40, 50}}},
        {"double tap", {{D, {10, 20}}, {U, {10, 20}}, {D, {60, 70}}, {U, {60, 70}}},
         {{1, 1, 0, 10, 20}, {0, 0, 1, 10, 20}, {1, 1, 0, 60, 70}, {0, 0, 1, 60, 70}, {0, 0, 0, 60, 70}}},
    };
    for (const Case& c : cases) {
        openShell(240, 320);
        for (const auto& m : c.msgs) kel_postmessage(m.first, 0, KEL_MakePos(m.second.first, m.second.second));
        for (size_t f = 0; f < c.frames.size(); f++) {
            KEL_Refresh();
            const Step& s = c.frames[f];
            EXPECT_EQ(Stylus.held, s.held) << c.name << " frame " << f;
            EXPECT_EQ(Stylus.pressed, s.pressed) << c.name << " frame " << f;
            EXPECT_EQ(Stylus.released, s.released) << c.name << " frame " << f;
            EXPECT_EQ(Stylus.x, s.x) << c.name << " frame " << f;
            EXPECT_EQ(Stylus.y, s.y) << c.name << " frame " << f;
        }
        kel_closewindow();
    }
}

// A flood of taps within one frame (more than the window procedure keeps for later frames): the
// frames after it see presses and releases in turn, and the stylus ends up.
TEST_F(Shell, FloodOfTapsInOneFrameEndsWithTheStylusUp) {
    openShell(240, 320);
    for (int i = 0; i < 100; i++) {
        kel_postmessage(KEL_WM_STYLUSDOWN, 0, KEL_MakePos(10 + i, 20));
        kel_postmessage(KEL_WM_STYLUSMOVE, 0, KEL_MakePos(11 + i, 21));
        kel_postmessage(KEL_WM_STYLUSUP, 0, KEL_MakePos(11 + i, 21));
    }
    int presses = 0, releases = 0;
    for (int f = 0; f < 200; f++) {
        KEL_Refresh();
        presses += Stylus.pressed;
        releases += Stylus.released;
        EXPECT_LE(Stylus.pressed + Stylus.released, 1) << "frame " << f;
    }
    EXPECT_EQ(Stylus.held, 0);
    EXPECT_EQ(presses, releases);
    EXPECT_GT(presses, 5);
}

// A move and the release in one frame (the last movement of a drag and the lift): the move is
// seen held, the release comes in the next frame at that position.
TEST_F(Shell, ReleaseInTheFrameOfAMoveEndsAtThatMove) {
    openShell(240, 320);
    kel_postmessage(KEL_WM_STYLUSDOWN, 0, KEL_MakePos(10, 20));
    KEL_Refresh();
    kel_postmessage(KEL_WM_STYLUSMOVE, 0, KEL_MakePos(25, 35));
    KEL_Refresh();
    kel_postmessage(KEL_WM_STYLUSMOVE, 0, KEL_MakePos(40, 50));
    kel_postmessage(KEL_WM_STYLUSUP, 0, KEL_MakePos(40, 50));
    KEL_Refresh();
    EXPECT_EQ(Stylus.held, 1);
    EXPECT_EQ(Stylus.x, 40);
    EXPECT_EQ(Stylus.dx, 15);
    KEL_Refresh();
    EXPECT_EQ(Stylus.released, 1);
    EXPECT_EQ(Stylus.x, 40);
    EXPECT_EQ(Stylus.y, 50);
}

TEST_F(Shell, EnterKeyLastsOneFramePerKeyDown) {
    openShell(240, 320);
    EXPECT_EQ(MainProc(kel_hwnd, KEL_WM_KEYDOWN, 'A', 0), 0);
    KEL_Refresh();
    EXPECT_EQ(Pad.enter_pressed, 0);
    for (int repeat = 0; repeat < 2; repeat++) {  // key repeat: one press per key-down
        kel_postmessage(KEL_WM_KEYDOWN, KEL_VK_RETURN, 0);
        KEL_Refresh();
        EXPECT_EQ(Pad.enter_pressed, 1);
    }
    KEL_Refresh();
    EXPECT_EQ(Pad.enter_pressed, 0);
    EXPECT_EQ(Pad.enter_previous, 1);
}

// Other key-downs reach the application as the frame's key presses, with their flags, in order;
// key-ups add nothing, and a frame keeps at most KEL_MAX_KEYS of them.
TEST_F(Shell, KeyPressesLastOneFrameInOrder) {
    openShell(240, 320);
    kel_postmessage(KEL_WM_KEYDOWN, 'Z', KEL_KEY_CTRL);
    kel_postmessage(KEL_WM_KEYUP, 'Z', KEL_KEY_CTRL);
    kel_postmessage(KEL_WM_KEYDOWN, KEL_VK_RETURN, 0);
    kel_postmessage(KEL_WM_KEYDOWN, KEL_VK_F12, KEL_KEY_REPEAT);
    KEL_Refresh();
    ASSERT_EQ(Pad.nkeys, 2);
    EXPECT_EQ(Pad.keys[0].vk, 'Z');
    EXPECT_EQ(Pad.keys[0].mods, KEL_KEY_CTRL);
    EXPECT_EQ(Pad.keys[1].vk, KEL_VK_F12);
    EXPECT_EQ(Pad.keys[1].mods, KEL_KEY_REPEAT);
    EXPECT_EQ(Pad.enter_pressed, 1);  // Enter stays the action key
    KEL_Refresh();
    EXPECT_EQ(Pad.nkeys, 0);
    for (int k = 0; k < KEL_MAX_KEYS + 3; k++) kel_postmessage(KEL_WM_KEYDOWN, '0' + k % 10, 0);
    KEL_Refresh();
    ASSERT_EQ(Pad.nkeys, KEL_MAX_KEYS);
    EXPECT_EQ(Pad.keys[KEL_MAX_KEYS - 1].vk, '0' + (KEL_MAX_KEYS - 1) % 10);
}

// ---- pacing and the meter -----------------------------------------------------------------------

TEST_F(Shell, SetFrameRateGivesThePeriod) {
    KEL_SetFrameRate(30);
    EXPECT_EQ(kel_destFPS, 30);
    EXPECT_EQ(kel_FPSms, 33);
    KEL_SetFrameRate(0);
    EXPECT_EQ(kel_FPSms, 0);
    KEL_SetFrameRate(40);
    EXPECT_EQ(kel_FPSms, 25);
}

TEST_F(Shell, MeterOf33msFramesGives246AndThirty) {
    openShell(240, 320);
    kel_fpsmeter(1000);  // the previous frame's tick
    kel_nfps = 0;
    for (int i = 1; i <= 64; i++) {
        kel_fpsmeter(1000 + 33 * i);
        if (i == 32) {
            EXPECT_EQ(kel_FPS, 30) << "first result, doubled";
        }
    }
    for (int32_t v : kel_fpscnt) EXPECT_EQ(v, 246);
    EXPECT_EQ(kel_FPS, 30);
    EXPECT_EQ(kel_nfps, 0);
    EXPECT_EQ(kel_fps_first, 0);
    kel_fpsmeter(1000 + 33 * 64);  // an elapsed time of 0
    EXPECT_EQ(kel_fpscnt[0], 4);
}

TEST_F(Shell, FramesOnTheVirtualClockLastThePeriod) {
    openShell(240, 320);
    KEL_SetFrameRate(30);
    uint32_t start = kel_virtualclock;
    KEL_Refresh();
    EXPECT_EQ(kel_virtualclock - start, 32u);  // the first frame ends 32 ms after the first call
    for (int i = 0; i < 64; i++) {
        uint32_t before = kel_virtualclock;
        KEL_Refresh();
        ASSERT_EQ(kel_virtualclock - before, 33u);
    }
    for (int32_t v : kel_fpscnt) EXPECT_EQ(v, 246);
    EXPECT_EQ(kel_FPS, 30);
}

TEST_F(Shell, LateFrameDoesNotShortenTheNext) {
    openShell(240, 320);
    KEL_SetFrameRate(30);
    KEL_Refresh();
    kel_virtualclock += 100;  // the application took longer than the period
    uint32_t before = kel_virtualclock;
    KEL_Refresh();
    EXPECT_EQ(kel_virtualclock, before);  // no wait: the deadline has passed
    KEL_Refresh();
    EXPECT_EQ(kel_virtualclock - before, 33u);
}

TEST_F(Shell, QuitMessageCutsTheWaitShort) {
    openShell(240, 320);
    KEL_SetFrameRate(30);
    KEL_Refresh();
    uint32_t before = kel_virtualclock;
    kel_postmessage(KEL_WM_QUIT, 0, 0);
    KEL_Refresh();
    EXPECT_EQ(kel_virtualclock, before);
    EXPECT_EQ(kel_quitrequest, 0);  // it only ends the wait
}

// The headless backend with its sleeps and busy polls recorded.
std::vector<uint32_t> recorded_sleeps;
int recorded_idles = 0;
void recordsleep(uint32_t ms) {
    recorded_sleeps.push_back(ms);
    kel_platform_headless.sleep(ms);
}
void recordidle() {
    recorded_idles++;
    kel_platform_headless.idle();
}

// The frame wait sleeps once, to 2 ms before the deadline, and only busy-polls the rest: a wait
// made of 1 ms sleeps wakes the process some 30 times a frame.
TEST_F(Shell, FrameWaitSleepsOnceThenPolls) {
    openShell(240, 320);
    KEL_SetFrameRate(30);
    KEL_Refresh();
    KEL_Platform recording = kel_platform_headless;
    recording.sleep = recordsleep;
    recording.idle = recordidle;
    kel_platform = &recording;
    recorded_sleeps.clear();
    recorded_idles = 0;
    kel_virtualclock += 5;  // the frame's own work took 5 ms
    uint32_t before = kel_virtualclock;
    KEL_Refresh();
    kel_platform = &kel_platform_headless;
    EXPECT_EQ(kel_virtualclock - before, 28u);
    ASSERT_EQ(recorded_sleeps.size(), 1u);
    EXPECT_EQ(recorded_sleeps[0], 26u);
    EXPECT_EQ(recorded_idles, 2);
}

// A nanosecond clock whose sleeps to a deadline wake 70 us late, as a timer's slack may.
uint64_t ns_clock = 0;
std::vector<uint64_t> ns_deadlines;
uint64_t fakenanos() { return ns_clock; }
void fakesleepuntil(uint64_t deadline) {
    ns_deadlines.push_back(deadline);
    if (ns_clock < deadline) ns_clock = deadline + 70000;
}

// Where the backend has a nanosecond clock, the wait is one sleep to an absolute deadline, the
// deadlines kel_FPSms (33 ms) apart exactly (a late wake-up moves none of them); a frame that ran late
// starts the deadlines afresh from its end, so it does not shorten the next one.
TEST_F(Shell, FrameWaitOnANanosecondClockSleepsToExactDeadlines) {
    openShell(240, 320);
    KEL_SetFrameRate(30);
    KEL_Platform clocked = kel_platform_headless;
    clocked.nanos = fakenanos;
    clocked.sleepuntil = fakesleepuntil;
    kel_platform = &clocked;
    kel_resetpacing();
    ns_clock = 1000000000ull;
    ns_deadlines.clear();
    const uint64_t period = 33000000;  // the millisecond clocks' period, not 1/30 s
    KEL_Refresh();
    for (int i = 0; i < 30; i++) {
        ns_clock += 5000000;  // the frame's own work: 5 ms
        KEL_Refresh();
    }
    ASSERT_EQ(ns_deadlines.size(), 31u);  // one sleep a frame
    for (size_t k = 0; k < ns_deadlines.size(); k++) EXPECT_EQ(ns_deadlines[k], 1000000000ull + (k + 1) * period);
    ns_deadlines.clear();
    ns_clock += 40000000;  // a frame of 40 ms: past its deadline
    KEL_Refresh();
    EXPECT_TRUE(ns_deadlines.empty());  // no sleep
    const uint64_t late_end = ns_clock;
    KEL_Refresh();
    kel_platform = &kel_platform_headless;
    ASSERT_EQ(ns_deadlines.size(), 1u);
    EXPECT_EQ(ns_deadlines[0], late_end + period);
}

// ---- full-screen mode ---------------------------------------------------------------------------

TEST_F(Shell, FullScreenGivesTheDeviceScreenAndRestores) {
    openShell(320, 240);
    KEL_RectL before = {7, 9, 107, 59};
    kel_platform->setwindowrect(&before);
    InitFullScreen();
    EXPECT_EQ(rtNewDesktop.right, 320);
    EXPECT_EQ(rtNewDesktop.bottom, 240);
    EnableFullScreen(kel_hwnd);
    KEL_RectL r;
    kel_platform->getwindowrect(&r);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 240);
    DisableFullScreen(kel_hwnd);
    kel_platform->getwindowrect(&r);
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.top, 9);
    EXPECT_EQ(r.right, 107);
    EXPECT_EQ(r.bottom, 59);
}

// ---- command line -------------------------------------------------------------------------------

struct OptionCase {
    std::vector<const char*> args;
    int ok;
};

TEST(Options, GoodAndBadCommandLines) {
    const OptionCase cases[] = {
        {{}, 1},
        {{"--screen", "320x240", "--scale", "3", "--dir", "/tmp/x"}, 1},
        {{"--headless", "--script", "s.txt"}, 1},
        {{"--headless"}, 0},
        {{"--screen", "640x480"}, 0},
        {{"--scale", "0"}, 0},
        {{"--scale", "2x"}, 0},
        {{"--dir"}, 0},
        {{"--frobnicate"}, 0},
        {{"--help", "--headless"}, 1},
        {{"--fresh", "--headless", "--resume", "--script", "s.txt"}, 1},
        {{"--fresh=1"}, 0},
    };
    for (const OptionCase& c : cases) {
        std::vector<char*> argv = {(char*)"tiltsandbox"};
        for (const char* a : c.args) argv.push_back((char*)a);
        KEL_Options o;
        char err[256] = "";
        SCOPED_TRACE(c.args.empty() ? "none" : c.args[0]);
        EXPECT_EQ(kel_parseoptions((int)argv.size(), argv.data(), &o, err, sizeof err), c.ok) << err;
        if (!c.ok) {
            EXPECT_NE(err[0], 0);
        }
    }
    char* argv[] = {(char*)"t", (char*)"--screen", (char*)"480x640", (char*)"--scale", (char*)"2"};
    KEL_Options o;
    char err[256];
    ASSERT_TRUE(kel_parseoptions(5, argv, &o, err, sizeof err));
    EXPECT_EQ(o.screenw, 480);
    EXPECT_EQ(o.screenh, 640);
    EXPECT_EQ(o.scale, 2);
    EXPECT_EQ(o.headless, 0);
    EXPECT_EQ(o.fresh, 0);
    EXPECT_EQ(o.resume, 0);
    char* both[] = {(char*)"t", (char*)"--fresh", (char*)"--resume"};
    ASSERT_TRUE(kel_parseoptions(3, both, &o, err, sizeof err));
    EXPECT_EQ(o.fresh, 1);
    EXPECT_EQ(o.resume, 1);
}

// ---- script -------------------------------------------------------------------------------------

TEST(Script, ErrorsNameTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"frobnicate", "line 1: unknown command 'frobnicate'"},
        {"# comment\n\nup\ndown 1", "line 4: missing argument for 'down'"},
        {"down a 2", "line 1: bad number 'a'"},
        {"move 1 99999", "line 1: bad number '99999'"},
        {"frames -1", "line 1: bad number '-1'"},
        {"up 3", "line 1: too many arguments for 'up'"},
        {"key hyper", "line 1: unknown key 'hyper'"},  // key names: see KeyNamesWithModifiers
        {"key ctrl+ctrl+z", "line 1: unknown key 'ctrl+ctrl+z'"},
        {"shot   # no file", "line 1: missing file name"},
        {"tilt 1 2 3", "line 1: too many arguments for 'tilt'"},
        {"clip", "line 1: missing argument for 'clip'"},
        {"clip pause", "line 1: unknown clip command 'pause'"},
        {"clip start now", "line 1: too many arguments for 'clip start'"},
        {"clip stop  # no file", "line 1: missing file name"},
        // The script's own bytes are shown escaped: a terminal's control sequences and bytes of no
        // character do nothing on the user's terminal; whole UTF-8 characters stay as they are.
        {"jump\x1b[2J\x07\x7f 1", "line 1: unknown command 'jump\\x1b[2J\\x07\\x7f'"},
        {"\xff\xc3(\xe2\x82\xc2\x85", "line 1: unknown command '\\xff\\xc3(\\xe2\\x82\\xc2\\x85'"},
        {"sprüng\\e", "line 1: unknown command 'sprüng\\\\e'"},
        {"key \xed\xa0\x80\xf4\x90\x80\x80", "line 1: unknown key '\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80'"},
    };
    for (const auto& c : cases) {
        char err[256] = "";
        EXPECT_EQ(kel_script_parse(c.text, err, sizeof err), 0) << c.text;
        EXPECT_STREQ(err, c.error);
        EXPECT_EQ(kel_script_loaded(), 0);
    }
    char err[256];
    EXPECT_EQ(kel_script_load("/nonexistent/script.txt", err, sizeof err), 0);
}

TEST(Script, ParsesEveryCommand) {
    char err[256] = "";
    ASSERT_TRUE(kel_script_parse("down 1 2\nmove -3 4 # drag\nup\nkey enter\ntilt 0 -600\nframes 5\n"
                                 "shot a b.png\nwinshot w.png\ndump d.json\ncheck\nquit\n",
                                 err, sizeof err))
        << err;
    ASSERT_EQ(kel_script_count(), 11);
    EXPECT_EQ(kel_script_command(1)->op, KEL_SC_MOVE);
    EXPECT_EQ(kel_script_command(1)->a, -3);
    EXPECT_EQ(kel_script_command(4)->b, -600);
    EXPECT_STREQ(kel_script_command(6)->path, "a b.png");
    EXPECT_EQ(kel_script_command(10)->line, 11);
    kel_script_free();
}

TEST(Script, ClipCommands) {
    char err[256] = "";
    ASSERT_TRUE(kel_script_parse("clip start\nframes 3\nclip   stop  a clip.gif  # the file\n", err, sizeof err)) << err;
    ASSERT_EQ(kel_script_count(), 3);
    EXPECT_EQ(kel_script_command(0)->op, KEL_SC_CLIPSTART);
    EXPECT_EQ(kel_script_command(2)->op, KEL_SC_CLIPSTOP);
    EXPECT_STREQ(kel_script_command(2)->path, "a clip.gif");
    kel_script_free();
}

TEST(Script, KeyNamesWithModifiers) {
    const struct {
        const char* name;
        int32_t vk, mods;  // vk -1: refused
    } cases[] = {
        {"enter", KEL_VK_RETURN, 0},
        {"space", KEL_VK_SPACE, 0},
        {"escape", KEL_VK_ESCAPE, 0},
        {"f9", KEL_VK_F9, 0},
        {"f11", KEL_VK_F11, 0},
        {"f12", KEL_VK_F12, 0},
        {"z", 'Z', 0},
        {"7", '7', 0},
        {"ctrl+z", 'Z', KEL_KEY_CTRL},
        {"ctrl+shift+z", 'Z', KEL_KEY_CTRL | KEL_KEY_SHIFT},
        {"shift+ctrl+z", 'Z', KEL_KEY_CTRL | KEL_KEY_SHIFT},
        {"alt+f12", KEL_VK_F12, KEL_KEY_ALT},
        {"Z", -1, 0},
        {"ctrl+", -1, 0},
        {"ctrl+zz", -1, 0},
        {"meta+z", -1, 0},
        {"shift+shift+a", -1, 0},
        {"f13", -1, 0},
        {"!", -1, 0},
    };
    for (const auto& c : cases) {
        char text[64], err[256] = "";
        snprintf(text, sizeof text, "key %s\n", c.name);
        const int ok = kel_script_parse(text, err, sizeof err);
        EXPECT_EQ(ok, c.vk >= 0) << c.name << ": " << err;
        if (ok && c.vk >= 0) {
            EXPECT_EQ(kel_script_command(0)->a, c.vk) << c.name;
            EXPECT_EQ(kel_script_command(0)->b, c.mods) << c.name;
        }
        kel_script_free();
    }
}

TEST_F(Shell, ScriptTimingOfTapsPressesAndTheEnd) {
    openShell(240, 320);
    KEL_Tilt tilt = {0, 600};
    kel_tilt = &tilt;
    char err[256];
    ASSERT_TRUE(kel_script_parse("down 10 20\nup\nframes 2\ntilt -300 500\ndown 5 6\nframes 1\nmove 7 8\n"
                                 "frames 1\nup\nframes 1\n",
                                 err, sizeof err));
    struct {
        uint8_t held, pressed, released;
        int16_t x;
    } expect[] = {
        {1, 1, 0, 10},  // the tap: a press in this frame
        {0, 0, 1, 10},  // and its release in the next
        {1, 1, 0, 5},   // down after frames 2
        {1, 0, 0, 7},   // moved
        {0, 0, 1, 7},   // up
    };
    for (const auto& e : expect) {
        EXPECT_EQ(kel_quitrequest, 0);
        KEL_Refresh();
        EXPECT_EQ(Stylus.held, e.held);
        EXPECT_EQ(Stylus.pressed, e.pressed);
        EXPECT_EQ(Stylus.released, e.released);
        EXPECT_EQ(Stylus.x, e.x);
    }
    EXPECT_EQ(tilt.TiltX, -300);
    EXPECT_EQ(tilt.TiltY, 500);
    EXPECT_EQ(kel_quitrequest, 0);
    KEL_Refresh();  // the last frames 1 has passed: the end of the script
    EXPECT_EQ(kel_quitrequest, 1);
}

TEST_F(Shell, ScriptQuitStopsTheScript) {
    openShell(240, 320);
    KEL_Tilt tilt = {0, 600};
    kel_tilt = &tilt;
    char err[256];
    ASSERT_TRUE(kel_script_parse("quit\ntilt 1 1\n", err, sizeof err));
    KEL_Refresh();
    EXPECT_EQ(kel_quitrequest, 1);
    EXPECT_EQ(tilt.TiltX, 0);
}

// Scene work queued from outside the frame is carried out in order by the hook, each told its
// result; a full queue, a long name or no hook refuse.
static std::string worklog;
static int fakework(int work, const char* name) {
    worklog += std::to_string(work) + ":" + name + " ";
    return name[0] != 'x';
}
static void workdone(int work, int ok) { worklog += "done" + std::to_string(work) + "=" + std::to_string(ok) + " "; }

TEST(SceneWork, QueuedWorkRunsInOrderAndIsTold) {
    worklog.clear();
    kel_apphooks.scenework = fakework;
    EXPECT_EQ(KEL_QueueSceneWork(KEL_SCENE_CAPTURE, ".share.wld", workdone), 1);
    EXPECT_EQ(KEL_QueueSceneWork(KEL_SCENE_LOAD, "x.wld", workdone), 1);
    EXPECT_EQ(KEL_QueueSceneWork(KEL_SCENE_LOAD, "Scene001.wld", nullptr), 1);
    EXPECT_EQ(worklog, "") << "nothing runs before the frame asks";
    KEL_RunSceneWork();
    EXPECT_EQ(worklog, "1:.share.wld done1=1 2:x.wld done2=0 2:Scene001.wld ");
    worklog.clear();
    KEL_RunSceneWork();
    EXPECT_EQ(worklog, "");
    EXPECT_EQ(KEL_QueueSceneWork(KEL_SCENE_LOAD, std::string(64, 'a').c_str(), workdone), 0);
    for (int k = 0; k < 8; k++) EXPECT_EQ(KEL_QueueSceneWork(KEL_SCENE_LOAD, "a", nullptr), 1);
    EXPECT_EQ(KEL_QueueSceneWork(KEL_SCENE_LOAD, "a", nullptr), 0) << "eight wait at most";
    kel_apphooks.scenework = nullptr;
    KEL_RunSceneWork();
    KEL_QueueSceneWork(KEL_SCENE_LOAD, "b", workdone);
    KEL_RunSceneWork();
    EXPECT_EQ(worklog, "done2=0 ");
}

static int dumped = 0;
static int fakedump(const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) return 0;
    fprintf(f, "{\"frame\": %u}\n", kel_framecount);
    dumped++;
    return fclose(f) == 0;
}

// Reads a PNG back as 8-bit RGB.
std::vector<uint8_t> readpng(const std::string& path, uint32_t* w, uint32_t* h) {
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

TEST_F(Shell, ScriptShotWinshotAndDump) {
    openShell(320, 240);
    kel_apphooks.dump = fakedump;
    dumped = 0;
    kel_backdrop = 1;
    kel_bgcolor = 0xF800;  // red frame
    std::string shot = scratch("shot.png"), win = scratch("win.png"), dump = scratch("dump.json");
    std::string text = "frames 1\nshot " + shot + "\nwinshot " + win + "\ndump " + dump + "\n";
    char err[256];
    ASSERT_TRUE(kel_script_parse(text.c_str(), err, sizeof err));
    KEL_Refresh();
    KEL_Refresh();
    EXPECT_EQ(dumped, 1);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = readpng(shot, &w, &h);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(w, 240u);
    EXPECT_EQ(h, 320u);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    px = readpng(win, &w, &h);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(w, 320u);  // the turned window
    EXPECT_EQ(h, 240u);
    EXPECT_EQ(px[0], 255);
    kel_apphooks.dump = nullptr;
    remove(shot.c_str());
    remove(win.c_str());
    remove(dump.c_str());
}

const char* brokenrule() { return "joint table not dense"; }
const char* allgood() { return nullptr; }
int faileddump(const char*) { return 0; }

void runScript(const char* text) {
    openShell(240, 320);
    char err[256];
    ASSERT_TRUE(kel_script_parse(text, err, sizeof err));
    for (int i = 0; i < 4; i++) KEL_Refresh();
}

TEST_F(Shell, ScriptCheckAndDumpFailuresStopTheRun) {
    kel_apphooks.check = allgood;
    runScript("check\nframes 1\ncheck\n");  // passing checks change nothing
    EXPECT_EQ(kel_quitrequest, 1);
    kel_apphooks.check = brokenrule;
    EXPECT_EXIT(runScript("frames 1\ncheck\n"), ::testing::ExitedWithCode(3),
                "script line 2: check failed: joint table not dense");
    kel_apphooks.check = nullptr;
    EXPECT_EXIT(runScript("check\n"), ::testing::ExitedWithCode(3), "no invariant checker");
    kel_apphooks.dump = faileddump;
    EXPECT_EXIT(runScript("dump /x.json\n"), ::testing::ExitedWithCode(1), "script line 1: cannot write /x.json");
    kel_apphooks.dump = nullptr;
}

TEST(Png, ChannelsWidenToEightBits) {
    const Color16 px[4] = {0xF800, 0x07E0, 0x001F, 0x8410};
    std::string path = scratch("px.png");
    ASSERT_TRUE(kel_writepng(path.c_str(), px, 2, 2));
    uint32_t w, h;
    std::vector<uint8_t> rgb = readpng(path, &w, &h);
    ASSERT_EQ(rgb.size(), 12u);
    const uint8_t expect[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 130, 132};
    for (int i = 0; i < 12; i++) EXPECT_EQ(rgb[i], expect[i]) << i;
    EXPECT_FALSE(kel_writepng("/nonexistent/dir/x.png", px, 2, 2));
    remove(path.c_str());
}

// ---- one copy at a time -------------------------------------------------------------------------

TEST(SingleInstance, SecondCopyFindsTheLockAndRaisesTheFirst) {
    std::string dir = scratch("run");
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    char path[512];
    ASSERT_TRUE(kel_lockpath("tiltsandbox_test", path, sizeof path));
    EXPECT_EQ(std::string(path), dir + "/tiltsandbox_test.lock");
    kel_raiserequest = 0;
    // The lock holder listens as it takes the lock: a second copy started at once, before the
    // window exists, is heard at the first message pump.
    EXPECT_EQ(kel_singleinstance("tiltsandbox_test"), 0);
    const pid_t second = fork();
    if (second == 0) _exit(kel_singleinstance("tiltsandbox_test"));  // another open file: the lock is taken
    // Refreshes: each takes the requests and answers those of the one before.
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 5000 && !(ended && kel_raiserequest); i++) {
        kel_instance_answer();
        kel_instance_poll();
        if (!ended) ended = waitpid(second, &status, WNOHANG) == second;
        usleep(1000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(kel_raiserequest, 1);
    kel_raiserequest = 0;
    kel_instance_release();
    unsetenv("XDG_RUNTIME_DIR");
}

// Helpers for the cases where the lock is held by another process.
pid_t spawnsleeper() {  // an unrelated process of the same user
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sleep", "sleep", "30", (char*)nullptr);
        _exit(127);
    }
    return pid;
}
bool alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
void endchild(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
void writepid(const char* path, pid_t pid) {
    FILE* f = fopen(path, "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "%d\n", (int)pid);
    fclose(f);
}
// Runs child in a new process once it has the lock on path (or whatever child does first):
// returns the pid after the child wrote one byte to the pipe it is given.
pid_t spawnready(const std::function<void(int ready)>& child) {
    int p[2];
    if (pipe(p) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        child(p[1]);
        _exit(0);
    }
    close(p[1]);
    char c;
    const bool ok = read(p[0], &c, 1) == 1;
    close(p[0]);
    return ok ? pid : -1;
}

// Another process holds the lock (not a copy of ours: it does not answer) and the lock file holds
// the id of an unrelated process, as a stale id does once it is reused: a second copy signals
// nobody, says the lock is taken (2) within about a second, with what it found, and the unrelated
// process lives on.
TEST(SingleInstance, ForeignLockHolderAndAStalePidAreLeftAlone) {
    std::string dir = scratch("run_foreign");
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    char path[512];
    ASSERT_TRUE(kel_lockpath("tiltsandbox_foreign", path, sizeof path));
    const pid_t sleeper = spawnsleeper();
    const pid_t holder = spawnready([&](int ready) {
        int fd = open(path, O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        if (write(ready, "!", 1) != 1) _exit(1);
        pause();
    });
    ASSERT_GT(holder, 0);
    writepid(path, sleeper);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kel_singleinstance("tiltsandbox_foreign"), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    const std::string told = "another process of this user holds the one-copy lock " + std::string(path) +
                             " but takes no raise requests";
    EXPECT_EQ(std::string(kel_instance_why()), told + ": not starting");
    // What is found at the socket's places is named.
    const std::string sock = dir + "/tiltsandbox_foreign.sock";
    mkdir(sock.c_str(), 0700);
    EXPECT_EQ(kel_singleinstance("tiltsandbox_foreign"), 2);
    EXPECT_EQ(std::string(kel_instance_why()), told + " (" + sock + " not a socket): not starting");
    rmdir(sock.c_str());
    usleep(100000);
    EXPECT_TRUE(alive(sleeper));
    endchild(holder);
    endchild(sleeper);
    unsetenv("XDG_RUNTIME_DIR");
}

// A holder that lets go of the lock while a second copy is asking (a first copy ending) hands
// over: the second copy takes the lock and runs, and its socket is then the one that answers.
TEST(SingleInstance, HolderThatLetsGoHandsOver) {
    std::string dir = scratch("run_handover");
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    char path[512];
    ASSERT_TRUE(kel_lockpath("tiltsandbox_handover", path, sizeof path));
    const pid_t holder = spawnready([&](int ready) {
        int fd = open(path, O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        if (write(ready, "!", 1) != 1) _exit(1);
        usleep(300000);
        _exit(0);  // the lock goes with the process
    });
    ASSERT_GT(holder, 0);
    EXPECT_EQ(kel_singleinstance("tiltsandbox_handover"), 0);
    waitpid(holder, nullptr, 0);
    kel_raiserequest = 0;
    const pid_t second = spawnready([](int ready) {
        if (write(ready, "!", 1) != 1) _exit(3);
        _exit(kel_singleinstance("tiltsandbox_handover"));
    });
    ASSERT_GT(second, 0);
    int status = -1;
    for (int i = 0; i < 5000 && waitpid(second, &status, WNOHANG) == 0; i++) {
        kel_instance_answer();
        kel_instance_poll();
        usleep(1000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    for (int i = 0; i < 100 && !kel_raiserequest; i++) {
        kel_instance_poll();
        usleep(1000);
    }
    EXPECT_EQ(kel_raiserequest, 1);
    kel_raiserequest = 0;
    kel_instance_release();
    unsetenv("XDG_RUNTIME_DIR");
}

// A copy that asks while the holder is ending (its main loop has left, so it takes the request
// but never refreshes again to answer it) is not sent away: the connection closes with the
// holder, which lets go of the lock first, and the asking copy runs in its place. A second copy
// once took any connection for a raise and ended too, and the launch was lost.
TEST(SingleInstance, CopyThatAsksAnEndingHolderRunsInstead) {
    std::string dir = scratch("run_ending");
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    int asked[2];
    ASSERT_EQ(pipe(asked), 0);
    const pid_t holder = spawnready([&](int ready) {
        if (kel_singleinstance("tiltsandbox_ending") != 0) _exit(2);
        if (write(ready, "!", 1) != 1) _exit(2);
        // Ending: requests are still taken by the pumps of its last moments, never answered.
        kel_raiserequest = 0;
        for (int i = 0; i < 10000 && !kel_raiserequest; i++) {
            kel_instance_poll();
            usleep(1000);
        }
        if (write(asked[1], kel_raiserequest ? "1" : "0", 1) != 1) _exit(2);
        usleep(200000);
        kel_instance_release();  // the window has closed
        _exit(0);
    });
    ASSERT_GT(holder, 0);
    close(asked[1]);
    EXPECT_EQ(kel_singleinstance("tiltsandbox_ending"), 0);  // this copy holds the lock now
    char c = 0;
    EXPECT_EQ(read(asked[0], &c, 1), 1);
    EXPECT_EQ(c, '1') << "the ending holder never saw the request";
    close(asked[0]);
    int status = -1;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    kel_instance_release();
    unsetenv("XDG_RUNTIME_DIR");
}

// A copy that asks in the last refresh before the holder's quit (a window closed just then, the
// quit button pressed) gets no answer either: the holder answers only once it has gone through
// a whole refresh after the one that took the request, and this one ended it. The asking copy
// runs in its place; it was once told the window was raised, and nothing ran.
TEST(SingleInstance, CopyThatAsksJustBeforeTheHolderQuitsRunsInstead) {
    std::string dir = scratch("run_quitting");
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const pid_t holder = spawnready([&](int ready) {
        if (kel_singleinstance("tiltsandbox_quitting") != 0) _exit(2);
        if (write(ready, "!", 1) != 1) _exit(2);
        kel_raiserequest = 0;
        for (int i = 0; i < 10000 && !kel_raiserequest; i++) {  // refreshes until one takes it
            kel_instance_answer();
            kel_instance_poll();
            usleep(1000);
        }
        kel_instance_answer();  // the next refresh starts; the quit taken in it ends the program
        kel_instance_poll();
        usleep(200000);            // keeping the world, closing the window
        kel_instance_release();
        _exit(kel_raiserequest ? 0 : 3);
    });
    ASSERT_GT(holder, 0);
    EXPECT_EQ(kel_singleinstance("tiltsandbox_quitting"), 0);  // this copy runs
    int status = -1;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    kel_instance_release();
    unsetenv("XDG_RUNTIME_DIR");
}

// A copy of ours holds the lock, but the lock file holds an unrelated process's id (the lock file
// is never read for an id): the request
// reaches the first copy over the socket, and the unrelated process lives on.
TEST(SingleInstance, RaiseRequestReachesTheHolderNotTheIdInTheFile) {
    std::string dir = scratch("run_pair");
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    char path[512];
    ASSERT_TRUE(kel_lockpath("tiltsandbox_pair", path, sizeof path));
    const pid_t sleeper = spawnsleeper();
    const pid_t first = spawnready([](int ready) {
        kel_raiserequest = 0;
        if (kel_singleinstance("tiltsandbox_pair") != 0) _exit(2);
        if (write(ready, "!", 1) != 1) _exit(2);
        for (int i = 0; i < 3000 && !kel_raiserequest; i++) {
            kel_instance_poll();
            usleep(1000);
        }
        kel_instance_answer();  // the refresh after the one that took it
        kel_instance_answer();  // and the next, which answers
        _exit(kel_raiserequest ? 0 : 1);
    });
    ASSERT_GT(first, 0);
    writepid(path, sleeper);
    EXPECT_EQ(kel_singleinstance("tiltsandbox_pair"), 1);
    int status = -1;
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first copy was not raised: " << status;
    usleep(100000);
    EXPECT_TRUE(alive(sleeper));
    endchild(sleeper);
    unsetenv("XDG_RUNTIME_DIR");
}

// A second copy started while the first holds the lock for name: its result once the first has
// pumped (taken and answered requests) meanwhile.
int secondcopy(const char* name) {
    const pid_t second = fork();
    if (second == 0) _exit(kel_singleinstance(name));
    int status = -1;
    for (int i = 0; i < 5000 && waitpid(second, &status, WNOHANG) == 0; i++) {
        kel_instance_answer();
        kel_instance_poll();
        usleep(1000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lock goes where it can be taken: a runtime folder that is missing, one whose path leaves no
// room for a socket address, one with a folder at the socket's name. In each a second copy finds
// the first and raises it, never running beside it (which once let the first to end overwrite
// the other's kept world) nor calling it a stranger that does not answer.
TEST(SingleInstance, LockAndSocketMoveOnFromARuntimeFolderThatCannotHoldThem) {
    const std::string tmp = scratch("fallback_tmp");
    mkdir(tmp.c_str(), 0700);
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::string deep = scratch("fallback_") + std::string(120, 'd');
    mkdir(deep.c_str(), 0700);
    const std::string withfolder = scratch("fallback_sockdir");
    mkdir(withfolder.c_str(), 0700);
    mkdir((withfolder + "/tiltsandbox_fallback.sock").c_str(), 0700);
    for (const std::string& runtime : {scratch("fallback_missing"), deep, withfolder}) {
        SCOPED_TRACE(runtime);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        kel_raiserequest = 0;
        ASSERT_EQ(kel_singleinstance("tiltsandbox_fallback"), 0);
        EXPECT_EQ(secondcopy("tiltsandbox_fallback"), 1) << "the second copy raises the first";
        EXPECT_EQ(kel_raiserequest, 1);
        kel_instance_release();
    }
    kel_raiserequest = 0;
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
}

// Eight processes connecting and closing as fast as they can: every pump still returns at once,
// taking a bounded number of connections (the rest wait for later pumps).
TEST(SingleInstance, AStreamOfConnectionsDoesNotHoldThePump) {
    const std::string dir = scratch("run_burst");
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ASSERT_EQ(kel_singleinstance("tiltsandbox_burst"), 0);
    const std::string sock = dir + "/tiltsandbox_burst.sock";
    std::vector<pid_t> loops;
    for (int k = 0; k < 8; k++) {
        const pid_t pid = fork();
        if (pid == 0) {
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
            for (;;) {
                const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd >= 0 && connect(fd, (const sockaddr*)&addr, sizeof addr) != 0) usleep(100);
                close(fd);
            }
        }
        loops.push_back(pid);
    }
    usleep(100000);
    std::chrono::steady_clock::duration longest{};
    for (int i = 0; i < 200; i++) {
        const auto start = std::chrono::steady_clock::now();
        kel_instance_answer();
        kel_instance_poll();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        usleep(2000);
    }
    for (pid_t pid : loops) endchild(pid);
    EXPECT_EQ(kel_raiserequest, 1);
    // Bounded work is microseconds; an unbounded accept loop runs for as long as the stream lasts.
    EXPECT_LT(longest, std::chrono::milliseconds(250))
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    kel_raiserequest = 0;
    kel_instance_release();
    unsetenv("XDG_RUNTIME_DIR");
}

// Runs that keep their world in one folder hold its lock: a second is refused with a line that
// says so, whatever became of the one-copy lock, and runs once the first lets go.
TEST(SingleInstance, OneRunAtATimeKeepsItsWorldInAFolder) {
    const std::string dir = scratch("scenes_locked");
    mkdir(dir.c_str(), 0700);
    ASSERT_EQ(kel_folderlock(dir.c_str()), 1);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t second = fork();
    if (second == 0) {
        const int got = kel_folderlock(dir.c_str());
        const std::string why = kel_instance_why();
        if (write(p[1], why.c_str(), why.size()) < 0) _exit(3);
        _exit(got);
    }
    close(p[1]);
    char text[512] = "";
    const ssize_t n = read(p[0], text, sizeof text - 1);
    text[n > 0 ? n : 0] = 0;
    close(p[0]);
    int status = -1;
    waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(std::string(text), "another copy keeps its world in " + dir + ": not starting");
    kel_instance_release();
    const pid_t third = fork();
    if (third == 0) _exit(kel_folderlock(dir.c_str()));
    waitpid(third, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST(SingleInstance, PlantedSymbolicLinkIsNeitherFollowedNorTruncated) {
    std::string dir = scratch("tmp");
    mkdir(dir.c_str(), 0700);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir.c_str(), 1);
    char path[512];
    ASSERT_TRUE(kel_lockpath("tiltsandbox_link", path, sizeof path));
    std::string victim = dir + "/victim.txt";
    FILE* f = fopen(victim.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("keep me\n", f);
    fclose(f);
    ASSERT_EQ(symlink(victim.c_str(), path), 0);
    EXPECT_EQ(kel_singleinstance("tiltsandbox_link"), 0);  // runs without the lock
    char text[32] = "";
    f = fopen(victim.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fgets(text, sizeof text, f), nullptr);
    fclose(f);
    EXPECT_STREQ(text, "keep me\n");
    remove(path);
    remove(victim.c_str());
    unsetenv("TMPDIR");
}

}  // namespace

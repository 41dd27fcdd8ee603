// Clips: a scripted scene's clip decoded with giflib is its frames' shots through the palette;
// the recorder's delays, length bound, turned layout, unchanged frames and failed writes.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KELlib.h"
#include "kel_clip.h"
#include "kel_host.h"
#include "kel_main.h"
#include "kel_platform.h"
#include "main.h"
#include "test_scratch.h"

namespace {

struct RGB {
    uint8_t r, g, b;
    bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct Frame {
    int32_t left, top, w, h;
    int delay, transparent, disposal;
    std::vector<uint8_t> indices;
};

// A clip as giflib reads it: the header, the global palette, the loop count and every frame.
struct Clip {
    bool ok = false;
    std::string version;
    int32_t w = 0, h = 0;
    std::vector<RGB> palette;
    bool loops = false;
    std::vector<Frame> frames;
    long bytes = 0;

    // Frame k as shown: the frames before it laid over each other (each leaves itself in place).
    std::vector<RGB> shown(size_t k) const {
        std::vector<RGB> canvas((size_t)w * h, RGB{0, 0, 0});
        for (size_t f = 0; f <= k; f++) {
            const Frame& fr = frames[f];
            for (int32_t y = 0; y < fr.h; y++)
                for (int32_t x = 0; x < fr.w; x++) {
                    const uint8_t i = fr.indices[(size_t)y * fr.w + x];
                    if (i != fr.transparent) canvas[(size_t)(fr.top + y) * w + fr.left + x] = palette[i];
                }
        }
        return canvas;
    }
    int totaldelay() const {
        int sum = 0;
        for (const Frame& f : frames) sum += f.delay;
        return sum;
    }
};

Clip readclip(const std::string& path) {
    Clip c;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (!gif) return c;
    if (DGifSlurp(gif) != GIF_OK || !gif->SColorMap) {
        DGifCloseFile(gif, &err);
        return c;
    }
    struct stat st;
    c.bytes = stat(path.c_str(), &st) == 0 ? (long)st.st_size : 0;
    char head[7] = "";
    if (FILE* f = fopen(path.c_str(), "rb")) {
        if (fread(head, 1, 6, f) != 6) head[0] = 0;
        fclose(f);
    }
    c.version = head;
    c.w = gif->SWidth;
    c.h = gif->SHeight;
    for (int k = 0; k < gif->SColorMap->ColorCount; k++) {
        const GifColorType& e = gif->SColorMap->Colors[k];
        c.palette.push_back({e.Red, e.Green, e.Blue});
    }
    // The loop extension comes before the first frame: giflib gives it with that frame.
    const SavedImage* first = gif->ImageCount > 0 ? &gif->SavedImages[0] : nullptr;
    for (int k = 0; first && k + 1 < first->ExtensionBlockCount; k++) {
        const ExtensionBlock& b = first->ExtensionBlocks[k];
        const ExtensionBlock& n = first->ExtensionBlocks[k + 1];
        if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && !memcmp(b.Bytes, "NETSCAPE2.0", 11))
            c.loops = n.ByteCount == 3 && n.Bytes[0] == 1 && n.Bytes[1] == 0 && n.Bytes[2] == 0;
    }
    for (int k = 0; k < gif->ImageCount; k++) {
        const SavedImage& im = gif->SavedImages[k];
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(gif, k, &gcb) != GIF_OK) return c;
        Frame f = {im.ImageDesc.Left, im.ImageDesc.Top, im.ImageDesc.Width, im.ImageDesc.Height,
                   gcb.DelayTime, gcb.TransparentColor, gcb.DisposalMode, {}};
        f.indices.assign(im.RasterBits, im.RasterBits + (size_t)f.w * f.h);
        c.frames.push_back(f);
    }
    DGifCloseFile(gif, &err);
    c.ok = true;
    return c;
}

std::vector<RGB> readpng(const std::string& path, int32_t* w, int32_t* h) {
    png_image im;
    memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    std::vector<RGB> px;
    if (!png_image_begin_read_from_file(&im, path.c_str())) return px;
    im.format = PNG_FORMAT_RGB;
    px.resize((size_t)im.width * im.height);
    if (!png_image_finish_read(&im, nullptr, px.data(), 0, nullptr)) px.clear();
    *w = (int32_t)im.width;
    *h = (int32_t)im.height;
    return px;
}

int32_t dist(const RGB& a, const RGB& b) {
    const int32_t dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// How far the clip's picture is from the shot through the palette: pixels whose colour is not
// one of the nearest entries to the shot's, and pixels of a palette colour that is not kept exact.
struct Mapping {
    int wrong = 0, inexact = 0, exact = 0, nearest = 0;
};

Mapping compare(const Clip& c, const std::vector<RGB>& shown, const std::vector<RGB>& shot) {
    Mapping m;
    const int entries = (int)c.palette.size() - 1;  // the last entries are the transparent one and unused
    for (size_t i = 0; i < shot.size(); i++) {
        int32_t best = INT32_MAX;
        bool inpalette = false;
        for (int k = 0; k < entries; k++) {
            best = std::min(best, dist(shot[i], c.palette[k]));
            inpalette |= c.palette[k] == shot[i];
        }
        if (inpalette) {
            m.exact++;
            if (!(shown[i] == shot[i])) m.inexact++;
        } else {
            m.nearest++;
            if (dist(shown[i], shot[i]) != best) m.wrong++;
        }
    }
    return m;
}

std::string scratch(const char* name) {
    const std::string d = TestScratchFolder("kel_clip_") + "/" + name;
    mkdir(d.c_str(), 0755);
    return d;
}

// Runs the program as a headless run of script in a child process (the program's state is its
// own); the exit code.
int runprogram(const std::string& dir, const std::string& script) {
    const std::string file = dir + "/script.txt";
    FILE* f = fopen(file.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string scenes = dir + "/scenes";
        const char* argv[] = {"tiltsandbox", "--headless", "--dir", scenes.c_str(), "--script", file.c_str(), nullptr};
        _exit(KEL_HostMain(6, (char**)argv, SandboxMain));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- a scripted scene --------------------------------------------------------------------------

// A pile of boxes and circles falling, a pin, then the save picker opened and cancelled while the
// clip runs: every frame's shot is taken, and frame k of the clip is shot k through the palette.
TEST(ClipScene, EveryFrameIsItsShotThroughThePalette) {
    const std::string d = scratch("scene");
    std::string s = "frames 3\n";
    const int boxes[][4] = {{30, 40, 70, 70}, {100, 30, 150, 60}, {170, 80, 200, 140}, {60, 120, 110, 150}};
    for (const auto& b : boxes)
        s += "down " + std::to_string(b[0]) + " " + std::to_string(b[1]) + "\nframes 1\nmove " + std::to_string(b[2]) +
             " " + std::to_string(b[3]) + "\nframes 1\nup\nframes 1\n";
    s += "key 2\nframes 1\ndown 140 200\nframes 1\nmove 160 200\nframes 1\nup\nframes 1\n";  // a circle
    s += "clip start\n";
    const int kFrames = 75;
    for (int k = 0; k < kFrames; k++) {
        if (k == 30) s += "key ctrl+s\n";      // the save picker opens ...
        if (k == 45) s += "key escape\n";      // ... and is cancelled
        s += "frames 1\nshot " + d + "/shot" + std::to_string(k) + ".png\n";
    }
    s += "clip stop " + d + "/scene clip.gif\n";
    ASSERT_EQ(runprogram(d, s), 0);

    const Clip c = readclip(d + "/scene clip.gif");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.version, "GIF89a");
    EXPECT_TRUE(c.loops);
    EXPECT_EQ(c.w, 240);
    EXPECT_EQ(c.h, 320);
    ASSERT_EQ(c.frames.size(), (size_t)kFrames);
    // 33 ms a frame on the virtual clock: 3, 3, 3, 4 ... ten frames in 33 hundredths.
    EXPECT_EQ(c.totaldelay(), (kFrames * 33 + 5) / 10);
    for (size_t k = 0; k + 10 <= c.frames.size(); k += 10) {
        int ten = 0;
        for (size_t j = k; j < k + 10; j++) {
            EXPECT_TRUE(c.frames[j].delay == 3 || c.frames[j].delay == 4) << j;
            ten += c.frames[j].delay;
        }
        EXPECT_EQ(ten, 33) << "frames from " << k;
    }
    Mapping total;
    for (int k = 0; k < kFrames; k++) {
        int32_t w = 0, h = 0;
        const std::vector<RGB> shot = readpng(d + "/shot" + std::to_string(k) + ".png", &w, &h);
        ASSERT_EQ(shot.size(), (size_t)240 * 320) << k;
        const std::vector<RGB> shown = c.shown((size_t)k);
        const Mapping m = compare(c, shown, shot);
        EXPECT_EQ(m.wrong, 0) << "frame " << k;
        EXPECT_EQ(m.inexact, 0) << "frame " << k;
        total.exact += m.exact;
        total.nearest += m.nearest;
        if (k == 0) {
            EXPECT_EQ(m.nearest, 0) << "the first frame's colours are all in the palette";
        }
    }
    // The picker was in the clip, and went again; its picture (colours the first frame did not
    // show) is mostly exact too.
    const std::vector<RGB> before = c.shown(29), open = c.shown(40), after = c.shown(74);
    int opened = 0;
    for (size_t i = 0; i < before.size(); i++) opened += !(before[i] == open[i]);
    EXPECT_GT(opened, 20000);
    EXPECT_EQ(after[300 * 240 + 120], before[300 * 240 + 120]);
    EXPECT_GT(total.exact, 50 * total.nearest);
    // The frames that follow a change hold only the changed rectangle.
    EXPECT_LT(c.frames[5].w * c.frames[5].h, 240 * 272);
}

// ---- the recorder on the headless backend -----------------------------------------------------

struct Recorder : ::testing::Test {
    void SetUp() override {
        kel_platform = &kel_platform_headless;
        kel_headless = 1;
        kel_virtualclock = 1000;
        int32_t w, h;
        kel_setlayout(240, 320, &w, &h);
        KEL_SetFrameRate(30);
        memset(kel_truebuffer, 0, sizeof kel_truebuffer);
    }
    void TearDown() override {
        int32_t w, h;
        kel_setlayout(240, 320, &w, &h);
    }
    // n frames 33 ms apart, each drawn by paint(k) first.
    template <class F>
    void frames(int n, F paint) {
        for (int k = 0; k < n; k++) {
            paint(k);
            kel_clip_frame();
            kel_virtualclock += 33;
        }
    }
};

// A square moving over a gradient of more colours than a palette holds; still frames between.
void paintmoving(int k) {
    for (int32_t y = 0; y < 320; y++)
        for (int32_t x = 0; x < 240; x++) kel_truebuffer[y * 240 + x] = (Color16)(((x / 8) << 11) | ((y / 6) << 5) | (x % 8));
    const int at = k < 10 ? k : 10;  // still from frame 10 on
    for (int32_t y = 100; y < 120; y++)
        for (int32_t x = 20 + 3 * at; x < 40 + 3 * at; x++) kel_truebuffer[y * 240 + x] = 0xFFFF;
}

TEST_F(Recorder, StillFramesAreOneTransparentPixel) {
    const std::string d = scratch("still");
    char err[256];
    ASSERT_TRUE(KEL_ClipStart());
    frames(40, paintmoving);
    ASSERT_TRUE(kel_clip_save((d + "/still.gif").c_str(), err, sizeof err)) << err;
    const Clip c = readclip(d + "/still.gif");
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.frames.size(), 40u);
    EXPECT_EQ(c.frames[3].w, 23);  // the square moved 3 pixels: its old left edge to its new right edge
    EXPECT_EQ(c.frames[3].h, 20);
    for (size_t k = 11; k < 40; k++) {
        EXPECT_EQ(c.frames[k].w * c.frames[k].h, 1) << k;
        EXPECT_EQ(c.frames[k].indices[0], c.frames[k].transparent) << k;
    }
    for (const Frame& f : c.frames) EXPECT_EQ(f.disposal, DISPOSE_DO_NOT);
    EXPECT_EQ(c.totaldelay(), (40 * 33 + 5) / 10);
    // The moving square's white is exact; the gradient's many colours take their nearest entry.
    std::vector<RGB> shot(240 * 320);
    paintmoving(39);
    for (int i = 0; i < 240 * 320; i++) {
        const Color16 p = kel_truebuffer[i];
        const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        shot[i] = {(uint8_t)((r << 3) | (r >> 2)), (uint8_t)((g << 2) | (g >> 4)), (uint8_t)((b << 3) | (b >> 2))};
    }
    const Mapping m = compare(c, c.shown(39), shot);
    EXPECT_EQ(m.wrong, 0);
    EXPECT_EQ(m.inexact, 0);
    EXPECT_GT(m.nearest, 0);
}

TEST_F(Recorder, StopsByItselfAtTwentySeconds) {
    const std::string d = scratch("long");
    char err[256];
    ASSERT_TRUE(KEL_ClipStart());
    frames(700, [](int k) { kel_truebuffer[k % 240] = (Color16)k; });
    EXPECT_FALSE(KEL_ClipRecording());
    ASSERT_TRUE(kel_clip_save((d + "/long.gif").c_str(), err, sizeof err)) << err;
    const Clip c = readclip(d + "/long.gif");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.frames.size(), 606u);  // 606 x 33 ms = 19.998 s
    EXPECT_EQ(c.totaldelay(), 2000);
}

TEST_F(Recorder, TurnedLayoutRecordsTheTurnedPicture) {
    const std::string d = scratch("turned");
    int32_t w, h;
    kel_setlayout(320, 240, &w, &h);
    char err[256];
    ASSERT_TRUE(KEL_ClipStart());
    frames(2, [](int) {
        for (int32_t i = 0; i < 240 * 320; i++) kel_truebuffer[i] = 0;
        kel_truebuffer[10 * 240 + 3] = 0xF800;  // frame (3, 10): the turned picture's (10, 236)
    });
    ASSERT_TRUE(kel_clip_save((d + "/turned.gif").c_str(), err, sizeof err)) << err;
    const Clip c = readclip(d + "/turned.gif");
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.w, 320);
    ASSERT_EQ(c.h, 240);
    const std::vector<RGB> shown = c.shown(1);
    EXPECT_EQ(shown[236 * 320 + 10], (RGB{255, 0, 0}));
    EXPECT_EQ(shown[0], (RGB{0, 0, 0}));
}

// A write that fails leaves nothing at the path and says why; a new recording can start.
TEST_F(Recorder, FailedWriteLeavesNoFile) {
    const std::string d = scratch("fail");
    char err[256];
    ASSERT_TRUE(KEL_ClipStart());
    EXPECT_FALSE(KEL_ClipStart());  // one at a time
    frames(5, paintmoving);
    EXPECT_FALSE(kel_clip_save((d + "/missing/clip.gif").c_str(), err, sizeof err));
    EXPECT_STREQ(err, strerror(ENOENT));
    struct stat st;
    EXPECT_NE(stat((d + "/missing").c_str(), &st), 0);
    ASSERT_TRUE(KEL_ClipStart());
    EXPECT_FALSE(kel_clip_save((d + "/empty.gif").c_str(), err, sizeof err));  // stopped before a frame
    EXPECT_STREQ(err, "it holds no frame");
    EXPECT_NE(stat((d + "/empty.gif").c_str(), &st), 0);
    ASSERT_TRUE(KEL_ClipStart());
    frames(2, paintmoving);
    EXPECT_TRUE(kel_clip_save((d + "/again.gif").c_str(), err, sizeof err)) << err;
}

// The notice of a saved clip names the folder it went to, also for the script's relative paths
// (`clip stop clip.gif`: the current folder), with the home folder written "~".
std::string notice_text;
void takenotice(const char*, const char* text) { notice_text = text; }

TEST_F(Recorder, NoticeNamesTheFolderOfARelativePath) {
    const std::string d = scratch("relative");
    mkdir((d + "/sub").c_str(), 0755);
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));
    ASSERT_EQ(chdir(d.c_str()), 0);
    const char* home = getenv("HOME");
    const std::string old_home = home ? home : "";
    KEL_AppHooks hooks = {};
    hooks.notice = takenotice;
    KEL_SetAppHooks(hooks);
    struct Case {
        const char* home;
        std::string path, text;
    } cases[] = {
        {"/nonexistent", "clip.gif", "In " + d},
        {"/nonexistent", "sub/clip.gif", "In " + d + "/sub"},
        {"/nonexistent", d + "/sub/abs.gif", "In " + d + "/sub"},
        {d.c_str(), "home.gif", "In ~"},
        {d.c_str(), "sub/home.gif", "In ~/sub"},
    };
    for (const Case& c : cases) {
        setenv("HOME", c.home, 1);
        notice_text.clear();
        char err[256];
        ASSERT_TRUE(KEL_ClipStart());
        frames(2, paintmoving);
        EXPECT_TRUE(kel_clip_save(c.path.c_str(), err, sizeof err)) << c.path << ": " << err;
        EXPECT_EQ(notice_text, c.text) << c.path;
    }
    KEL_SetAppHooks(KEL_AppHooks{});
    if (home)
        setenv("HOME", old_home.c_str(), 1);
    else
        unsetenv("HOME");
    ASSERT_EQ(chdir(before), 0);
}

// F9's clips go into the pictures folder, named after the moment the recording started, never
// over a file already there.
TEST_F(Recorder, ToggleSavesBesideTheScreenshotsWithoutReplacing) {
    const std::string d = scratch("pictures");
    setenv("XDG_PICTURES_DIR", d.c_str(), 1);
    std::vector<std::string> names;
    for (int run = 0; run < 2; run++) {
        KEL_ToggleClip();
        ASSERT_TRUE(KEL_ClipRecording());
        frames(3, paintmoving);
        KEL_ToggleClip();
        EXPECT_FALSE(KEL_ClipRecording());
        kel_clip_end();
    }
    // Two clips in one second take the name and its -2 (or two names of their own seconds).
    int gifs = -1;
    const std::string cmd = "ls -A " + d + " | grep -c '^TiltSandbox-[0-9]\\{8\\}-[0-9]\\{6\\}\\(-2\\)\\?\\.gif$'";
    FILE* p = popen(cmd.c_str(), "r");
    if (fscanf(p, "%d", &gifs) != 1) gifs = -1;
    pclose(p);
    EXPECT_EQ(gifs, 2);
    unsetenv("XDG_PICTURES_DIR");
}

// A window run never waits for the encoder: the clip is written beside the game and told at a
// later frame (a frame finding the ring full is left out, its time going to the one before).
TEST_F(Recorder, WindowRunWritesTheClipBesideTheGame) {
    const std::string d = scratch("window");
    setenv("XDG_PICTURES_DIR", d.c_str(), 1);
    kel_headless = 0;
    KEL_ToggleClip();
    frames(60, [](int k) {
        paintmoving(k);
        usleep(1000);
    });
    KEL_ToggleClip();
    std::string gif;
    for (int wait = 0; wait < 10000 && gif.empty(); wait++) {
        kel_clip_frame();  // the frames after the stop look for the finished file
        FILE* p = popen(("ls " + d + " | grep '\\.gif$'").c_str(), "r");
        char name[256] = "";
        if (fgets(name, sizeof name, p)) gif = d + "/" + std::string(name, strcspn(name, "\n"));
        pclose(p);
        if (gif.empty()) usleep(1000);
    }
    kel_clip_end();
    kel_headless = 1;
    unsetenv("XDG_PICTURES_DIR");
    ASSERT_FALSE(gif.empty());
    EXPECT_TRUE(KEL_ClipStart());  // the recorder is free again
    char err[256];
    EXPECT_FALSE(kel_clip_save((d + "/none.gif").c_str(), err, sizeof err));
    const Clip c = readclip(gif);
    ASSERT_TRUE(c.ok);
    EXPECT_GT(c.frames.size(), 0u);
    EXPECT_LE(c.frames.size(), 60u);
    EXPECT_LE(c.totaldelay(), 198);
    for (const Frame& f : c.frames) EXPECT_GE(f.delay, 2);
}

}  // namespace

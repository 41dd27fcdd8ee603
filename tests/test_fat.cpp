// Scene files: byte layout of both versions, the checks on files read, new-file numbering,
// the folder listing, and saving that survives a failing disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Boxes.h"
#include "GUI_Save.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "fat_io.h"
#include "main.h"

namespace {

Scene save;  // the scene a test writes or reads

typedef std::vector<uint8_t> Bytes;

// Little-endian writer for hand-made files, independent of the code under test.
struct Builder {
    Bytes b;
    Builder& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Builder& u16(uint16_t v) { return u8((uint8_t)v).u8((uint8_t)(v >> 8)); }
    Builder& u32(uint32_t v) { return u16((uint16_t)v).u16((uint16_t)(v >> 16)); }
    Builder& f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    Builder& thumb() {
        for (int k = 0; k < 1800; k++) u16((uint16_t)(k * 7));
        return *this;
    }
};

uint16_t Get16(const Bytes& b, size_t at) { return (uint16_t)(b[at] | (b[at + 1] << 8)); }
float GetF(const Bytes& b, size_t at) {
    uint32_t u = (uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// One version-1 object record: shape, dynamic, padding, eight floats.
struct Obj {
    uint8_t shape = 0, dynamic = 1;
    float x = 100, y = 50, w = 10, h = 5, angle = 0.5f, vx = 1, vy = 2, omega = 0.25f;
};
struct Jnt {
    uint8_t type = 0;
    int16_t a = 1, b = 0;
    float a1x = 5, a1y = 2.5f, a2x = 0, a2y = 0;
};

void PutObj(Builder& w, const Obj& o) {
    w.u8(o.shape).u8(o.dynamic).u16(0).f32(o.x).f32(o.y).f32(o.w).f32(o.h).f32(o.angle).f32(o.vx).f32(o.vy).f32(o.omega);
}
void PutJnt(Builder& w, const Jnt& j) {
    w.u8(j.type).u8(0).u16((uint16_t)j.a).u16((uint16_t)j.b).u16(0).f32(j.a1x).f32(j.a1y).f32(j.a2x).f32(j.a2y);
}

// A version-1 file: record 0 (zeros), the given objects, the given joints.
Bytes SceneV1(const std::vector<Obj>& objs, const std::vector<Jnt>& jnts, uint16_t version = 1, int16_t gravity = 33) {
    Builder w;
    w.u16(version).thumb().u16((uint16_t)gravity).u16((uint16_t)(objs.size() + 1));
    PutObj(w, Obj{0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (const Obj& o : objs) PutObj(w, o);
    w.u16((uint16_t)jnts.size());
    for (const Jnt& j : jnts) PutJnt(w, j);
    return w.b;
}

// The journal of an in-place rewrite of the file at path that is to hold bytes, as the writer
// makes it once the space is reserved (fat_journalbegin); false when none was made.
bool BeginJournal(const std::string& path, const Bytes& bytes, char* journal, size_t journallen) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    const bool begun = fat_journalbegin(fd, path.c_str(), bytes.data(), bytes.size(), journal, journallen);
    close(fd);
    return begun;
}

// When process pid started (clock ticks since the boot), from /proc/PID/stat.
uint64_t StartTime(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = text.rfind(')');
    for (int field = 2; at != std::string::npos && field < 22; field++) at = text.find(' ', at + 1);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 1, nullptr, 10);
}

// A journal's fields as fat_journalbegin lays them out (little-endian): the lengths at 4..19, the
// file's device, inode and modification time at 20, 28, 36, the writer's pid at 44, its start
// time at 48, the boot's id at 56 (36 bytes); then the folder, the name, the new and old bytes.
void Patch(const std::string& journal, long at, const void* bytes, size_t n) {
    std::fstream f(journal, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(at);
    f.write((const char*)bytes, (std::streamsize)n);
}
void SetWriter(const std::string& journal, uint32_t pid, uint64_t start) {
    Patch(journal, 44, &pid, 4);
    Patch(journal, 48, &start, 8);
}
// A journal written by hand (as anyone who can write into the state folder could): for the file
// folder + name with identity st, to hold bytes where it held old, written by a writer gone.
void Plant(const std::string& journal, const std::string& folder, const std::string& name, const Bytes& bytes,
           const Bytes& old, const struct stat& st) {
    Builder w;
    for (char c : std::string("TSJ2")) w.u8((uint8_t)c);
    w.u32((uint32_t)folder.size()).u32((uint32_t)name.size()).u32((uint32_t)bytes.size()).u32((uint32_t)old.size());
    const uint64_t mtime = (uint64_t)st.st_mtim.tv_sec * 1000000000u + (uint64_t)st.st_mtim.tv_nsec;
    for (uint64_t v : {(uint64_t)st.st_dev, (uint64_t)st.st_ino, mtime}) w.u32((uint32_t)v).u32((uint32_t)(v >> 32));
    w.u32(0x7FFFFFF0u).u32(0).u32(0);  // a pid no process has, no start time
    for (int k = 0; k < 36; k++) w.u8(0);  // no boot id
    for (char c : folder + name) w.u8((uint8_t)c);
    w.b.insert(w.b.end(), bytes.begin(), bytes.end());
    w.b.insert(w.b.end(), old.begin(), old.end());
    std::ofstream(journal, std::ios::binary).write((const char*)w.b.data(), (std::streamsize)w.b.size());
}

// What FatFinishRewrites says on stderr, with its result.
std::string FinishSaying(int* finished) {
    std::fflush(stderr);
    char name[] = "/tmp/tiltsaid.XXXXXX";
    const int fd = mkstemp(name), was = dup(2);
    dup2(fd, 2);
    *finished = FatFinishRewrites();
    std::fflush(stderr);
    dup2(was, 2);
    close(was);
    close(fd);
    std::ifstream f(name);
    std::string said((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    unlink(name);
    return said;
}

class FatFolder : public ::testing::Test {
protected:
    std::string dir;
    std::string state;  // XDG_STATE_HOME meanwhile: the journals of in-place rewrites go there
    void SetUp() override {
        char tmpl[] = "/tmp/tiltfat.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        char statetmpl[] = "/tmp/tiltstate.XXXXXX";
        ASSERT_NE(mkdtemp(statetmpl), nullptr);
        state = statetmpl;
        const char* was = getenv("XDG_STATE_HOME");
        had_state = was != nullptr;
        if (had_state) old_state = was;
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        folder.assign(dir.begin(), dir.end());
        folder.push_back('\0');
        KEL_Path = folder.data();
        Fat_FailOperation(0);
        std::memset(&save, 0, sizeof save);
    }
    void TearDown() override {
        Fat_FailOperation(0);
        chmod(dir.c_str(), 0755);
        std::string cmd = "rm -rf '" + dir + "' '" + state + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        KEL_Path = nullptr;
        if (had_state)
            setenv("XDG_STATE_HOME", old_state.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    void Write(const std::string& name, const Bytes& b) {
        std::ofstream f(dir + name, std::ios::binary);
        f.write((const char*)b.data(), (std::streamsize)b.size());
    }
    Bytes Read(const std::string& name) {
        std::ifstream f(dir + name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Every entry of the folder besides . and .., without the listing's capacity.
    int CountEntries() {
        DIR* d = opendir(dir.c_str());
        int n = 0;
        while (struct dirent* e = readdir(d)) n += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..");
        closedir(d);
        return n;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> v;
        KEL_ListDirectory(KEL_Path);
        for (int i = 0; i < nfiles; i++)
            if (std::strcmp(filenames[i], ".") && std::strcmp(filenames[i], "..")) v.push_back(filenames[i]);
        std::sort(v.begin(), v.end());
        return v;
    }
    int Load(const std::string& name) {
        std::vector<char> n(name.begin(), name.end());
        n.push_back('\0');
        return FatLoad(n.data(), &save);
    }
    // A save record with the given objects (record 0 included in the count) and joints.
    std::vector<box_savetype> objs;
    std::vector<joint_savetype> jnts;
    void FillSave(int nobjects, int njoint) {
        objs.assign((size_t)nobjects, box_savetype{});
        jnts.assign((size_t)njoint, joint_savetype{});
        save.version = 1;
        save.gravity_word = -7;
        for (int k = 0; k < 1800; k++) save.thumb[k] = (uint16_t)(k * 3 + 1);
        for (int i = 1; i < nobjects; i++) objs[i] = {1, 1, 10.5f * i, -20.0f, 6, 7, 0.75f, -1.5f, 3, 0.125f};
        for (int j = 0; j < njoint; j++) jnts[j] = {1, (int16_t)(j + 1), 0, {1.5f, -2.5f}, {3.25f, 4.0f}};
        save.object_count = (uint16_t)nobjects;
        std::copy(objs.begin(), objs.end(), save.objects);
        save.joint_count = (uint16_t)njoint;
        std::copy(jnts.begin(), jnts.end(), save.joint_recs);
    }
    void Save(const char* name) {
        std::vector<char> n;
        if (name) n.assign(name, name + std::strlen(name) + 1);
        FatSave(save, name ? n.data() : nullptr);
    }

private:
    std::vector<char> folder;
    bool had_state = false;
    std::string old_state;
};

TEST_F(FatFolder, Version1LayoutIsWrittenFieldByFieldAndReadsBack) {
    FillSave(3, 1);
    Save("a.wld");
    const Bytes b = Read("a.wld");
    ASSERT_EQ(b.size(), 3608u + 3 * 36 + 24);
    EXPECT_EQ(Get16(b, 0), 1);
    EXPECT_EQ(Get16(b, 2), 1);        // thumbnail pixel 0
    EXPECT_EQ(Get16(b, 2 + 2 * 1799), 1799 * 3 + 1);
    EXPECT_EQ((int16_t)Get16(b, 3602), -7);
    EXPECT_EQ(Get16(b, 3604), 3);
    for (size_t k = 3606; k < 3606 + 36; k++) EXPECT_EQ(b[k], 0) << "record 0 byte " << k - 3606;
    const size_t r2 = 3606 + 2 * 36;
    EXPECT_EQ(b[r2], 1);
    EXPECT_EQ(b[r2 + 1], 1);
    EXPECT_EQ(b[r2 + 2], 0);
    EXPECT_EQ(b[r2 + 3], 0);
    const float want[] = {21.0f, -20.0f, 6, 7, 0.75f, -1.5f, 3, 0.125f};
    for (int k = 0; k < 8; k++) EXPECT_EQ(GetF(b, r2 + 4 + 4 * k), want[k]) << "float " << k;
    const size_t jc = 3606 + 3 * 36;
    EXPECT_EQ(Get16(b, jc), 1);
    const size_t j0 = jc + 2;
    EXPECT_EQ(b[j0], 1);
    EXPECT_EQ(b[j0 + 1], 0);
    EXPECT_EQ(Get16(b, j0 + 2), 1);
    EXPECT_EQ(Get16(b, j0 + 4), 0);
    EXPECT_EQ(Get16(b, j0 + 6), 0);
    EXPECT_EQ(GetF(b, j0 + 8), 1.5f);
    EXPECT_EQ(GetF(b, j0 + 12), -2.5f);
    EXPECT_EQ(GetF(b, j0 + 16), 3.25f);
    EXPECT_EQ(GetF(b, j0 + 20), 4.0f);
    EXPECT_EQ(Names(), std::vector<std::string>{"a.wld"}) << "no temporary file is left";

    std::memset(&save, 0, sizeof save);
    ASSERT_EQ(Load("a.wld"), 1);
    EXPECT_EQ(save.version, 1);
    EXPECT_EQ(save.gravity_word, -7);
    EXPECT_EQ(save.thumb[1799], 1799 * 3 + 1);
    ASSERT_EQ(save.object_count, 3);
    EXPECT_EQ(save.objects[2].x, 21.0f);
    EXPECT_EQ(save.objects[2].omega, 0.125f);
    ASSERT_EQ(save.joint_count, 1);
    EXPECT_EQ(save.joint_recs[0].type, 1);
    EXPECT_EQ(save.joint_recs[0].a, 1);
    EXPECT_EQ(save.joint_recs[0].anchor2[1], 4.0f);
}

TEST_F(FatFolder, Version0RecordsConvertIntegersAndAngle) {
    Builder w;
    w.u16(0).thumb().u16(2);
    for (int k = 0; k < 36; k++) w.u8(0xEE);  // record 0: never read nor judged
    w.u8(0).u8(1).u16(0).u32(100).u32((uint32_t)-40).u32(12).u32(8).u32(128).f32(0.5f).f32(-0.25f).f32(2.0f);
    w.u16(1);
    PutJnt(w, Jnt{0, 1, 0, 5.0f, -2.0f, NAN, NAN});  // a pin's second anchor is never read
    Write("old.wld", w.b);

    ASSERT_EQ(Load("old.wld"), 1);
    EXPECT_EQ(save.version, 0);
    EXPECT_EQ(save.gravity_word, 50);
    EXPECT_EQ(save.thumb[3], 21);
    ASSERT_EQ(save.object_count, 2);
    const box_savetype& r = save.objects[1];
    EXPECT_EQ(r.dynamic, 1);
    EXPECT_EQ(r.x, 100.0f);
    EXPECT_EQ(r.y, -40.0f);
    EXPECT_EQ(r.w, 12.0f);
    EXPECT_EQ(r.h, 8.0f);
    EXPECT_EQ(r.angle, 128 * 0.012271484f);
    EXPECT_LT(r.angle, 1.5708f);
    EXPECT_EQ(r.vx, 0.5f);
    EXPECT_EQ(r.omega, 2.0f);
    ASSERT_EQ(save.joint_count, 1);
    EXPECT_EQ(save.joint_recs[0].anchor1[0], 5.0f);
}

// A load replaces the whole scene: nothing of the one before (here its joints) is left in it.
TEST_F(FatFolder, AnyVersionButZeroReadsAsVersion1AndALoadReplacesTheWholeScene) {
    Write("seven.wld", SceneV1({Obj{}}, {}, 7, -12));
    std::memset(&save, 0x5A, sizeof save);
    ASSERT_EQ(Load("seven.wld"), 1);
    EXPECT_EQ(save.version, 7);
    EXPECT_EQ(save.gravity_word, -12);
    EXPECT_EQ(save.object_count, 2);
    EXPECT_EQ(save.objects[1].x, 100.0f);
    EXPECT_EQ(save.joint_count, 0);
    EXPECT_EQ(save.joint_recs[0].type, 0);
    EXPECT_EQ(save.joint_recs[0].anchor1[0], 0.0f);
}

TEST_F(FatFolder, MissingFileAndPreview) {
    EXPECT_EQ(Load("none.wld"), 0);
    char none[] = "none.wld";
    miniview[0] = 0x1234;
    EXPECT_EQ(FatPreview(none, miniview), 0);
    EXPECT_EQ(miniview[0], 0x1234);
    Write("p.wld", SceneV1({Obj{}}, {}));
    char p[] = "p.wld";
    EXPECT_EQ(FatPreview(p, miniview), 1);
    EXPECT_EQ(miniview[0], 0);
    EXPECT_EQ(miniview[1799], (uint16_t)(1799 * 7));
    Write("short.wld", Bytes(100, 1));
    char s[] = "short.wld";
    miniview[0] = 0x1234;
    EXPECT_EQ(FatPreview(s, miniview), 0) << "a file too short for a thumbnail shows none";
    EXPECT_EQ(miniview[0], 0x1234);

    // Not regular files: a folder, and a pipe that would block a plain open for ever.
    ASSERT_EQ(mkdir((dir + "folder.wld").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "pipe.wld").c_str(), 0644), 0);
    for (const char* n : {"folder.wld", "pipe.wld"}) {
        SCOPED_TRACE(n);
        std::string name(n);
        EXPECT_EQ(Load(name), 0);
        EXPECT_EQ(FatPreview(&name[0], miniview), 0);
    }
}

// Each case breaks one rule of a valid file; the load is refused and the save record unchanged.
TEST_F(FatFolder, FilesBreakingARuleAreRefusedAndChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto obj = [](std::function<void(Obj&)> f) {
        Obj o;
        f(o);
        return SceneV1({Obj{}, o}, {});
    };
    auto jnt = [](std::function<void(Jnt&)> f) {
        Jnt j;
        f(j);
        return SceneV1({Obj{}, Obj{}}, {j});
    };
    Bytes truncated = SceneV1({Obj{}}, {Jnt{}});
    truncated.pop_back();
    Bytes longer = SceneV1({Obj{}}, {});
    longer.push_back(0);
    Bytes huge_count = SceneV1({Obj{}}, {});
    huge_count[3604] = 0xFF;
    huge_count[3605] = 0xFF;
    Bytes zero_count = SceneV1({}, {});
    zero_count[3604] = 0;
    zero_count.erase(zero_count.begin() + 3606, zero_count.begin() + 3606 + 36);
    Bytes many_joints = SceneV1({Obj{}}, std::vector<Jnt>(101, Jnt{}));
    Bytes v0_short = Bytes{0, 0};
    Bytes v0_nan;
    {
        Builder w;
        w.u16(0).thumb().u16(2);
        for (int k = 0; k < 36; k++) w.u8(0);
        w.u8(0).u8(1).u16(0).u32(0).u32(0).u32(1).u32(1).u32(0).f32(nan).f32(0).f32(0).u16(0);
        v0_nan = w.b;
    }
    Bytes too_many_objects;
    {
        Builder w;
        w.u16(1).thumb().u16(0).u16(201);
        for (int i = 0; i < 201; i++) PutObj(w, Obj{});
        w.u16(0);
        too_many_objects = w.b;
    }
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"truncated", truncated},
        {"one byte too long", longer},
        {"object count 65535", huge_count},
        {"object count 0", zero_count},
        {"201 object records", too_many_objects},
        {"101 joints", many_joints},
        {"no body", Bytes{1, 0}},
        {"version 0 without a thumbnail", v0_short},
        {"version 0 NaN speed", v0_nan},
        {"NaN x", obj([&](Obj& o) { o.x = nan; })},
        {"infinite vy", obj([&](Obj& o) { o.vy = inf; })},
        {"NaN angle", obj([&](Obj& o) { o.angle = nan; })},
        {"NaN h of a circle", obj([&](Obj& o) { o.shape = 1, o.h = nan; })},
        {"x beyond 1600", obj([](Obj& o) { o.x = 1600.5f; })},
        {"x below -1600", obj([](Obj& o) { o.x = -1601; })},
        {"y below -9000", obj([](Obj& o) { o.y = -9000.5f; })},
        {"y beyond 5400", obj([](Obj& o) { o.y = 5401; })},
        {"half width 0.4", obj([](Obj& o) { o.w = 0.4f; })},
        {"half height -3201", obj([](Obj& o) { o.h = -3201; })},
        {"radius 4000", obj([](Obj& o) { o.shape = 1, o.w = 4000; })},
        {"speed above 10000", obj([](Obj& o) { o.vx = 8000, o.vy = 6001; })},
        {"angular speed above 10000", obj([](Obj& o) { o.omega = -10001; })},
        {"angle beyond 2^24", obj([](Obj& o) { o.angle = 3e7f; })},
        {"joint type 2", jnt([](Jnt& j) { j.type = 2; })},
        {"joint a = object count", jnt([](Jnt& j) { j.a = 3; })},
        {"joint b negative", jnt([](Jnt& j) { j.b = -1; })},
        {"joint a = b", jnt([](Jnt& j) { j.a = 2, j.b = 2; })},
        {"NaN anchor", jnt([&](Jnt& j) { j.a1y = nan; })},
        {"distance joint NaN second anchor", jnt([&](Jnt& j) { j.type = 1, j.a2x = nan; })},
        {"anchor far outside the world", jnt([](Jnt& j) { j.a1x = 1e9f; })},
        {"anchor more than 240 units from its object", jnt([](Jnt& j) { j.a1x = 5 + 200, j.a1y = 2.5f - 140; })},
        {"anchor on the anchor object beyond the world", jnt([](Jnt& j) { j.a = 0, j.b = 1, j.a1x = 241; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Write("bad.wld", c.second);
        Scene before;
        std::memset(&before, 0x5A, sizeof before);
        save = before;
        EXPECT_EQ(Load("bad.wld"), 0);
        EXPECT_EQ(std::memcmp(&save, &before, sizeof save), 0);
    }
    std::memset(&save, 0, sizeof save);

    // The limits themselves pass: the bounds are inclusive, and 0 sizes are repaired later.
    Obj edge;
    edge.x = -1600, edge.y = -9000, edge.w = 0, edge.h = 3200, edge.vx = 10000, edge.vy = 0, edge.omega = 10000;
    Obj edge2;
    edge2.x = 1600, edge2.y = 1600, edge2.w = -0.5f, edge2.h = 0.5f;
    edge2.y = 5400;
    // Anchors on the anchor object (record 0) by the world bounds; on others 240 units from them.
    Write("edge.wld", SceneV1({edge, edge2}, {Jnt{1, 0, 2, -240, 240, 80 + 240, 270}, Jnt{0, 1, 2, -80, -450 - 240, 0, 0}}));
    ASSERT_EQ(Load("edge.wld"), 1);
    EXPECT_EQ(save.object_count, 3);
    EXPECT_EQ(save.joint_count, 2);
}

TEST_F(FatFolder, NewFileTakesTheFirstFreeNumberCaseSensitively) {
    struct Case {
        std::vector<std::string> present;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{}, "Scene000.wld"},
        {{"Scene000.wld", "Scene002.wld"}, "Scene001.wld"},
        {{"Scene000.wld", "scene001.wld"}, "Scene001.wld"},
        {{"Scene000.wld", "Scene001.WLD", "Scene001.wld.bak"}, "Scene001.wld"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        for (const std::string& n : Names()) unlink((dir + n).c_str());
        for (const std::string& n : c.present) Write(n, Bytes{9, 9});
        FillSave(2, 0);
        Save(nullptr);
        EXPECT_EQ(Read(c.expected).size(), 3680u);
        for (const std::string& n : c.present) EXPECT_EQ(Read(n), (Bytes{9, 9})) << n;
        EXPECT_EQ(Names().size(), c.present.size() + 1);
    }
}

// The listing holds MAX_FILES names, but the number search must see every file: with more files
// than that, a number missing from the listing is still taken and must not be overwritten.
TEST_F(FatFolder, NumberSearchSeesFilesBeyondTheListing) {
    char name[32];
    for (int k = 0; k < 200; k++) {
        std::snprintf(name, sizeof name, "Scene%03d.wld", k);
        Write(name, Bytes{1});
    }
    for (int k = 0; k < MAX_FILES; k++) {  // other names, listed after the scenes: the listing is full
        std::snprintf(name, sizeof name, "other%04d.wld", k);
        Write(name, Bytes{1});
    }
    FillSave(2, 0);
    Save(nullptr);
    EXPECT_EQ(nfiles, MAX_FILES);
    EXPECT_EQ(Read("Scene200.wld").size(), 3680u);
    for (int k = 0; k < 200; k++) {
        std::snprintf(name, sizeof name, "Scene%03d.wld", k);
        ASSERT_EQ(Read(name), Bytes{1}) << name;
    }
}

TEST_F(FatFolder, AllThousandNumbersTakenWritesNothing) {
    char name[32];
    for (int k = 0; k < 1000; k++) {
        std::snprintf(name, sizeof name, "Scene%03d.wld", k);
        Write(name, Bytes{});
    }
    FillSave(2, 0);
    Save(nullptr);
    EXPECT_EQ(nfiles, MAX_FILES) << "listing capacity";
    EXPECT_EQ(CountEntries(), 1000);
    struct stat st;
    for (int k = 0; k < 1000; k++) {
        std::snprintf(name, sizeof name, "Scene%03d.wld", k);
        ASSERT_EQ(stat((dir + name).c_str(), &st), 0);
        ASSERT_EQ(st.st_size, 0) << name;
    }
}

TEST_F(FatFolder, ListingMatchesTheExtensionCaseSensitively) {
    for (const char* n : {"a.wld", "b.WLD", "c.wld.tmp", "d.txt", "e.wld"}) Write(n, Bytes{});
    KEL_ListDirectoryExt(KEL_Path, (char*)"wld");
    std::vector<std::string> got(filenames, filenames + nfiles);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a.wld", "e.wld"}));

    // A folder that does not exist lists nothing.
    std::string longpath = dir + std::string(250, 'x') + "/";
    std::vector<char> lp(longpath.begin(), longpath.end());
    lp.push_back('\0');
    KEL_ListDirectoryExt(lp.data(), (char*)"wld");
    EXPECT_EQ(nfiles, 0);
}

// The picker shows scenes by number whatever order the folder yields them in; other names come
// after them in byte order, and a folder longer than the listing keeps the first MAX_FILES of
// that order.
TEST_F(FatFolder, ListingIsInSceneNumberOrder) {
    for (const char* n : {"zz.wld", "Scene010.wld", "Scene002.wld", "My scene.wld", "Scene1000.wld",
                          "Scene000.wld", "scene001.wld", ".resume.wld"})
        Write(n, Bytes{});
    KEL_ListDirectoryExt(KEL_Path, (char*)"wld");
    EXPECT_EQ(std::vector<std::string>(filenames, filenames + nfiles),
              (std::vector<std::string>{"Scene000.wld", "Scene002.wld", "Scene010.wld", ".resume.wld", "My scene.wld",
                                        "Scene1000.wld", "scene001.wld", "zz.wld"}));

    char name[32];
    for (int k = 999; k >= 300; k -= 3) {  // 234 scenes written in falling order
        std::snprintf(name, sizeof name, "Scene%03d.wld", k);
        Write(name, Bytes{});
    }
    for (int k = 0; k < MAX_FILES - 242 + 5; k++) {  // and names after them, five more than fit
        std::snprintf(name, sizeof name, "s%04d.wld", k);
        Write(name, Bytes{});
    }
    KEL_ListDirectoryExt(KEL_Path, (char*)"wld");
    ASSERT_EQ(nfiles, MAX_FILES);
    EXPECT_STREQ(filenames[0], "Scene000.wld");
    EXPECT_STREQ(filenames[3], "Scene300.wld");
    for (int i = 4; i < 237; i++) EXPECT_EQ(std::strcmp(filenames[i - 1], filenames[i]) < 0, true) << i;
    EXPECT_STREQ(filenames[236], "Scene999.wld");  // every scene, then the other names in byte order
    // 237 scenes and 768 other names: .resume.wld, My scene.wld, Scene1000.wld and s0000 to s0759
    // listed; s0760 to s0762, scene001.wld and zz.wld left out.
    EXPECT_STREQ(filenames[MAX_FILES - 1], "s0759.wld");
}

TEST(CompareString, EqualOnlyWhenEveryCharacterAndTheEndMatch) {
    struct Case {
        const char *a, *b;
        int equal;
    };
    const Case cases[] = {{"Scene001.wld", "Scene001.wld", 1}, {"Scene001.wld", "scene001.wld", 0},
                          {"", "", 1}, {"", "a", 0}, {"a", "", 0}, {"ab", "a", 0}, {"a", "ab", 0}};
    for (const Case& c : cases) {
        std::string a(c.a), b(c.b);
        EXPECT_EQ(KEL_CompareString(&a[0], &b[0]), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

// A save that fails at any one of its file operations leaves the old file as it was and no
// temporary file behind; a save with no failure replaces it.
TEST_F(FatFolder, SaveFailingAtEveryOperationKeepsTheOldFile) {
    FillSave(2, 0);
    Save("keep.wld");
    const Bytes old = Read("keep.wld");
    ASSERT_EQ(old.size(), 3680u);

    FillSave(4, 2);
    Fat_FailOperation(0);
    Save("probe.wld");
    const int ops = Fat_OperationCount();
    unlink((dir + "probe.wld").c_str());
    ASSERT_GE(ops, 10) << "open, 7 writes, flush, fsync, close, rename";
    for (int n = 1; n <= ops; n++) {
        SCOPED_TRACE("failing operation " + std::to_string(n));
        Fat_FailOperation(n);
        Save("keep.wld");
        Fat_FailOperation(0);
        EXPECT_EQ(Read("keep.wld"), old);
        EXPECT_EQ(Names(), std::vector<std::string>{"keep.wld"});
        std::memset(&save, 0, sizeof save);
        ASSERT_EQ(Load("keep.wld"), 1);
        EXPECT_EQ(save.object_count, 2);
        FillSave(4, 2);
    }
    Save("keep.wld");
    EXPECT_EQ(Read("keep.wld").size(), 3608u + 4 * 36 + 2 * 24);
}

// The same for a new file: a failure anywhere, the number search included, leaves no file.
TEST_F(FatFolder, NewFileFailingAtEveryOperationLeavesNoFile) {
    Write("Scene000.wld", Bytes{5});
    FillSave(2, 1);
    Fat_FailOperation(0);
    Save(nullptr);
    const int ops = Fat_OperationCount();
    unlink((dir + "Scene001.wld").c_str());
    for (int n = 1; n <= ops; n++) {
        SCOPED_TRACE("failing operation " + std::to_string(n));
        Fat_FailOperation(n);
        Save(nullptr);
        Fat_FailOperation(0);
        EXPECT_EQ(Names(), std::vector<std::string>{"Scene000.wld"});
        EXPECT_EQ(Read("Scene000.wld"), Bytes{5});
    }
}

TEST_F(FatFolder, LoadFailingAtEveryOperationChangesNothing) {
    Write("s.wld", SceneV1({Obj{}}, {Jnt{}}));
    Fat_FailOperation(0);
    ASSERT_EQ(Load("s.wld"), 1);
    const int ops = Fat_OperationCount();
    // The close comes after everything is read; only a failure before it loses the file.
    for (int n = 1; n < ops; n++) {
        SCOPED_TRACE("failing operation " + std::to_string(n));
        Scene before;
        std::memset(&before, 0x33, sizeof before);
        save = before;
        Fat_FailOperation(n);
        EXPECT_EQ(Load("s.wld"), 0);
        EXPECT_EQ(std::memcmp(&save, &before, sizeof save), 0);
    }
    std::memset(&save, 0, sizeof save);
}

TEST_F(FatFolder, ReadOnlyFolderSavesNothingAndKeepsItsFiles) {
    FillSave(2, 0);
    Save("keep.wld");
    const Bytes old = Read("keep.wld");
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    // The superuser writes into any folder; a path through a regular file is unwritable for all.
    if (geteuid() == 0) {
        FillSave(3, 0);
        std::string file_as_folder = dir + "keep.wld/";
        std::vector<char> f(file_as_folder.begin(), file_as_folder.end());
        f.push_back('\0');
        char* saved = KEL_Path;
        KEL_Path = f.data();
        Save(nullptr);
        Save("x.wld");
        KEL_Path = saved;
    } else {
        // A writable file in a read-only folder is rewritten in place: make the file read-only too.
        ASSERT_EQ(chmod((dir + "keep.wld").c_str(), 0444), 0);
        FillSave(3, 0);
        Save(nullptr);
        Save("keep.wld");
    }
    EXPECT_EQ(Read("keep.wld"), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.wld"});
}

// Overwriting works for names of 245 bytes and more (a temporary name made from the scene's name
// would not fit), and for a scene kept as a symbolic link, whose target is written, atomically,
// in the target's own folder. The old file's mode stays.
TEST_F(FatFolder, OverwriteLongNamesLinksAndModes) {
    const std::string longname = std::string(251, 'n') + ".wld";  // 255 bytes, the longest name
    FillSave(2, 0);
    Save(longname.c_str());
    ASSERT_EQ(Read(longname).size(), 3680u);
    FillSave(3, 1);
    Save(longname.c_str());
    EXPECT_EQ(Fat_LastResult(), FAT_OK) << Fat_LastReason();
    EXPECT_EQ(Read(longname).size(), 3608u + 3 * 36 + 24);

    // Scene.wld -> other/real.wld, through a relative link and a second link.
    ASSERT_EQ(mkdir((dir + "other").c_str(), 0755), 0);
    FillSave(2, 0);
    Save("other/real.wld");
    ASSERT_EQ(symlink("real.wld", (dir + "other/hop.wld").c_str()), 0);
    ASSERT_EQ(symlink("other/hop.wld", (dir + "Scene.wld").c_str()), 0);
    ASSERT_EQ(chmod((dir + "other/real.wld").c_str(), 0600), 0);
    FillSave(4, 0);
    Save("Scene.wld");
    EXPECT_EQ(Fat_LastResult(), FAT_OK) << Fat_LastReason();
    struct stat st;
    ASSERT_EQ(lstat((dir + "Scene.wld").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(lstat((dir + "other/hop.wld").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((dir + "other/real.wld").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the mode of the file replaced";
    EXPECT_EQ(Read("other/real.wld").size(), 3608u + 4 * 36);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Scene.wld", longname, "other"}));

    // A dangling link is written through: the file it names appears.
    ASSERT_EQ(symlink("other/new.wld", (dir + "dangling.wld").c_str()), 0);
    Save("dangling.wld");
    EXPECT_EQ(Read("other/new.wld").size(), 3608u + 4 * 36);
    ASSERT_EQ(symlink("loop.wld", (dir + "loop.wld").c_str()), 0);
    Save("loop.wld");
    EXPECT_EQ(Fat_LastResult(), FAT_FAILED);

    // Nothing but the files themselves in either folder: no temporary file is left.
    DIR* d = opendir((dir + "other").c_str());
    std::vector<std::string> inner;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) inner.push_back(e->d_name);
    closedir(d);
    std::sort(inner.begin(), inner.end());
    EXPECT_EQ(inner, (std::vector<std::string>{"hop.wld", "new.wld", "real.wld"}));
}

// What the user is told: the file and the reason of a failed save or load, and whether a save had
// to rewrite the file in place because its folder is not writable.
TEST_F(FatFolder, FailuresAndInPlaceSavesReportFileAndReason) {
    FillSave(4, 1);
    Save("keep.wld");
    const Bytes old = Read("keep.wld");
    // Operation 9 is the flush, where a full disk shows (open, 7 writes, flush).
    Fat_FailOperation(9, ENOSPC);
    Save("keep.wld");
    EXPECT_EQ(Fat_LastResult(), FAT_FAILED);
    EXPECT_STREQ(Fat_LastReason(), "No space left on device");
    EXPECT_EQ(std::string(Fat_LastPath()), dir + "keep.wld");
    EXPECT_EQ(Read("keep.wld"), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.wld"});

    // The folder refuses the temporary file; the file itself is writable, so it is rewritten in
    // place, shorter than before, mode and all.
    ASSERT_EQ(chmod((dir + "keep.wld").c_str(), 0640), 0);
    FillSave(2, 0);
    Fat_FailOperation(1, EACCES);
    Save("keep.wld");
    EXPECT_EQ(Fat_LastResult(), FAT_IN_PLACE) << Fat_LastReason();
    FillSave(2, 0);
    Fat_FailOperation(0);
    Save("probe.wld");
    EXPECT_EQ(Read("keep.wld"), Read("probe.wld"));
    struct stat st;
    ASSERT_EQ(stat((dir + "keep.wld").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    unlink((dir + "probe.wld").c_str());
    // Neither a new file nor a file that cannot be opened is written in place.
    Fat_FailOperation(1, EACCES);
    Save("absent.wld");
    EXPECT_EQ(Fat_LastResult(), FAT_FAILED);
    EXPECT_STREQ(Fat_LastReason(), "Permission denied");
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.wld"});

    Write("bad.wld", Bytes(5000, 0xFF));
    EXPECT_EQ(Load("bad.wld"), 0);
    EXPECT_STREQ(Fat_LastReason(), "Not a scene file");
    EXPECT_EQ(std::string(Fat_LastPath()), dir + "bad.wld");
    EXPECT_EQ(Load("none.wld"), 0);
    EXPECT_STREQ(Fat_LastReason(), "No such file or directory");
    // Thumbnails drawn meanwhile leave the report alone.
    char bad[] = "bad.wld";
    FatPreview(bad, miniview);
    EXPECT_STREQ(Fat_LastReason(), "No such file or directory");
    ASSERT_EQ(Load("keep.wld"), 1);
    EXPECT_EQ(Fat_LastResult(), FAT_OK);
    EXPECT_STREQ(Fat_LastReason(), "");
}

// A save killed between its temporary file and the rename leaves that file behind; the next start
// removes the ones whose writer no longer runs, and nothing else.
TEST_F(FatFolder, StaleTemporaryFilesOfDeadWritersAreRemoved) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string gone = std::to_string(child), me = std::to_string(getpid());
    const std::vector<std::string> stale = {".tiltsave-" + gone + "-0", ".tiltsave-" + me + "-12",
                                            ".Scene001.wld." + gone + ".tmp"};
    const std::vector<std::string> kept = {".tiltsave-1-3",  // pid 1 runs
                                           ".tiltsave-" + gone, ".tiltsave-" + gone + "-x", ".tiltsave-notes",
                                           ".notes." + gone + ".tmp", "Scene000.wld", "x.wld." + gone + ".tmp"};
    for (const std::string& n : stale) Write(n, Bytes{1});
    for (const std::string& n : kept) Write(n, Bytes{1});
    EXPECT_EQ(FatRemoveStaleFiles(), 3);
    std::vector<std::string> want = kept;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(), want);
}

// An in-place rewrite keeps its new bytes in a journal in the state folder until it is done; a
// kill that cuts it short leaves the journal, and the next start finishes the file from it, so
// the file is the old bytes or the new, never a mix. A journal whose file is gone or was replaced
// meanwhile, a damaged one and one whose writer still runs change nothing.
TEST_F(FatFolder, InPlaceRewritesCutShortAreFinishedFromTheirJournals) {
    const std::string journals = state + "/tiltsandbox/";
    auto listJournals = [&]() {
        std::vector<std::string> v;
        if (DIR* d = opendir(journals.c_str())) {
            while (struct dirent* e = readdir(d))
                if (e->d_name[0] != '.') v.push_back(e->d_name);
            closedir(d);
        }
        return v;
    };
    FillSave(2, 0);
    Save("probe.wld");
    const Bytes fresh = Read("probe.wld");
    unlink((dir + "probe.wld").c_str());
    FillSave(5, 2);
    Save("probe.wld");
    const Bytes old = Read("probe.wld");
    unlink((dir + "probe.wld").c_str());
    ASSERT_GT(old.size(), fresh.size());

    // A whole in-place save: the file is new and no journal is left.
    Write("keep.wld", old);
    FillSave(2, 0);
    Fat_FailOperation(1, EACCES);  // the folder refuses the temporary file
    Save("keep.wld");
    Fat_FailOperation(0);
    EXPECT_EQ(Fat_LastResult(), FAT_IN_PLACE) << Fat_LastReason();
    EXPECT_EQ(Read("keep.wld"), fresh);
    EXPECT_EQ(listJournals(), std::vector<std::string>{});

    struct Case {
        const char* what;
        std::function<void(const std::string& path, const std::string& journal)> after;  // what the kill left
        Bytes want;
        int finished;
        bool stays;  // the journal is still there afterwards
    } cases[] = {
        {"killed before the first byte", [](const std::string&, const std::string&) {}, fresh, 1, false},
        {"killed between the write and the truncate",
         [&](const std::string& path, const std::string&) {
             Bytes torn = old;
             std::copy(fresh.begin(), fresh.end(), torn.begin());
             std::ofstream(path, std::ios::binary | std::ios::in).write((const char*)torn.data(), (std::streamsize)torn.size());
         },
         fresh, 1, false},
        {"the file replaced meanwhile",  // a new file renamed over it: another inode
         [&](const std::string& path, const std::string&) {
             Write("other.wld", Bytes{7, 7});
             ASSERT_EQ(rename((dir + "other.wld").c_str(), path.c_str()), 0);
         },
         Bytes{7, 7}, 0, false},
        {"a damaged journal",
         [](const std::string&, const std::string& journal) { ASSERT_EQ(truncate(journal.c_str(), 40), 0); }, old, 0,
         false},
        {"its writer still runs",
         [](const std::string&, const std::string& journal) { SetWriter(journal, 1, StartTime(1)); },  // pid 1 always runs
         old, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("keep.wld", old);
        const std::string path = dir + "keep.wld";
        char journal[FAT_PATH_LEN + 64];
        ASSERT_TRUE(BeginJournal(path, fresh, journal, sizeof journal));
        ASSERT_EQ(listJournals().size(), 1u);
        c.after(path, journal);
        EXPECT_EQ(FatFinishRewrites(), c.finished);
        EXPECT_EQ(Read("keep.wld"), c.want);
        EXPECT_EQ(listJournals().size(), c.stays ? 1u : 0u);
        unlink(journal);
    }
    // A journal written for a path relative to the working folder is finished from another one.
    Write("keep.wld", old);
    char cwd[FAT_PATH_LEN], journal[FAT_PATH_LEN + 64];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const bool begun = BeginJournal("keep.wld", fresh, journal, sizeof journal);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_TRUE(begun);
    EXPECT_EQ(FatFinishRewrites(), 1);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(Read("keep.wld"), fresh);

    std::memset(&save, 0, sizeof save);
    Write("keep.wld", old);
    ASSERT_EQ(Load("keep.wld"), 1);
}

// A journal is trusted no more than it must be. One is finished only onto a scene file directly
// in the scene folder of the run, with bytes that pass the scene checks, while the file is still
// the one the rewrite cut short (not a backup copied over it since), from a state folder of the
// user's own; a file out of reach keeps its journal for later; a writer is told apart by more
// than its pid. Each journal finished or dropped is said on stderr, with the reason.
TEST_F(FatFolder, JournalsAreFinishedOnlyOntoTheFileTheyCutShort) {
    const std::string journals = state + "/tiltsandbox/";
    FillSave(2, 0);
    Save("probe.wld");
    const Bytes fresh = Read("probe.wld");
    FillSave(5, 2);
    Save("probe.wld");
    const Bytes old = Read("probe.wld");
    FillSave(3, 1);
    Save("probe.wld");
    const Bytes backup = Read("probe.wld");
    unlink((dir + "probe.wld").c_str());
    const std::string path = dir + "Scene000.wld";
    Bytes torn = old;  // killed between the write and the cut
    std::copy(fresh.begin(), fresh.end(), torn.begin());
    char other[] = "/tmp/tiltother.XXXXXX";
    ASSERT_NE(mkdtemp(other), nullptr);
    const std::string outside = std::string(other) + "/";
    const Bytes text = {'n', 'o', 't', 'e', 's', '\n'};

    struct Case {
        const char* what;
        // What the kill and the time after it left: the journal is at journal (made by the writer
        // for Scene000.wld holding old, to hold fresh), the file at path.
        std::function<void(const std::string& journal)> after;
        std::string file;  // the file to look at afterwards
        Bytes want;
        int finished;
        bool stays;        // the journal is still there afterwards
        std::string said;  // on stderr ("" nothing)
    } cases[] = {
        {"a file outside the scene folder",
         [&](const std::string& journal) {
             unlink(journal.c_str());
             std::ofstream(outside + "notes.txt", std::ios::binary).write((const char*)text.data(), (std::streamsize)text.size());
             struct stat st;
             ASSERT_EQ(stat((outside + "notes.txt").c_str(), &st), 0);
             Plant(journals + "inplace-1-1", outside, "notes.txt", fresh, text, st);
         },
         outside + "notes.txt", text, 0, true, ""},
        {"a name that leads out of the scene folder",
         [&](const std::string& journal) {
             unlink(journal.c_str());
             std::ofstream(outside + "notes.txt", std::ios::binary).write((const char*)text.data(), (std::streamsize)text.size());
             struct stat st;
             ASSERT_EQ(stat((outside + "notes.txt").c_str(), &st), 0);
             ASSERT_EQ(symlink(outside.c_str(), (dir + "out").c_str()), 0);
             Plant(journals + "inplace-1-1", dir, "out/notes.txt", fresh, text, st);
         },
         outside + "notes.txt", text, 0, false, "inplace-1-1: dropped: damaged, or no journal of this program's"},
        {"four junk bytes",
         [&](const std::string& journal) {
             unlink(journal.c_str());
             char made[FAT_PATH_LEN + 64];
             ASSERT_TRUE(BeginJournal(path, Bytes{0xDE, 0xAD, 0xBE, 0xEF}, made, sizeof made));
         },
         path, old, 0, false, path + ": the journal of an in-place save cut short was dropped: its bytes are no scene"},
        {"no bytes at all",
         [&](const std::string& journal) {
             unlink(journal.c_str());
             char made[FAT_PATH_LEN + 64];
             ASSERT_TRUE(BeginJournal(path, Bytes{}, made, sizeof made));
         },
         path, old, 0, false, path + ": the journal of an in-place save cut short was dropped: its bytes are no scene"},
        {"a state folder others may enter",
         [&](const std::string&) { ASSERT_EQ(chmod(journals.c_str(), 0777), 0); },
         path, old, 0, true, journals.substr(0, journals.size() - 1) + " is not a folder of this user's own"},
        {"a state folder that is a link",
         [&](const std::string&) {
             ASSERT_EQ(rename(journals.substr(0, journals.size() - 1).c_str(), (state + "/real").c_str()), 0);
             ASSERT_EQ(symlink("real", (state + "/tiltsandbox").c_str()), 0);
         },
         path, old, 0, true, journals.substr(0, journals.size() - 1) + " is not a folder of this user's own"},
        {"a state folder of another user",
         [&](const std::string&) {
             ASSERT_EQ(chown(journals.c_str(), 65534, 65534), 0);
         },
         path, old, 0, true, journals.substr(0, journals.size() - 1) + " is not a folder of this user's own"},
        {"a backup copied over the torn file",
         [&](const std::string&) {
             Write("Scene000.wld", torn);
             std::ofstream(path, std::ios::binary | std::ios::in | std::ios::trunc)
                 .write((const char*)backup.data(), (std::streamsize)backup.size());
         },
         path, backup, 0, false, path + ": the journal of an in-place save cut short was dropped: the file changed since"},
        {"the old file copied back over it",
         [&](const std::string&) {
             const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);  // as a copy made it
         },
         path, old, 0, false, path + ": the journal of an in-place save cut short was dropped: the file changed since"},
        {"the file out of reach",  // its folder on a card not mounted
         [&](const std::string&) { ASSERT_EQ(rename(dir.c_str(), (dir.substr(0, dir.size() - 1) + ".away").c_str()), 0); },
         "", {}, 0, true,
         path + ": the journal of an in-place save cut short is kept for later: No such file or directory"},
        {"torn, its writer's pid now another process's",
         [&](const std::string& journal) {
             Write("Scene000.wld", torn);
             SetWriter(journal, 1, StartTime(1) + 1);  // pid 1 runs, but started at another time
         },
         path, fresh, 1, false, path + ": an in-place save cut short was finished from its journal"},
        {"torn, written before the last boot",
         [&](const std::string& journal) {
             Write("Scene000.wld", torn);
             SetWriter(journal, 1, StartTime(1));
             Patch(journal, 56, "00000000-0000-4000-8000-000000000000", 36);
         },
         path, fresh, 1, false, path + ": an in-place save cut short was finished from its journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::strstr(c.what, "another user") != nullptr && geteuid() != 0) continue;  // only root gives it away
        Write("Scene000.wld", old);
        char journal[FAT_PATH_LEN + 64];
        ASSERT_TRUE(BeginJournal(path, fresh, journal, sizeof journal));
        c.after(journal);
        int finished = -1;
        const std::string said = FinishSaying(&finished);
        EXPECT_EQ(finished, c.finished);
        if (!c.file.empty()) {
            std::ifstream f(c.file, std::ios::binary);
            EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), c.want);
        }
        if (c.said.empty())
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Put back what the case changed; then the journal left is finished, or there is none.
        rename((dir.substr(0, dir.size() - 1) + ".away").c_str(), dir.c_str());
        if (unlink((state + "/tiltsandbox").c_str()) == 0) rename((state + "/real").c_str(), journals.c_str());
        chmod(journals.c_str(), 0700);
        if (chown(journals.c_str(), geteuid(), getegid()) != 0) ADD_FAILURE() << "chown";
        unlink((dir + "out").c_str());
        DIR* d = opendir(journals.c_str());
        ASSERT_NE(d, nullptr);
        int left = 0;
        while (struct dirent* e = readdir(d)) left += std::strncmp(e->d_name, "inplace-", 8) == 0;
        closedir(d);
        EXPECT_EQ(left, c.stays ? 1 : 0);
        if (std::string(c.what) == "the file out of reach") {  // back in reach: finished now
            const std::string again = FinishSaying(&finished);
            EXPECT_NE(again.find(path + ": an in-place save cut short was finished from its journal\n"), std::string::npos) << again;
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(Read("Scene000.wld"), fresh);
        }
        std::system(("rm -f '" + journals + "'inplace-*").c_str());
    }
    std::system(("rm -rf '" + outside + "'").c_str());
}

// Listed names that are no scene file must not hold the picker: a link to /proc/kmsg (regular,
// size 0, its read waits for the kernel's next message) is refused at once, as a pipe is.
TEST_F(FatFolder, BlockingFilesAreNeverRead) {
    const int probe = open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
    if (probe < 0) GTEST_SKIP() << "/proc/kmsg cannot be opened here";
    close(probe);
    ASSERT_EQ(symlink("/proc/kmsg", (dir + "kmsg.wld").c_str()), 0);
    // In a child, so that a read that blocks fails the test instead of hanging it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char name[] = "kmsg.wld";
        alarm(5);
        _exit(FatPreview(name, miniview) == 0 && FatLoad(name, &save) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// A folder path far longer than 256 bytes lists, saves and loads.
TEST_F(FatFolder, LongFolderPathsWork) {
    std::string deep = dir;
    for (int k = 0; k < 6; k++) {
        deep += std::string(60, 'a' + k) + "/";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_GT(deep.size(), 370u);
    std::vector<char> p(deep.begin(), deep.end());
    p.push_back('\0');
    char* saved = KEL_Path;
    KEL_Path = p.data();
    FillSave(3, 0);
    Save(nullptr);
    EXPECT_EQ(Fat_LastResult(), FAT_OK) << Fat_LastReason();
    KEL_ListDirectoryExt(KEL_Path, (char*)"wld");
    ASSERT_EQ(nfiles, 1);
    EXPECT_STREQ(filenames[0], "Scene000.wld");
    std::memset(&save, 0, sizeof save);
    EXPECT_EQ(FatLoad(filenames[0], &save), 1);
    KEL_Path = saved;
}

TEST_F(FatFolder, FileVanishedAfterListingIsRefused) {
    Write("Scene000.wld", SceneV1({Obj{}}, {}));
    KEL_ListDirectoryExt(KEL_Path, (char*)"wld");
    ASSERT_EQ(nfiles, 1);
    unlink((dir + "Scene000.wld").c_str());
    Scene before;
    std::memset(&before, 0x44, sizeof before);
    save = before;
    EXPECT_EQ(FatLoad(filenames[0], &save), 0);
    EXPECT_EQ(FatPreview(filenames[0], miniview), 0);
    EXPECT_EQ(std::memcmp(&save, &before, sizeof save), 0);
    std::memset(&save, 0, sizeof save);
}

// A world holding one object besides the anchor object makes a 3680-byte file, and the file
// rebuilds the same object.
class FatWorld : public FatFolder {
protected:
    static void SetUpTestSuite() { KEL_Init(); }
    void SetUp() override {
        FatFolder::SetUp();
        InitWorld();
        Box2D_Stuff.world->SetDestructionListener(&destruction_listener);
        Gui_InitSprites();
        UpdateAll(0);
    }
};

TEST_F(FatWorld, OneObjectBesidesTheAnchorWrites3680Bytes) {
    ClearAll();
    UpdateAll(0);
    ASSERT_EQ(nboxes, 1);
    Phy_CreateBoxEx(Box2D_Stuff.world, 1, 100, 80, 12, 6, 40);
    std::vector<box_savetype> recs(2);
    SaveBoxes(recs.data());
    save.version = 1;
    save.gravity_word = Box2D_Stuff.saved_gravity;
    save.object_count = 2;
    std::copy(recs.begin(), recs.end(), save.objects);
    save.joint_count = 0;
    Save(nullptr);
    EXPECT_EQ(Read("Scene000.wld").size(), 3680u);

    std::memset(&save, 0, sizeof save);
    ASSERT_EQ(Load("Scene000.wld"), 1);
    LoadBoxes((short)save.object_count, save.objects);
    ASSERT_EQ(nboxes, 2);
    const box_type& o = boxes[boxindex[1]];
    EXPECT_EQ(o.dynamic, 1);
    EXPECT_EQ(o.halfw, 12);
    EXPECT_FLOAT_EQ(o.body->GetPosition().x * 20, 100);
    EXPECT_FLOAT_EQ(o.body->GetAngle(), recs[1].angle);
}

// The loaded scene of a file, rebuilt as the load screen does.
static void Rebuild() { Scene_Restore(save); }

// The live world through the program's writer and back through the reader.
static int SaveAndReload() {
    std::memset(&save, 0, sizeof save);
    SaveBoxes(save.objects);
    SaveJoints(save.joint_recs);
    save.version = 1;
    save.object_count = (uint16_t)nboxes;
    save.joint_count = njoints;
    char name[] = "again.wld";
    FatSave(save, name);
    std::memset(&save, 0, sizeof save);
    return FatLoad(name, &save);
}

// Scenes that came from accepted files and then ran are saved in a form the reader accepts again.
TEST_F(FatWorld, SceneSavedAfterPlayingAnAcceptedFileLoadsAgain) {
    // A huge circle falls below y 1600 within a few frames, yet the out-of-play test keeps it
    // (its margin is 1603).
    Obj giant;
    giant.shape = 1, giant.x = -1300, giant.y = 1590, giant.w = 1600, giant.vx = 0, giant.vy = 60, giant.omega = 0;
    Write("giant.wld", SceneV1({giant}, {}));
    ASSERT_EQ(Load("giant.wld"), 1);
    Rebuild();
    for (int k = 0; k < 4; k++) {
        Box2D_Stuff.world->Step(1.0f / 30.0f, 10, 10);
        UpdateAll(0);
    }
    ASSERT_EQ(nboxes, 2);
    EXPECT_EQ(boxes[boxindex[1]].state, 1);
    EXPECT_GT(boxes[boxindex[1]].y, 1600);
    EXPECT_EQ(SaveAndReload(), 1);

    // A bar anchor 200 units from its object; the object then turns a quarter, which carries the
    // anchor past x 240.
    Obj a, b;
    a.x = 1500, a.y = 100, b.x = 1400, b.y = 100;
    Write("bar.wld", SceneV1({a, b}, {Jnt{1, 1, 2, 75, 5 - 200, 70, 5}}));
    ASSERT_EQ(Load("bar.wld"), 1);
    Rebuild();
    ASSERT_EQ(njoints, 1);
    b2Body* body = boxes[boxindex[1]].body;
    body->SetTransform(body->GetPosition(), body->GetAngle() + 1.5707963f);
    EXPECT_GT(joints[0].distance->GetAnchorA().x, 240.0f);
    EXPECT_EQ(SaveAndReload(), 1);
}

}  // namespace

namespace {

// The writer keeps to the reader's bounds however the world ran: a box spinning at the greatest
// angular speed from the greatest angle, and 100 pins whose anchors lie exactly at the greatest
// distance from their objects, where Box2D's float transforms land a hair past it.
TEST_F(FatWorld, ScenesAtTheReadersBoundsLoadAgainAfterRunning) {
    Obj spin;
    spin.x = 100, spin.y = 100, spin.angle = 16777216.0f, spin.omega = 10000, spin.vx = 0, spin.vy = 0;
    Obj back = spin;
    back.x = 160, back.angle = -16777216.0f, back.omega = -10000;
    Write("spin.wld", SceneV1({spin, back}, {}));
    ASSERT_EQ(Load("spin.wld"), 1);
    Rebuild();
    for (int frame = 0; frame < 3; frame++) {
        Box2D_Stuff.world->Step(1.0f / 30.0f, 10, 10);
        UpdateAll(0);
    }
    const b2Body* body = boxes[boxindex[nboxes - 2]].body;
    ASSERT_GT(body->GetAngle(), 16777216.0f) << "the box turned past the bound";
    const float turned = body->GetAngle();
    ASSERT_EQ(SaveAndReload(), 1);
    // The same orientation, within one turn.
    const float written = save.objects[nboxes - 2].angle;
    EXPECT_LE(std::fabs(written), 3.1416f);
    EXPECT_NEAR(std::sin(written), std::sin((double)turned), 1e-5);
    EXPECT_NEAR(std::cos(written), std::cos((double)turned), 1e-5);

    std::vector<Obj> objs;
    std::vector<Jnt> pins;
    for (int i = 1; i <= 100; i++) {
        Obj o;
        o.x = -1000 + 19.5f * i, o.y = 100 + 3.7f * i, o.w = 4, o.h = 3, o.angle = 0.37f * i;
        o.vx = 0, o.vy = 0, o.omega = 0;
        objs.push_back(o);
        const double t = 0.1 * i;
        Jnt j;
        j.type = 0, j.a = (int16_t)i, j.b = (int16_t)(i % 100 + 1);
        // The float point nearest to 240 units away that the reader still accepts.
        for (double r = 240.0;; r -= 1e-6) {
            j.a1x = (float)(o.x / 20.0 + r * std::cos(t));
            j.a1y = (float)(o.y / 20.0 + r * std::sin(t));
            const double dx = j.a1x - o.x / 20.0, dy = j.a1y - o.y / 20.0;
            if (std::sqrt(dx * dx + dy * dy) <= 240.0) break;
        }
        pins.push_back(j);
    }
    Write("pins.wld", SceneV1(objs, pins));
    ASSERT_EQ(Load("pins.wld"), 1);
    Rebuild();
    ASSERT_EQ(njoints, 100);
    EXPECT_EQ(SaveAndReload(), 1);
}

}  // namespace

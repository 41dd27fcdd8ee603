// The example scenes of a new scene folder: where the program finds them (beside it in a build,
// in share/ of an install) and how they are put in (in name order, from Scene000.wld on, never
// over a file).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kel_examples.h"

namespace {

class Examples : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tiltexamples.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { (void)!system(("rm -rf '" + root_ + "'").c_str()); }

    std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
    void Folder(const std::string& rel) const { (void)!system(("mkdir -p '" + Path(rel) + "'").c_str()); }
    void Write(const std::string& rel, const std::string& bytes) const { std::ofstream(Path(rel), std::ios::binary) << bytes; }
    std::string Read(const std::string& rel) const {
        std::ifstream f(Path(rel), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return f ? s.str() : "(missing)";
    }
    std::string Found(const std::string& prog) const {
        char out[4096];
        if (!kel_examplesfolder(Path(prog).c_str(), out, sizeof out)) return "";
        return std::string(out).substr(root_.size() + 1);
    }

    std::string root_;
};

TEST_F(Examples, FolderBesideTheProgramThenTheInstallsShare) {
    // An install: games/ or bin/ beside share/tiltsandbox/examples.
    Folder("usr/games");
    Folder("usr/share/tiltsandbox/examples");
    EXPECT_EQ(Found("usr/games/"), "");  // no scene there yet
    Write("usr/share/tiltsandbox/examples/01-a.wld", "a");
    EXPECT_EQ(Found("usr/games/"), "usr/games/../share/tiltsandbox/examples/");
    // A build folder's own examples/ comes first; one without scenes does not count.
    Folder("usr/games/examples");
    Write("usr/games/examples/notes.txt", "x");
    EXPECT_EQ(Found("usr/games/"), "usr/games/../share/tiltsandbox/examples/");
    Write("usr/games/examples/01-b.wld", "b");
    EXPECT_EQ(Found("usr/games/"), "usr/games/examples/");
    char small[8];
    EXPECT_EQ(kel_examplesfolder(Path("usr/games/").c_str(), small, sizeof small), 0) << "a name too long for out";
}

TEST_F(Examples, CopiedInNameOrderIntoFreeNumbersNeverOverAFile) {
    Folder("ex");
    Folder("scenes");
    Write("ex/02-second.wld", "two");
    Write("ex/01-first.wld", "one");
    Write("ex/10-third.wld", "three");
    Write("ex/readme.txt", "not a scene");
    Write("scenes/Scene001.wld", "mine");
    EXPECT_EQ(kel_installexamples(Path("ex/").c_str(), Path("scenes/").c_str()), 3);
    EXPECT_EQ(Read("scenes/Scene000.wld"), "one");
    EXPECT_EQ(Read("scenes/Scene001.wld"), "mine");
    EXPECT_EQ(Read("scenes/Scene002.wld"), "two");
    EXPECT_EQ(Read("scenes/Scene003.wld"), "three");
    EXPECT_EQ(Read("scenes/Scene004.wld"), "(missing)");
    // A folder that cannot be written into: nothing copied, and no temporary file left.
    Folder("ro");
    chmod(Path("ro").c_str(), 0500);
    if (access(Path("ro").c_str(), W_OK) != 0) {
        EXPECT_EQ(kel_installexamples(Path("ex/").c_str(), Path("ro/").c_str()), 0);
        EXPECT_EQ(system(("test -z \"$(ls -A '" + Path("ro") + "')\"").c_str()), 0);
    }
    chmod(Path("ro").c_str(), 0700);
    EXPECT_EQ(kel_installexamples(Path("none/").c_str(), Path("scenes/").c_str()), 0) << "no examples folder";
}

}  // namespace

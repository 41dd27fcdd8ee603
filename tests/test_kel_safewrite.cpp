// The whole-file writer every file goes through (kel_replacefile): what a failure at each of its
// steps leaves, what it tells its caller (no temporary file, or a failure after one, which the
// file layer's in-place fallback tells apart), and the mode and identity of what it writes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kel_safewrite.h"

namespace {

// The fault switch the tests hand the writer: the nth step it asks about fails with err.
int fault_at, fault_err, fault_count;
bool fault() {
    if (++fault_count == fault_at) {
        errno = fault_err;
        return true;
    }
    return false;
}

bool writetext(FILE* f, void* ctx) {
    const std::string* s = (const std::string*)ctx;
    return fwrite(s->data(), 1, s->size(), f) == s->size();
}

bool writenothing(FILE*, void*) { return false; }

class Replace : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/tiltsafe.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        fault_at = fault_count = 0;
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }
    std::string Read(const std::string& name) {
        std::ifstream f(dir + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::vector<std::string> Names() {
        std::vector<std::string> v;
        DIR* d = opendir(dir.c_str());
        while (struct dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") v.push_back(e->d_name);
        closedir(d);
        std::sort(v.begin(), v.end());
        return v;
    }
};

// A fault at each step the writer asks about: the target keeps its old bytes, no temporary file
// is left, errno is the fault's, and only a fault at the first step (making the temporary file)
// is told as KEL_NO_TEMPFILE. Without a fault the new file is there with the old one's mode, and
// made identifies it.
TEST_F(Replace, FaultAtEveryStepLeavesTheOldFile) {
    const std::string target = dir + "f.txt", fresh = "new bytes";
    std::ofstream(target) << "old";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    struct stat old;
    ASSERT_EQ(stat(target.c_str(), &old), 0);
    struct stat made;
    const kel_replacement how = {".t-", 0, 1, &old, fault, &made};
    struct Case {
        int step;
        kel_replaced want;
    } cases[] = {{1, KEL_NO_TEMPFILE}, {2, KEL_NOT_REPLACED}, {3, KEL_NOT_REPLACED}, {4, KEL_NOT_REPLACED}};
    for (const Case& c : cases) {
        SCOPED_TRACE("failing step " + std::to_string(c.step));
        fault_at = c.step, fault_err = EACCES, fault_count = 0;
        errno = 0;
        EXPECT_EQ(kel_replacefile(target.c_str(), how, writetext, (void*)&fresh), c.want);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(Read("f.txt"), "old");
        EXPECT_EQ(Names(), std::vector<std::string>{"f.txt"});
    }
    fault_at = 0, fault_count = 0;
    ASSERT_EQ(kel_replacefile(target.c_str(), how, writetext, (void*)&fresh), KEL_REPLACED);
    EXPECT_EQ(fault_count, 4) << "create, sync, close, rename";
    EXPECT_EQ(Read("f.txt"), fresh);
    EXPECT_EQ(Names(), std::vector<std::string>{"f.txt"});
    struct stat now;
    ASSERT_EQ(stat(target.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(now.st_ino, made.st_ino);
    EXPECT_EQ(now.st_dev, made.st_dev);
}

// A write that fails without a reason of its own is an I/O error; with noreplace an existing file
// stays (EEXIST); a folder that does not exist gives no temporary file.
TEST_F(Replace, RefusalsKeepWhatIsThere) {
    const std::string target = dir + "f.txt", fresh = "new";
    std::ofstream(target) << "old";
    kel_replacement how = {".t-", 0, 0, nullptr, nullptr, nullptr};
    errno = 0;
    EXPECT_EQ(kel_replacefile(target.c_str(), how, writenothing, nullptr), KEL_NOT_REPLACED);
    EXPECT_EQ(errno, EIO);
    how.noreplace = 1;
    EXPECT_EQ(kel_replacefile(target.c_str(), how, writetext, (void*)&fresh), KEL_NOT_REPLACED);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read("f.txt"), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"f.txt"});
    EXPECT_EQ(kel_replacefile((dir + "none/f.txt").c_str(), how, writetext, (void*)&fresh), KEL_NO_TEMPFILE);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Paths, FolderNamesAndJoins) {
    struct Folder {
        const char *path, *want;
    } folders[] = {{"a/b/c.wld", "a/b/"}, {"c.wld", ""}, {"/c", "/"}, {"a/", "a/"}};
    char out[16];
    for (const Folder& c : folders) {
        ASSERT_EQ(kel_foldername(c.path, out, sizeof out), 1) << c.path;
        EXPECT_STREQ(out, c.want) << c.path;
    }
    errno = 0;
    EXPECT_EQ(kel_foldername("0123456789abcde/x", out, sizeof out), 0) << "16 bytes and the end do not fit";
    EXPECT_EQ(errno, ENAMETOOLONG);

    struct Join {
        const char *a, *b, *want;
    } joins[] = {{"/", "/.local", "/.local"}, {"/home/", "x", "/home/x"}, {"/home", "/x", "/home/x"},
                 {"a", "", "a"},              {"a//", "/b", "a//b"}};
    for (const Join& c : joins) {
        ASSERT_EQ(kel_joinpath(out, sizeof out, c.a, c.b), 1) << c.a << " + " << c.b;
        EXPECT_STREQ(out, c.want) << c.a << " + " << c.b;
    }
    EXPECT_EQ(kel_joinpath(out, sizeof out, "0123456789", "abcdef"), 0) << "16 bytes and the end do not fit";
}

}  // namespace

// The XDG folders: the scene folder's default and the pictures folder of the screenshots.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "kel_host.h"
#include "kel_xdg.h"

namespace {

// Sets (or with null, removes) an environment variable for one test and puts it back afterwards.
class EnvVar {
public:
    // The old value is copied into a string because the pointer from getenv can go stale once
    // setenv or unsetenv changes the environment.
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        // Tells an unset variable from one set to the empty string, so the destructor can restore
        // either state exactly.
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Locals are destroyed in reverse order, so when two guards in nested scopes or one scope hold
    // the same name, the later one puts back the earlier one's value first.
    ~EnvVar() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_;
};

// Folds a failed lookup into "(none)", so one string comparison checks both the return value and
// the text.
std::string Value(const char* text, const char* home = "/home/u") {
    char out[256];
    return kel_userdirsvalue(text, "XDG_PICTURES_DIR", home, out, sizeof out) ? out : "(none)";
}

}  // namespace

TEST(UserDirs, ValuesOfTheFileFormat) {
    // $HOME is replaced only as a whole leading component: "$HOME" and "$HOME/a" expand, while
    // "$HOMEX/Pictures" gives nothing. The result must also be an absolute path.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
        {"XDG_PICTURES_DIR=\"/srv/pics\"", "/srv/pics"},
        {"  XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", "/home/u/My \"Pics\""},
        {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/u/b"},  // the last one wins
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_PICTURES_DIR=\"relative/Pictures\"\n", "(none)"},
        {"XDG_PICTURES_DIR=\"$HOMEX/Pictures\"\n", "(none)"},
        {"XDG_PICTURES_DIR=\"\\$HOME/x\"\n", "(none)"},  // an escaped $ is the letter: a relative path
        {"XDG_PICTURES_DIR=$HOME/Pictures\n", "(none)"},   // unquoted
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\n", "(none)"},  // no closing quote
        {"#XDG_PICTURES_DIR=\"/x\"\nXDG_PICTURES_DIRS=\"/y\"\n", "(none)"},
        {"", "(none)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Value(c.text), c.want) << c.text;
    // With "/" as home, the slash after $HOME must not be doubled to "//Pictures".
    EXPECT_EQ(Value("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/"), "/Pictures");
    // The path has 12 characters and needs 13 bytes with its terminator, so 8 bytes must give a
    // failure, not a shortened path.
    char small[8];
    EXPECT_EQ(kel_userdirsvalue("XDG_PICTURES_DIR=\"/a/long/path\"", "XDG_PICTURES_DIR", "/h", small, sizeof small), 0);
}

TEST(XdgFolders, SceneFolderFollowsXdgDataHome) {
    char out[4096];
    {
        EnvVar data("XDG_DATA_HOME", "/data/home");
        ASSERT_TRUE(kel_xdgdatafolder(out, sizeof out));
        EXPECT_STREQ(out, "/data/home/tiltsandbox");
    }
    EnvVar home("HOME", "/home/u");
    // Unset, empty and relative values all fall back to HOME. The cast gives the list one element
    // type, which a bare nullptr beside string literals would not.
    for (const char* data : {(const char*)nullptr, "", "relative/data"}) {
        EnvVar d("XDG_DATA_HOME", data);
        ASSERT_TRUE(kel_xdgdatafolder(out, sizeof out));
        EXPECT_STREQ(out, "/home/u/.local/share/tiltsandbox") << (data ? data : "unset");
    }
    // A folder ending in '/' gives no doubled one.
    EnvVar unset("XDG_DATA_HOME", nullptr);
    // Both homes already end in '/', so the expected path appends ".local" directly: "/" gives
    // "/.local/share/tiltsandbox".
    for (const char* h : {"/", "/home/u/"}) {
        EnvVar slash("HOME", h);
        ASSERT_TRUE(kel_xdgdatafolder(out, sizeof out));
        EXPECT_EQ(std::string(out), std::string(h) + ".local/share/tiltsandbox");
    }
    EnvVar root("XDG_DATA_HOME", "/");
    ASSERT_TRUE(kel_xdgdatafolder(out, sizeof out));
    EXPECT_STREQ(out, "/tiltsandbox");
}

// The state folder (journals of in-place rewrites) follows XDG_STATE_HOME as the scene folder
// follows XDG_DATA_HOME, and is made private when asked to.
TEST(XdgFolders, StateFolderFollowsXdgStateHome) {
    char out[4096];
    EnvVar home("HOME", "/home/u");
    for (const char* state : {(const char*)nullptr, "", "relative/state"}) {
        EnvVar s("XDG_STATE_HOME", state);
        ASSERT_TRUE(KEL_StateFolder(out, sizeof out, 0));
        EXPECT_STREQ(out, "/home/u/.local/state/tiltsandbox") << (state ? state : "unset");
    }
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/tiltxdg.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Neither "deep" nor "state" exists yet, so the creating call below has to make the missing
    // parents too.
    const std::string base = std::string(tmpl) + "/deep/state";
    EnvVar s("XDG_STATE_HOME", base.c_str());
    ASSERT_TRUE(KEL_StateFolder(out, sizeof out, 0));
    EXPECT_EQ(std::string(out), base + "/tiltsandbox");
    struct stat st;
    EXPECT_NE(stat(out, &st), 0) << "not made unless asked";
    ASSERT_TRUE(KEL_StateFolder(out, sizeof out, 1));
    ASSERT_EQ(stat(out, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits, leaving the permissions to compare exactly.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The temporary folder's name alone is 19 characters, so the path cannot fit and the call must
    // report failure.
    char small[16];
    EXPECT_FALSE(KEL_StateFolder(small, sizeof small, 0));
    ASSERT_EQ(std::system(("rm -rf '" + std::string(tmpl) + "'").c_str()), 0);
}

TEST(XdgFolders, PicturesFolderFromEnvironmentUserDirsOrHome) {
    char tmpl[] = "/tmp/tiltxdg.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    EnvVar home("HOME", "/home/u");
    // Points the lookup of user-dirs.dirs at the empty temporary folder, so the real user's
    // settings cannot affect the result.
    EnvVar config("XDG_CONFIG_HOME", dir.c_str());
    char out[4096];
    {
        EnvVar pictures("XDG_PICTURES_DIR", "/env/pics");
        ASSERT_TRUE(kel_xdgpicturesfolder(out, sizeof out));
        EXPECT_STREQ(out, "/env/pics");
    }
    EnvVar pictures("XDG_PICTURES_DIR", nullptr);
    ASSERT_TRUE(kel_xdgpicturesfolder(out, sizeof out));
    EXPECT_STREQ(out, "/home/u/Pictures") << "no user-dirs.dirs";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the lookup reads it.
    std::ofstream(dir + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
    ASSERT_TRUE(kel_xdgpicturesfolder(out, sizeof out));
    EXPECT_STREQ(out, "/home/u/Fotos");
    // Opening the stream again truncates the file, so the earlier absolute entry is gone.
    std::ofstream(dir + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"Fotos\"\n";
    ASSERT_TRUE(kel_xdgpicturesfolder(out, sizeof out));
    EXPECT_STREQ(out, "/home/u/Pictures") << "a relative entry does not count";
    // The name must be free, or mkfifo would fail because it exists.
    std::remove((dir + "/user-dirs.dirs").c_str());
    // A FIFO (or a folder) there is no file to read: the default at once, never a wait for a
    // writer. The look runs in a child that an alarm ends, so a wait fails the test.
    ASSERT_EQ(mkfifo((dir + "/user-dirs.dirs").c_str(), 0600), 0);
    // The child inherits the variables set above. SIGALRM would kill it by signal, which does not
    // count as exiting with code 0.
    EXPECT_EXIT(
        {
            alarm(5);
            char o[4096];
            std::exit(kel_xdgpicturesfolder(o, sizeof o) && std::string(o) == "/home/u/Pictures" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::remove((dir + "/user-dirs.dirs").c_str());
    ASSERT_EQ(mkdir((dir + "/user-dirs.dirs").c_str(), 0700), 0);
    ASSERT_TRUE(kel_xdgpicturesfolder(out, sizeof out));
    EXPECT_STREQ(out, "/home/u/Pictures");
    rmdir((dir + "/user-dirs.dirs").c_str());
    // Removes a folder only when it is empty, so the entry inside goes first.
    std::remove(dir.c_str());
}

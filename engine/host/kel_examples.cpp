// Putting the example scenes into a new scene folder.
#include "kel_examples.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kel_platform.h"
#include "kel_safewrite.h"

namespace {

// user must be the string vector that scenesin passes; the name is copied into it.
int addname(const char* name, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(name);
    return 1;
}

// Byte order decides the numbering later: "10-B.wld" sorts before "2-A.wld". A failed search looks
// the same as an empty folder.
std::vector<std::string> scenesin(const char* folder) {
    std::vector<std::string> names;
    if (kel_findfiles(folder, "*.wld", addname, &names) < 0) return {};
    std::sort(names.begin(), names.end());
    return names;
}

// A scene file is a few kilobytes; anything larger is no example of ours.
const size_t kMaxScene = 64 * 1024;

bool readwhole(const std::string& path, std::vector<unsigned char>* bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    // One byte over the limit is asked for, so 65536 bytes pass while a longer file yields n =
    // 65537 and is refused.
    bytes->resize(kMaxScene + 1);
    const size_t n = fread(bytes->data(), 1, bytes->size(), f);
    const bool ok = !ferror(f) && n > 0 && n <= kMaxScene;
    fclose(f);
    bytes->resize(n);
    return ok;
}

bool writebytes(FILE* f, void* ctx) {
    const auto* bytes = static_cast<const std::vector<unsigned char>*>(ctx);
    return fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
}

}  // namespace

int kel_examplesfolder(const char* progfolder, char* out, size_t outlen) {
    for (const char* rel : {"examples/", "../share/tiltsandbox/examples/"}) {
        const int n = snprintf(out, outlen, "%s%s", progfolder, rel);
        // A cut-off path could name another folder, so it is not searched.
        if (n < 0 || (size_t)n >= outlen) continue;
        if (!scenesin(out).empty()) return 1;
    }
    // The loop leaves its last candidate in out; a failed search must not hand that back.
    if (outlen) out[0] = 0;
    return 0;
}

int kel_installexamples(const char* from, const char* scenes) {
    // number carries over between files: with Scene000 and Scene002 in use, two examples become
    // Scene001 and Scene003.
    int copied = 0, number = 0;
    for (const std::string& name : scenesin(from)) {
        std::vector<unsigned char> bytes;
        if (!readwhole(std::string(from) + name, &bytes)) continue;
        // The next number free in the folder, then the file written there and nowhere else.
        for (; number < 1000; number++) {
            char target[4096];
            if (snprintf(target, sizeof target, "%sScene%03d.wld", scenes, number) >= (int)sizeof target) return copied;
            struct stat st;
            // lstat also sees a dangling symbolic link, so its name counts as in use.
            if (lstat(target, &st) == 0) continue;
            if (kel_writefile(target, 1, writebytes, &bytes)) copied++;
            // The break skips the loop's own increment. A number whose write failed is passed over
            // too.
            number++;
            break;
        }
    }
    return copied;
}

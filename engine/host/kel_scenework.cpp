// Scene work asked for from outside the frame (the page's share links and kept scenes), carried
// out by the application where its frame may change the world.
#include <cstring>

#include "kel_host.h"

namespace {
struct SceneWorkItem {
    int work;
    char name[64];
    void (*done)(int, int);
};
SceneWorkItem scenework[8];
int nscenework = 0;
}  // namespace

int KEL_QueueSceneWork(int work, const char* name, void (*done)(int work, int ok)) {
    const size_t len = strlen(name);
    if (nscenework == (int)(sizeof scenework / sizeof scenework[0]) || len >= sizeof scenework[0].name) return 0;
    SceneWorkItem& w = scenework[nscenework++];
    w.work = work;
    memcpy(w.name, name, len + 1);
    w.done = done;
    return 1;
}

void KEL_RunSceneWork() {
    // Taken one at a time from the front: a done callback may queue more.
    while (nscenework > 0) {
        const SceneWorkItem w = scenework[0];
        memmove(scenework, scenework + 1, sizeof scenework[0] * (size_t)--nscenework);
        const int ok = kel_apphooks.scenework ? kel_apphooks.scenework(w.work, w.name) : 0;
        if (w.done) w.done(w.work, ok);
    }
}

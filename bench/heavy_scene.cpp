#include "heavy_scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Boxes.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "kel_host.h"
#include "main.h"
#include "stress_scene.h"

#ifndef TILT_BENCH_FIXTURES
#error "TILT_BENCH_FIXTURES names the folder of the benchmark fixtures"
#endif

namespace {

// The fixture is copied into the scene folder, so FatLoad reads it as it reads any scene.
void CopyFixture(const char* name) {
    char from[1024], to[1024];
    snprintf(from, sizeof from, "%s/%s", TILT_BENCH_FIXTURES, name);
    snprintf(to, sizeof to, "%s%s", KEL_Path, "Scene998.wld");
    FILE* in = fopen(from, "rb");
    FILE* out = in ? fopen(to, "wb") : nullptr;
    if (!in || !out) {
        fprintf(stderr, "heavy scene: cannot copy %s to %s\n", from, to);
        exit(1);
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
    fclose(in);
    if (fclose(out) != 0) exit(1);
}

}  // namespace

void Heavy_LoadScene() {
    // The sandbox back in its start state (the load replaces whatever scene it builds), then the
    // load screen's steps after a pick.
    Stress_BuildScene(0, false);
    CopyFixture("heavy-scene.wld");
    static Scene scene;
    if (!FatLoad("Scene998.wld", &scene)) {
        fprintf(stderr, "heavy scene: the fixture was refused\n");
        exit(1);
    }
    Scene_Restore(scene);
    load_used = 1;
}

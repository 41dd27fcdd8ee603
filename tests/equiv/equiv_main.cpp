// The worlds of the equivalence check that are built in code or loaded from files, stepped by the
// real frame loop (RunFrame) with every step traced (step_trace.h); tilt_equiv steps them with the
// patched Box2D, tilt_equiv_ref with the unpatched one. One world a run:
//   tilt_equiv stress FRAMES        the stress scene (bench/stress_scene.cpp), settled, then played
//   tilt_equiv worst NAME FRAMES    a worst-case state (bench/worst_cases.cpp) built from its script
//   tilt_equiv scene FILE FRAMES    a scene file loaded as the load screen loads it, then played
//   tilt_equiv --list-worst         the names of every worst-case state, the search's included
//   tilt_equiv --list-rows          the names of the benchmark's rows among them
// A run stops early once TILT_STEP_TRACE_MAX steps are traced.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Boxes.h"
#include "GUI_Save.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "kel_host.h"
#include "main.h"
#include "step_trace.h"
#include "stress_scene.h"
#include "worst_cases.h"

namespace {

void Play(int frames) {
    for (int i = 0; i < frames && !StepTrace_Full(); i++) RunFrame();
}

bool CopyFile(const char* from, const std::string& to) {
    FILE* in = fopen(from, "rb");
    if (!in) return false;
    FILE* out = fopen(to.c_str(), "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    char buf[4096];
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) ok &= fwrite(buf, 1, n, out) == n;
    fclose(in);
    return fclose(out) == 0 && ok;
}

int Usage() {
    fprintf(stderr, "usage: tilt_equiv stress FRAMES | worst NAME FRAMES | scene FILE FRAMES | --list-worst\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!strcmp(argv[1], "--list-worst") || !strcmp(argv[1], "--list-rows"))) {
        for (const WorstCase& c : Worst_Cases(!strcmp(argv[1], "--list-rows"))) printf("%s\n", c.name.c_str());
        return 0;
    }
    Stress_InitSandbox();
    atexit(Stress_RemoveSceneFolder);
    if (argc == 3 && !strcmp(argv[1], "stress")) {
        Stress_BuildScene(STRESS_SETTLE);
        Play(atoi(argv[2]));
        return 0;
    }
    if (argc == 4 && !strcmp(argv[1], "worst")) {
        for (const WorstCase& c : Worst_Cases(false))
            if (c.name == argv[2]) {
                if (!Worst_Build(c)) return 1;
                Play(atoi(argv[3]));
                return 0;
            }
        fprintf(stderr, "tilt_equiv: no worst case %s\n", argv[2]);
        return 2;
    }
    if (argc == 4 && !strcmp(argv[1], "scene")) {
        // The load screen's steps after a pick (Gui_Load), then Enter's play.
        Stress_FreshWorld();
        if (!CopyFile(argv[2], std::string(KEL_Path) + "Scene998.wld")) {
            fprintf(stderr, "tilt_equiv: cannot copy %s into the scene folder\n", argv[2]);
            return 1;
        }
        static Scene scene;
        if (!FatLoad("Scene998.wld", &scene)) {
            printf("refused\n");  // both builds read files alike: nothing to step
            return 0;
        }
        Scene_Restore(scene);
        load_used = 1;
        Gui_SetRunning(1);
        Play(atoi(argv[3]));
        return 0;
    }
    return Usage();
}

// The host shell's process entry: the options, one copy at a time, the scene folder, the window
// and the application run in it. Its other units: the window procedure (kel_winproc), the
// message queue (kel_msgqueue), the layout and presentation (kel_present), one frame
// (kel_pacing), the folders (kel_folders), the signals (kel_signals), notices (kel_notice) and
// the scene-work queue (kel_scenework); kel_shell.h is what they share.
#include "kel_main.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "KELlib.h"
#include "kel_clip.h"
#include "kel_examples.h"
#include "kel_host.h"
#include "kel_input.h"
#include "kel_instance.h"
#include "kel_options.h"
#include "kel_platform.h"
#include "kel_script.h"
#include "kel_shell.h"

#ifndef TILT_VERSION
#error "TILT_VERSION, the project's version, comes from the build"
#endif

// ---- globals shared with the application -------------------------------------------------------

volatile sig_atomic_t kel_quitrequest = 0;
KEL_Tilt* kel_tilt = nullptr;
KEL_AppHooks kel_apphooks = {};
uint8_t kel_keepoften = 0;
uint8_t kel_worldrunning = 0;
uint8_t kel_headless = 0;
uint8_t kel_tiltsensor = 0;
uint8_t kel_keepworld = 0;
uint8_t kel_freshstart = 0;
uint8_t kel_firststart = 0;
volatile sig_atomic_t kel_raiserequest = 0;

char* KEL_Path = nullptr;
char KEL_EXEName[260] = "tiltsandbox";
uint8_t KEL_SmartPhone = 0;
uint8_t kel_apprunning = 0;  // the application's main runs (a close then asks it to quit)

void KEL_SetAppHooks(const KEL_AppHooks& hooks) { kel_apphooks = hooks; }

static int reportfailure(const char* what, const char* detail) {
    fprintf(stderr, "%s: %s%s%s\n", KEL_EXEName, what, detail && detail[0] ? ": " : "", detail ? detail : "");
    return 2;
}

// The quit cross quits on its press (as on the handheld); the window stays until the button is
// released, so that the release does not land on whatever lies under the pointer once the window
// is gone. A close, a signal or ten seconds end the wait; scripted input has no pointer to wait for.
static void waitforrelease() {
    if (kel_headless || kel_script_loaded() || !stylusheld || stylustoggle == 2) return;
    const uint32_t start = kel_platform->ticks();
    while (stylusheld && stylustoggle != 2 && !kel_quitrequest && kel_platform->ticks() - start < 10000) {
        kel_stylusreplay(kel_hwnd);  // a release that waits for a later frame counts here too
        kel_platform->pump();
        if (kel_dispatchpending()) break;
        kel_platform->sleep(10);
    }
}

// Everything between start-up and tear-down: window, sandbox, window closed.
static int runwindow(const KEL_Options* o, int (*appmain)()) {
    char err[512] = "";
    if (!kel_platform->open(err, sizeof err)) return reportfailure("no display available", err);
    kel_installsignals();
    int32_t w, h;
    kel_setlayout(o->screenw, o->screenh, &w, &h);
    KEL_SmartPhone = 0;
    if (!kel_openwindow(o->scale)) {
        kel_platform->close();
        return reportfailure("cannot create the window", "");
    }
    kel_apprunning = 1;
    appmain();
    kel_clip_end();  // a clip under way is saved before the window goes
    waitforrelease();
    kel_apprunning = 0;
    kel_closewindow();
    kel_platform->close();
    return 0;
}

// A second start ends at once: it says so, and that its own options were not applied (the
// running copy keeps its folder, screen, scale and world). One copy runs for every scene folder,
// so a start that asked for another folder or a fresh world is told how to get it.
static void tellraised(int argc, char** argv, const KEL_Options* o) {
    char line[1024] = "already running: its window was raised";
    char hint[160] = "";
    if (o->dir[0] || o->fresh)
        snprintf(hint, sizeof hint, " (one copy runs at a time: quit it, then start this again to %s)",
                 o->dir[0] ? "open that folder" : "start with a fresh world");
    const size_t room = sizeof line - strlen(hint);
    if (argc > 1) {
        size_t n = strlen(line);
        n += (size_t)snprintf(line + n, room - n, "; not applied here:");
        for (int i = 1; i < argc && n < room; i++) {
            const char* quote = strpbrk(argv[i], " \t\"'") ? "'" : "";
            n += (size_t)snprintf(line + n, room - n, " %s%s%s", quote, argv[i], quote);
        }
        if (n >= room) memcpy(line + room - 4, "...", 4);
    }
    strcat(line, hint);
    kel_errorline(line);
}

int KEL_HostMain(int argc, char** argv, int (*appmain)()) {
    KEL_Options o;
    char err[600];
    char folder[4096];
    kel_findprogram(folder, sizeof folder);
    if (!kel_parseoptions(argc, argv, &o, err, sizeof err)) {
        kel_errorline(err);
        return 2;
    }
    if (o.help) {
        fputs(kel_usage(), stdout);
        return 0;
    }
    if (o.version) {
        printf("tiltsandbox %s\n", TILT_VERSION);
        return 0;
    }
    if (o.script[0] && !kel_script_load(o.script, err, sizeof err)) {
        fprintf(stderr, "%s: %s: %s\n", KEL_EXEName, o.script, err);
        return 2;
    }
    // A second copy hands over before it touches anything: its scene folder is not even made.
    if (!o.headless) {
        const int other = kel_singleinstance(KEL_EXEName);
        if (other == 1) {  // the first copy was raised
            tellraised(argc, argv, &o);
            return 0;
        }
        if (other == 2) {
            kel_errorline(kel_instance_why());
            return 2;
        }
    }
    char scenes[4096] = "";
    int made = 0;
    if (!kel_choosepath(&o, scenes, sizeof scenes, &made)) {
        kel_script_free();
        return reportfailure("cannot use the scene folder", scenes);
    }
    kel_firststart = (uint8_t)kel_isfirststart(&o, scenes, made);
    if (kel_firststart) {
        char examples[4096];
        if (kel_examplesfolder(folder, examples, sizeof examples)) kel_installexamples(examples, KEL_Path);
    }
    kel_headless = o.headless;
    // Scripted runs stay deterministic and leave the user's world alone: with a window too, a
    // script starts from the starting world and keeps nothing unless asked to.
    kel_keepworld = (uint8_t)((!o.headless && !o.script[0]) || o.resume);
    kel_freshstart = o.fresh;
    kel_platform = kel_chooseplatform(o.headless);
    kel_buffer = kel_truebuffer;
    if (kel_keepworld && !kel_folderlock(scenes)) {
        kel_errorline(kel_instance_why());
        kel_instance_release();
        return 2;
    }
    kel_sweeppictures();
    int code = runwindow(&o, appmain);
    if (code == 0 && kel_script_failed()) code = kel_script_failed();
    kel_instance_release();  // a copy started from now on runs by itself
    kel_script_free();
    kel_platform_end(code);
    return code;
}

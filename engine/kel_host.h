// What the host shell offers the application besides the frame (KEL_Refresh, KELlib.h).
#pragma once
#include <atomic>
#include <cstddef>
#include <csignal>
#include <cstdint>

#include "kel_types.h"

// Process entry: parses the command line, sets up the platform and the window, runs appmain
// (the sandbox) and tears the window down. Returns the process exit code.
int KEL_HostMain(int argc, char** argv, int (*appmain)());

// Set when the program is asked to end from outside the sandbox: window closed, SIGINT/SIGTERM,
// the script's quit or its end. The main loop leaves as after the quit button; an open picker
// is cancelled first.
extern volatile sig_atomic_t kel_quitrequest;

// A tilt reading shared between a sensor thread that writes it and the main loop that reads it
// once a frame: each value is one relaxed atomic, without a lock (a frame may see the x of one
// reading with the y of the next; the next frame sees both).
struct KEL_Tilt {
    std::atomic<int16_t> TiltX;
    std::atomic<int16_t> TiltY;
};
static_assert(std::atomic<int16_t>::is_always_lock_free, "the tilt reading must not take a lock");

// Where the host writes a tilt reading of its own (arrow keys on the desktop, the script's
// tilt command). The application points it at its reading; null = ignored.
extern KEL_Tilt* kel_tilt;

// What the application offers the host besides its main function, registered once
// (KEL_SetAppHooks) when it has set itself up; a member left null is a service it does not offer.
struct KEL_AppHooks {
    // The script's dump: writes the state JSON to path; 0 on failure.
    int (*dump)(const char* path);
    // The script's check: null when every invariant holds, else the first broken rule.
    const char* (*check)();
    // 1 when the named file in the scene folder is one the load screen accepts (the browser
    // page's upload asks before keeping a file); the world is left as it is.
    int (*scenecheck)(const char* name);
    // Shows title and text in the application's notice box (KEL_Notice); null = stderr only.
    void (*notice)(const char* title, const char* text);
    // Keeps the world now as the application does when it ends (the browser page asks when it
    // may go away); 1 when written, 0 when it cannot at this moment (outside its frame wait, a
    // picker open) or failed.
    int (*keep)();
    // Carries out scene work (KEL_SceneWork) on name, a file of the scene folder; 1 when done.
    int (*scenework)(int work, const char* name);
};
void KEL_SetAppHooks(const KEL_AppHooks& hooks);
// The hooks registered last (all null before), for the host's units to call.
extern KEL_AppHooks kel_apphooks;
// Set by the platform: the application keeps its world also after every change and every few
// seconds of running, since a browser may end a hidden page without telling it.
extern uint8_t kel_keepoften;
// Set by the application every frame: 1 while its world runs (the page keeps the screen awake).
extern uint8_t kel_worldrunning;

// The folder for what the program keeps besides the user's scenes (the journals of in-place
// rewrites): $XDG_STATE_HOME/tiltsandbox, or ~/.local/state/tiltsandbox when XDG_STATE_HOME is
// unset or not absolute. With make it is made (mode 0700, parents as needed) when missing. 1 when
// the path is in out (and, with make, the folder is there and the user's own: KEL_OwnFolder); 0
// when it cannot be formed or made, or is someone else's.
int KEL_StateFolder(char* out, size_t outlen, int make);
// 1 when folder is a folder (not a symbolic link to one) that the user owns and no one else may
// enter: what the program keeps in a shared place (TMPDIR, a 1777 XDG_STATE_HOME) is trusted
// only there.
int KEL_OwnFolder(const char* folder);

// Makes the scene folder (KEL_Path) when it is missing, just before something is written there:
// a headless run that writes nothing leaves no folder behind. 1 when it is there; else errno says
// why not.
int KEL_MakeSceneFolder();

// Writes one line "program: text" on stderr.
void kel_errorline(const char* text);
// text as it may be shown on a terminal, into out (cut short, with "..." at its end, when it does
// not fit): printable characters and whole UTF-8 sequences as they are, a backslash doubled, any
// other byte (a control character, a byte of no valid sequence) as \n, \r, \t or \xHH.
void KEL_Printable(const char* text, char* out, size_t outlen);

// Tells the user that something worked (a file was written): line goes to stderr as one line
// "program: line", and title and text to the application's notice box (its notice hook) for about
// two seconds. A picture the program saves never shows the box.
void KEL_Notice(const char* title, const char* text, const char* line);
// The folder part of path (a relative path taken from the current folder), with the home folder
// written "~", for a notice's short text.
void KEL_NoticeFolder(const char* path, char* out, size_t outlen);
// 1 when the file just written at path is kept for the next start; in the browser it waits until
// the page's storage has it. 0 when it is not (it stays for this visit only), with the reason in why.
int KEL_FileStored(const char* path, char* why, size_t whylen);

// Scene work asked for from outside the frame (the browser page's share link): a backend queues
// it, the application carries it out where its frame may change the world (KEL_RunSceneWork,
// between gestures) through its scenework hook, and done hears how it went.
enum KEL_SceneWork {
    KEL_SCENE_CAPTURE = 1,  // the live world written, as a save writes it, to the named file
    KEL_SCENE_LOAD = 2,     // the named scene file loaded into the world as Load State does
};
// Queues work on name (copied); done, when not null, is called with the hook's result (0 without
// a hook). 0 when the queue is full (8 wait) or the name too long: nothing is queued.
int KEL_QueueSceneWork(int work, const char* name, void (*done)(int work, int ok));
// Carries out the queued work in order; the application calls it once a frame.
void KEL_RunSceneWork();

extern uint32_t kel_framecount;  // refreshes made so far
extern uint8_t kel_headless;     // 1 in a headless run

// 1 when the application keeps its world across runs (a window run, or --resume): it restores
// the world at the start unless kel_freshstart (--fresh) is set, and keeps it when it ends.
extern uint8_t kel_keepworld;
extern uint8_t kel_freshstart;
// 1 on the first start: an interactive window run (no script) that made the default scene
// folder, or in the browser found its storage empty. The example scenes were put in as the first
// scenes then; the application shows what to do first.
extern uint8_t kel_firststart;

// 1 while a real tilt sensor feeds the reading; the desktop's arrow keys then leave it alone.
extern uint8_t kel_tiltsensor;

// The desktop's full screen (F11) on or off; nothing where the platform has none.
void KEL_ToggleFullScreen();
// Writes the picture last presented, at one device pixel per pixel, as
// TiltSandbox-YYYYMMDD-HHMMSS.png into the pictures folder and prints its path on stdout; a
// failure is one line on stderr. 1 when written.
int KEL_Screenshot();

// Clips: the recording of what the picture shows as an animated GIF (kel_clip.cpp).
// F9 and the page's control: starts recording, or stops it and saves the clip as
// TiltSandbox-YYYYMMDD-HHMMSS.gif in the pictures folder, named as the screenshots beside it are
// (the moment it is written), never over an existing file. The path is told on stderr and in the notice box.
void KEL_ToggleClip();
// Starts recording; 0 (with a line on stderr) while a clip is recorded or still being written.
// The first frame is the next one composed.
int KEL_ClipStart();
// 1 while frames are being taken.
int KEL_ClipRecording();
// The colours whose anti-aliased edges over `under` a clip's palette should hold (the outlines'
// colours over the world's backdrop): each one's blends at every other of the 31 weights (the
// nearest entry is then at most half a weight away), in the order given, take turns with the art
// for the entries the first frame leaves. At most 8 colours; kept for every later clip.
void KEL_ClipBlends(Color16 under, const Color16* colours, int n);

// Text conversion for file names: names are bytes (UTF-8) end to end, so this copies wide into
// out, terminator included; out must hold 2 x (length + 1) bytes.
void KEL_ConvertToAnsi(const char* wide, char* out);

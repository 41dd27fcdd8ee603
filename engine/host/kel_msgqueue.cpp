// The shell's message queue: what the backends post, taken by the frame's wait and dispatched to
// the window procedure.
#include "kel_platform.h"
#include "kel_shell.h"

enum { QUEUE_SIZE = 1024 };
static KEL_Msg queue[QUEUE_SIZE];
static uint32_t queue_head = 0, queue_count = 0;
static uint8_t paint_pending = 0;
static uint8_t quit_pending = 0;

void kel_postmessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == KEL_WM_QUIT) {
        quit_pending = 1;
        return;
    }
    if (queue_count == QUEUE_SIZE) return;  // a full queue drops the newest, as a full platform queue does
    queue[(queue_head + queue_count) % QUEUE_SIZE] = {message, wparam, lparam};
    queue_count++;
}

int kel_peekmessage(KEL_Msg* msg) {
    if (queue_count) {
        *msg = queue[queue_head];
        queue_head = (queue_head + 1) % QUEUE_SIZE;
        queue_count--;
        return 1;
    }
    if (quit_pending) {
        quit_pending = 0;
        *msg = {KEL_WM_QUIT, 0, 0};
        return 1;
    }
    if (paint_pending) {  // the paint comes when nothing else waits, and validates the window
        paint_pending = 0;
        *msg = {KEL_WM_PAINT, 0, 0};
        return 1;
    }
    return 0;
}

void kel_invalidaterect(const KEL_RectL* r) {
    (void)r;  // the presentation always copies the whole bitmap
    paint_pending = 1;
}

void kel_clearmessages() {
    queue_head = queue_count = 0;
    paint_pending = quit_pending = 0;
}

// Takes every pending message; 1 when the quit message was among them.
int kel_dispatchpending() {
    KEL_Msg m;
    while (kel_peekmessage(&m)) {
        if (m.message == KEL_WM_QUIT) return 1;
        MainProc(kel_hwnd, m.message, m.wparam, m.lparam);
    }
    return 0;
}

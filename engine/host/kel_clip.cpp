// The clip recorder: the game's side copies frames into the ring; the encoder (a thread, or the
// browser build's frame wait) turns them into the GIF and writes the file once the clip ends.
#include "kel_clip.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "KELlib.h"
#include "kel_bg.h"
#include "kel_buffer.h"
#include "kel_cliprunner.h"
#include "kel_host.h"
#include "kel_main.h"
#include "kel_platform.h"
#include "kel_safewrite.h"
#include "kel_xdg.h"

namespace {

struct Slot {
    uint32_t t;  // tick count when the frame was composed
    Color16 pixels[KEL_SCREEN_W * KEL_SCREEN_H];
};

// Shared between the game and the encoder, under mu.
std::mutex mu;
std::condition_variable cv;
Slot* ring = nullptr;
int32_t first = 0, queued = 0;  // the oldest queued slot, and how many are queued
bool closing = false;           // no more frames come
bool done = false;              // the encoder has taken every frame, and written the file when the
                                // clip had a target; what it wrote (below) is the game's from then
char target[4200];              // where the finished clip goes; empty until the clip is stopped
bool pictures = false;          // target is the pictures folder (name chosen there, no replacing)

// The encoder's, until done.
char saved[4400];               // the file written, once it is in place
int failure = 0;                // errno of a write that failed, ENOMEM, or ENODATA: no frame

// The game's side (main thread).
enum { IDLE, RECORDING, ENDING } state = IDLE;
bool interactive = false;  // started by F9 or the page: its auto-stop saves it
bool capped = false;       // stopped by the length bound
uint32_t t0 = 0;
int32_t shownseconds = -1;
uint32_t nframes = 0, dropped = 0;

// The blends the application wants exact (KEL_ClipBlends).
Color16 blends[8 * 16];
int nblends = 0;

// The encoder's side.
KEL_GifEncoder* enc = nullptr;
uint32_t hundredths = 0;  // delays written so far

// The window title or the page shows whether a clip is being recorded, and for how long.
void showrecording(int32_t seconds) {
    if (seconds == shownseconds) return;
    shownseconds = seconds;
    if (kel_platform && kel_platform->showrecording) kel_platform->showrecording(seconds);
}

// The oldest queued frame that can be written, with the tick count it ends at (the next
// frame's, or one frame time after it for the last). wait: sleep until there is one.
bool nextframe(bool wait, int32_t* slot, uint32_t* end) {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
        if (queued >= 2 || (queued == 1 && closing)) {
            *slot = first;
            *end = queued >= 2 ? ring[(first + 1) % KEL_CLIP_RING].t : ring[first].t + (uint32_t)kel_FPSms;
            return true;
        }
        if (closing || !wait) return false;
        cv.wait(lock);
    }
}

void encodeframe(int32_t slot, uint32_t end) {
    const Slot& s = ring[slot];
    // Delays keep real time: each frame ends at its successor's tick count, in hundredths
    // counted from the first frame; browsers show shorter delays than 2 as 10, so 2 is the least.
    const uint32_t upto = (end - t0 + 5) / 10;
    const uint32_t delay = upto > hundredths + 2 ? upto - hundredths : 2;
    hundredths += delay;
    if (!failure && !kel_gif_frame(enc, s.pixels, (uint16_t)(delay > 65535 ? 65535 : delay))) failure = ENOMEM;
    std::lock_guard<std::mutex> lock(mu);
    first = (first + 1) % KEL_CLIP_RING;
    queued--;
    cv.notify_all();
}

struct Bytes {
    const KEL_FileChunk* chunks;
    int count;
};

bool writebytes(FILE* f, void* ctx) {
    const Bytes* b = (const Bytes*)ctx;
    for (int k = 0; k < b->count; k++)
        if (fwrite(b->chunks[k].data, 1, b->chunks[k].len, f) != b->chunks[k].len) return false;
    return true;
}

// Writes the finished clip to its target: a given path (replaced), or a new name in the pictures
// folder (a name taken meanwhile moves on to the next).
void commit() {
    Bytes b = {nullptr, 0};
    size_t bytes = 0;
    if (!failure && hundredths == 0) failure = ENODATA;  // stopped before its first frame
    if (!failure && !kel_gif_finish(enc, &b.chunks, &b.count, &bytes)) failure = ENOMEM;
    char path[4400];
    if (!failure && !pictures) {
        snprintf(path, sizeof path, "%s", target);
        if (!kel_writefile(path, 0, writebytes, &b)) failure = errno ? errno : EIO;
    } else if (!failure) {
        int k = 1, written = 0;
        while ((k = kel_picturename(path, sizeof path, target, ".gif", k)) != 0 &&
               !(written = kel_writefile(path, 1, writebytes, &b)) && errno == EEXIST)
            k++;
        if (!written) failure = errno ? errno : EIO;
    }
    if (!failure) snprintf(saved, sizeof saved, "%s", path);
    kel_gif_free(enc);
    enc = nullptr;
}

// The encoder's work: frames while there are any; the file once the last has been taken and the
// clip has a target. 1 when all is done.
bool encode(bool wait, uint32_t deadline) {
    int32_t slot;
    uint32_t end;
    while ((wait || (int32_t)(kel_platform->ticks() - deadline) < 0) && nextframe(wait, &slot, &end)) encodeframe(slot, end);
    std::unique_lock<std::mutex> lock(mu);
    if (!closing || queued > 0) return false;
    if (target[0] && enc) {  // without a target, the script's save writes it
        lock.unlock();
        commit();
        lock.lock();
    }
    done = true;
    return true;
}

// No more frames: the encoder finishes the file (for a given target, it writes it too).
void closeclip(const char* to, bool topictures) {
    {
        std::lock_guard<std::mutex> lock(mu);
        if (to) {
            snprintf(target, sizeof target, "%s", to);
            pictures = topictures;
        }
        closing = true;
        cv.notify_all();
    }
    state = ENDING;
    showrecording(-1);
}

const char* reason() { return failure == ENODATA ? "it holds no frame" : strerror(failure); }

// The encoder has ended: frees the ring and tells the user.
void finished() {
    kel_cliprunner_join();
    free(ring);
    ring = nullptr;
    state = IDLE;
    char line[4600], where[4400];
    if (failure) {
        snprintf(line, sizeof line, "the clip was not saved: %s", reason());
        KEL_Notice("Clip not saved", reason(), line);
        return;
    }
    snprintf(line, sizeof line, "clip saved: %s (%u frames, %.1f s%s)", saved, nframes, hundredths / 100.0,
             dropped ? ", some frames left out: the encoder fell behind" : "");
    KEL_NoticeFolder(saved, where, sizeof where);
    char text[4500];
    // The page takes the file out of its memory and offers it; elsewhere it stays in its folder.
    snprintf(text, sizeof text, kel_platform->clipsaved ? "Download it from the page" : "In %s", where);
    KEL_Notice(capped ? "20 s clip saved" : "Clip saved", text, line);
    if (kel_platform->clipsaved) kel_platform->clipsaved(saved);
}

// Until the encoder has taken every frame (and written the file when it has a target).
void waitencoder() { kel_cliprunner_wait(); }

// The clip is written (or failed): the encoder is done with a target.
bool written() {
    std::lock_guard<std::mutex> lock(mu);
    return done && target[0];
}

// The colours of the art in the background slots (the picker's picture), for the palette.
uint32_t* artcounts() {
    uint32_t* counts = (uint32_t*)calloc(65536, sizeof(uint32_t));
    if (!counts) return nullptr;
    for (const KEL_Bg& bg : kel_bg) {
        if (!bg.used || bg.format != 2 || !bg.pixels || bg.kind == 2) continue;
        const Color16* p = (const Color16*)bg.pixels;
        for (int32_t i = 0; i < bg.width * bg.height; i++)
            if (p[i] != kel_transpcolor) counts[p[i]]++;
    }
    return counts;
}

// The pictures folder into folder (created when missing); a line on stderr when it cannot be used.
void picturesfolder(char* folder, size_t len) {
    if (kel_xdgpicturesfolder(folder, len) && kel_makefolders(folder, 0755)) return;
    char line[4200];
    snprintf(line, sizeof line, "cannot use the pictures folder %s for the clip", folder);
    kel_errorline(line);
    snprintf(folder, len, "/nonexistent");  // the save fails and says so
}

}  // namespace

bool kel_clip_encode(bool wait, uint32_t deadline) { return encode(wait, deadline); }

void kel_clip_encodeone() {
    int32_t slot;
    uint32_t end;
    if (nextframe(false, &slot, &end)) encodeframe(slot, end);
}

int KEL_ClipRecording() { return state == RECORDING; }

void KEL_ClipBlends(Color16 under, const Color16* colours, int n) {
    nblends = 0;
    for (int k = 0; k < n && k < 8; k++)
        for (uint32_t a = 1; a < 32; a += 2) blends[nblends++] = kel_blend(under, colours[k], a);
}

int kel_clip_blends(const Color16** out) {
    *out = blends;
    return nblends;
}

int KEL_ClipStart() {
    if (state == ENDING && written()) finished();
    if (state != IDLE) {
        kel_errorline(state == RECORDING ? "a clip is being recorded already" : "the last clip is still being written");
        return 0;
    }
    const int32_t w = kel_softrotate ? KEL_SCREEN_H : KEL_SCREEN_W, h = kel_softrotate ? KEL_SCREEN_W : KEL_SCREEN_H;
    uint32_t* art = artcounts();
    ring = (Slot*)malloc(sizeof(Slot) * KEL_CLIP_RING);
    enc = kel_gif_begin(w, h, art, blends, nblends);
    free(art);
    if (!ring || !enc) {
        free(ring);
        ring = nullptr;
        kel_gif_free(enc);
        enc = nullptr;
        kel_errorline("the clip cannot be recorded: out of memory");
        return 0;
    }
    first = queued = 0;
    closing = done = false;
    target[0] = saved[0] = 0;
    failure = 0;
    hundredths = 0;
    nframes = dropped = 0;
    interactive = capped = false;
    state = RECORDING;
    kel_cliprunner_start();
    showrecording(0);
    return 1;
}

void KEL_ToggleClip() {
    if (state == RECORDING) {
        char folder[4096];
        picturesfolder(folder, sizeof folder);
        closeclip(folder, true);
        // A headless run has no real time to keep: it waits, so its pictures do not depend on
        // how fast the encoder ran.
        if (kel_headless) waitencoder(), finished();
        return;
    }
    if (KEL_ClipStart()) interactive = true;
}

void kel_clip_frame() {
    if (state == ENDING) {
        if (written()) finished();
        return;
    }
    if (state != RECORDING) return;
    const uint32_t now = kel_platform->ticks();
    if (nframes > 0 && now - t0 + (uint32_t)kel_FPSms > KEL_CLIP_MAXMS) {
        capped = true;
        static const char line[] = "the clip reached 20 seconds: recording stopped";
        if (interactive) {
            kel_errorline(line);
            KEL_ToggleClip();  // saved as F9 saves it; its notice comes once it is written
        } else {
            closeclip(nullptr, false);  // the script's clip stop writes it
            KEL_Notice("Clip stopped", "A clip lasts at most 20 s", line);
        }
        return;
    }
    if (nframes == 0) t0 = now;
    std::unique_lock<std::mutex> lock(mu);
    while (queued == KEL_CLIP_RING)
        if (!kel_cliprunner_full(lock, cv)) {  // the frame is left out, its time goes to the last
            dropped++;
            return;
        }
    const int32_t slot = (first + queued) % KEL_CLIP_RING;
    lock.unlock();
    // The slot is the game's until it is queued: the copy runs without the lock.
    ring[slot].t = now;
    memcpy(ring[slot].pixels, kel_truebuffer, sizeof ring[slot].pixels);
    lock.lock();
    queued++;
    cv.notify_all();
    lock.unlock();
    nframes++;
    showrecording((int32_t)((now - t0) / 1000));
}

int kel_clip_busy() { return state != IDLE; }

void kel_clip_work(uint32_t deadline) {
    if (state == IDLE || !ring) return;
    kel_cliprunner_work(deadline);
}

int kel_clip_save(const char* path, char* err, size_t errlen) {
    if (state == IDLE) {
        snprintf(err, errlen, "no clip is being recorded");
        return 0;
    }
    if (state == RECORDING) closeclip(nullptr, false);
    waitencoder();
    if (!target[0]) {  // the clip waited for this target
        snprintf(target, sizeof target, "%s", path);
        pictures = false;
        commit();
    }
    finished();
    if (failure) snprintf(err, errlen, "%s", reason());
    return !failure;
}

void kel_clip_end() {
    if (state == RECORDING) KEL_ToggleClip();
    if (state != ENDING) return;
    waitencoder();
    if (!target[0]) {  // a script's clip that was never saved goes where F9's would
        picturesfolder(target, sizeof target);
        pictures = true;
        commit();
    }
    finished();
}

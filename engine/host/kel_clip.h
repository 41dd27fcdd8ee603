// Recording a clip: what the picture shows, frame by frame, at its own size (240 x 320, or
// 320 x 240 in the turned layout), as a looping animated GIF89a.
//
// The game's side only copies each composed frame into a ring of a few frame buffers, allocated
// when recording starts. An encoder takes the frames from there (a thread of its own on the
// desktop; in the browser build, the frame wait's idle time): one palette chosen at the first
// frame, in which every colour of that frame, then the anti-aliased blends the application names
// (KEL_ClipBlends), then the most used colours of the art loaded in the background slots keep
// their exact value (others take the nearest entry); each later frame holds only the rectangle that changed, its unchanged pixels
// transparent; the delays follow the frames' tick counts in hundredths, so at 33 ms a frame they
// run 3, 3, 3, 4, ... and ten frames take 33. The file is written whole once the clip has ended,
// as pictures are (kel_safewrite.h).
#pragma once
#include <cstddef>
#include <cstdint>

// The application's controls (KEL_ToggleClip, KEL_ClipStart, KEL_ClipRecording, KEL_ClipBlends)
// are in kel_host.h; this header is the host's side.
#include "kel_host.h"
#include "kel_types.h"

enum {
    KEL_CLIP_MAXMS = 20000,  // a clip's length bound: recording stops by itself at 20 s
    KEL_CLIP_RING = 8,       // frame buffers between the game and the encoder
};

// Those blends, for an encoder of its own (benchmarks); their number.
int kel_clip_blends(const Color16** blends);
// 1 while a clip is recorded or still being encoded and written.
int kel_clip_busy();

// The script's "clip stop PATH": ends the recording and writes the clip to path (a file there is
// replaced), waiting for the encoder. 0 with the reason in err.
int kel_clip_save(const char* path, char* err, size_t errlen);

// Once per refresh, after the compose: takes the frame, stops at the length bound, tells the
// user about a clip that has been written.
void kel_clip_frame();
// The browser build's encoder: encodes waiting frames until the tick count reaches deadline.
void kel_clip_work(uint32_t deadline);
// The program's end: a recording under way is saved as F9 would save it, and nothing is left
// unwritten.
void kel_clip_end();

// ---- the encoder by itself (tests, benchmarks) -------------------------------------------------

struct KEL_GifEncoder;
struct KEL_FileChunk {
    const void* data;
    size_t len;
};
// A clip of frames w x h: 240 x 320 takes the frame buffer as it is, 320 x 240 turns it as the
// turned layout's picture does. art (65536 counts by colour, or null) ranks the colours of the
// art for the palette's free entries, after the n colours of prefer (in their order). Null when
// memory ran out.
KEL_GifEncoder* kel_gif_begin(int32_t w, int32_t h, const uint32_t* art, const Color16* prefer = nullptr, int n = 0);
// Adds one frame (240 x 320 frame-buffer pixels) shown for delay hundredths. 0 when memory ran out.
int kel_gif_frame(KEL_GifEncoder* e, const Color16* frame, uint16_t delay);
// Ends the file; the bytes are the encoder's chunks, valid until kel_gif_free. 0 on failure.
int kel_gif_finish(KEL_GifEncoder* e, const KEL_FileChunk** chunks, int* count, size_t* bytes);
void kel_gif_free(KEL_GifEncoder* e);
// The palette index the colour c takes (the nearest entry), once the first frame is in.
int kel_gif_index(KEL_GifEncoder* e, Color16 c);

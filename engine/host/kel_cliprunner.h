// How the clip's encoder runs, chosen by the build: on a thread of its own (kel_cliprunner_thread.cpp)
// or in the game's frame wait and when the ring is full (kel_cliprunner_inline.cpp, the browser build,
// which has no threads). kel_clip.cpp calls the runner; the runner calls back the two encoder steps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// kel_clip.cpp's: the encoder's work, frames while there are any (wait: sleep until there is one;
// otherwise until deadline) and the file once the clip has ended. 1 when all is done.
bool kel_clip_encode(bool wait, uint32_t deadline);
// kel_clip.cpp's: writes the oldest queued frame, when one can be written.
void kel_clip_encodeone();

// A clip has started: the encoder may take frames from now.
void kel_cliprunner_start();
// The clip has ended: returns once the encoder has taken every frame (and written the file when
// the clip has a target).
void kel_cliprunner_wait();
// The encoder has finished: nothing of it runs any more.
void kel_cliprunner_join();
// The ring is full and the game holds lock (on the ring's mutex, cv its condition): 1 once there
// may be room (lock held again), 0 when the frame is left out.
bool kel_cliprunner_full(std::unique_lock<std::mutex>& lock, std::condition_variable& cv);
// The frame wait's spare time, until deadline, while a clip has a ring.
void kel_cliprunner_work(uint32_t deadline);

// The clip's encoder without a thread (the browser build): it runs in the frame wait's spare time,
// and the game writes a frame itself when the ring is full.
#include "kel_cliprunner.h"
#include "kel_platform.h"

void kel_cliprunner_start() {}

void kel_cliprunner_wait() {
    while (!kel_clip_encode(false, kel_platform->ticks() + 1000000)) {
    }
}

void kel_cliprunner_join() {}

bool kel_cliprunner_full(std::unique_lock<std::mutex>& lock, std::condition_variable&) {
    lock.unlock();
    kel_clip_encodeone();
    lock.lock();
    return true;
}

void kel_cliprunner_work(uint32_t deadline) {
    kel_clip_encode(false, deadline);
}

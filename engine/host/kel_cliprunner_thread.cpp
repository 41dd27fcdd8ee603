// The clip's encoder on a thread of its own: it sleeps until a frame is queued, and the game never
// waits for it in a window run.
#include <thread>

#include "kel_cliprunner.h"
#include "kel_host.h"

namespace {
std::thread worker;
}

void kel_cliprunner_start() {
    worker = std::thread([] {
        while (!kel_clip_encode(true, 0)) {
        }
    });
}

void kel_cliprunner_wait() {
    if (worker.joinable()) worker.join();
}

void kel_cliprunner_join() {
    if (worker.joinable()) worker.join();
}

bool kel_cliprunner_full(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) {
    if (!kel_headless) return false;  // a window run never waits: the frame is left out, its time goes to the last
    cv.wait(lock);                    // a headless run has no real time to keep
    return true;
}

void kel_cliprunner_work(uint32_t) {}

// Tilt sensor: the first Linux IIO accelerometer found, polled every 40 ms on its own thread.
// The accelerometer measures the reaction to gravity in m/s^2 (x to the device's right, y to its
// top); the reading is the gravity direction on the screen, 600 units per g: held upright it is
// (0, 600), and with the right edge lowered x grows positive.
//
// A read never waits: the files are opened non-blocking and what is not there at once counts as
// a failed read (a stalled device, a FIFO in a fake tree). The loop sleeps on a condition that
// SensorStop signals, so the stop takes effect at once, and the thread's state is plain arrays:
// a thread still stuck in a read the kernel would not interrupt can be left behind safely.
#include "sensor.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kel_host.h"

namespace {

const double kStandardGravity = 9.80665;
const double kUnitsPerG = 600.0;

struct Axis {
    char raw[PATH_MAX];
    double scale;
    double offset;
};

Axis axis_x, axis_y;
bool sensor_open = false;

// The loop's stop request and its end, signalled both ways on one condition. Never freed: a
// thread left stuck in a read may still touch it while the process ends.
struct LoopState {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop_requested = false;
    bool ended = true;
};
LoopState& loop() {
    static LoopState* state = new LoopState;
    return *state;
}

// One number from the start of a small file, without waiting: 0 bytes there now is a failure.
bool readnumber(const std::string& path, double* value) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char text[64];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = 0;
    char* end = nullptr;
    double v = strtod(text, &end);
    if (end == text || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Scale and offset of one axis: the axis's own file, else the shared one, else 1 and 0.
Axis findaxis(const std::string& dev, char name) {
    Axis a = {"", 1.0, 0.0};
    snprintf(a.raw, sizeof a.raw, "%s/in_accel_%c_raw", dev.c_str(), name);
    if (!readnumber(dev + "/in_accel_" + name + "_scale", &a.scale)) readnumber(dev + "/in_accel_scale", &a.scale);
    if (!readnumber(dev + "/in_accel_" + name + "_offset", &a.offset)) readnumber(dev + "/in_accel_offset", &a.offset);
    return a;
}

// Device folders iio:deviceN in the order of N.
std::vector<std::string> devices(const char* root) {
    std::vector<std::pair<long, std::string>> found;
    DIR* d = opendir(root);
    if (!d) return {};
    while (struct dirent* e = readdir(d)) {
        if (strncmp(e->d_name, "iio:device", 10) != 0) continue;
        char* end = nullptr;
        long n = strtol(e->d_name + 10, &end, 10);
        if (end == e->d_name + 10 || *end) continue;
        found.push_back({n, std::string(root) + "/" + e->d_name});
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// Clamped before rounding: lround of a value beyond long (or of an infinity) is unspecified.
int16_t tounits(double g) {
    const double v = g * kUnitsPerG;
    if (v >= INT16_MAX) return INT16_MAX;
    if (v <= INT16_MIN) return INT16_MIN;
    return (int16_t)std::lround(v);
}

}  // namespace

int SensorPollingInitAt(const char* root) {
    sensor_open = false;
    kel_tiltsensor = 0;
    for (const std::string& dev : devices(root)) {
        double probe;
        if (dev.size() + 32 > PATH_MAX) continue;
        if (!readnumber(dev + "/in_accel_x_raw", &probe) || !readnumber(dev + "/in_accel_y_raw", &probe)) continue;
        axis_x = findaxis(dev, 'x');
        axis_y = findaxis(dev, 'y');
        sensor_open = true;
        kel_tiltsensor = 1;
        std::lock_guard<std::mutex> hold(loop().mutex);
        loop().stop_requested = false;  // a loop started now runs until the next SensorStop
        loop().ended = false;
        return 1;
    }
    return 0;
}

int SensorPollingInit() {
    const char* root = getenv("TILT_IIO_ROOT");
    return SensorPollingInitAt(root && *root ? root : "/sys/bus/iio/devices");
}

int SensorRead(_SENSORDATA* reading) {
    double rx, ry;
    if (!sensor_open || !readnumber(axis_x.raw, &rx) || !readnumber(axis_y.raw, &ry)) return 0;
    double gx = (rx + axis_x.offset) * axis_x.scale / kStandardGravity;
    double gy = (ry + axis_y.offset) * axis_y.scale / kStandardGravity;
    if (std::isnan(gx) || std::isnan(gy)) return 0;  // e.g. an overflowing raw value times a zero scale
    reading->TiltX.store(tounits(-gx), std::memory_order_relaxed);
    reading->TiltY.store(tounits(gy), std::memory_order_relaxed);
    return 1;
}

void SensorLoop(_SENSORDATA* reading) {
    LoopState& l = loop();
    std::unique_lock<std::mutex> hold(l.mutex);
    while (!l.stop_requested) {
        hold.unlock();
        SensorRead(reading);  // a failed read keeps the last reading
        hold.lock();
        l.wake.wait_for(hold, std::chrono::milliseconds(40), [&l] { return l.stop_requested; });
    }
    l.ended = true;
    l.wake.notify_all();
}

void SensorStop() {
    std::lock_guard<std::mutex> hold(loop().mutex);
    loop().stop_requested = true;
    loop().wake.notify_all();
}

bool SensorWaitEnded(int ms) {
    LoopState& l = loop();
    std::unique_lock<std::mutex> hold(l.mutex);
    return l.wake.wait_for(hold, std::chrono::milliseconds(ms), [&l] { return l.ended; });
}

int SensorPollingUninit() {
    sensor_open = false;
    kel_tiltsensor = 0;
    return 1;
}

// The sensor thread, when a sensor was found.
namespace {
std::thread sensor_thread;
bool sensor_active = false;
}  // namespace

void SensorStart(_SENSORDATA* reading) {
    // Headless runs never open a real sensor: their reading is the fixed one until a script tilt.
    // TILT_HEADLESS_SENSOR=1 lets a test run the sensor thread anyway, on a fake tree named by
    // TILT_IIO_ROOT (races and shutdown are tested headless).
    const char* test_switch = getenv("TILT_HEADLESS_SENSOR");
    const bool headless_sensor = test_switch && !strcmp(test_switch, "1");
    if ((kel_headless && !headless_sensor) || !SensorPollingInit()) return;
    sensor_thread = std::thread(SensorLoop, reading);
    // Time-critical where the platform allows it; an ordinary thread otherwise.
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(sensor_thread.native_handle(), SCHED_FIFO, &param);
    sensor_active = true;
}

void SensorEnd() {
    if (!sensor_active) return;
    SensorStop();
    // A read stuck in the kernel (a stalled file system) must not hold the quit: after half a
    // second the thread is left to the process's end.
    if (SensorWaitEnded(500))
        sensor_thread.join();  // the thread has ended before the sensor closes
    else
        sensor_thread.detach();
    SensorPollingUninit();
    sensor_active = false;
}

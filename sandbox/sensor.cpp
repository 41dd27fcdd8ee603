// Tilt sensor: the first Linux IIO accelerometer found, polled every 40 ms on its own thread.
// The accelerometer measures the reaction to gravity in m/s^2 (x to the device's right, y to its
// top); the reading is the gravity direction on the screen, 600 units per g: held upright it is
// (0, 600), and with the right edge lowered x grows positive.
#include "sensor.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kel_host.h"

namespace {

const double kStandardGravity = 9.80665;
const double kUnitsPerG = 600.0;

struct Axis {
    std::string raw;
    double scale = 1.0;
    double offset = 0.0;
};

Axis axis_x, axis_y;
bool sensor_open = false;
std::atomic<bool> stop_requested{false};

bool readnumber(const std::string& path, double* value) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return false;
    char text[64] = "";
    bool ok = fgets(text, sizeof text, f) != nullptr;
    fclose(f);
    if (!ok) return false;
    char* end = nullptr;
    double v = strtod(text, &end);
    if (end == text || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Scale and offset of one axis: the axis's own file, else the shared one, else 1 and 0.
Axis findaxis(const std::string& dev, char name) {
    Axis a;
    a.raw = dev + "/in_accel_" + name + "_raw";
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
        if (!readnumber(dev + "/in_accel_x_raw", &probe) || !readnumber(dev + "/in_accel_y_raw", &probe)) continue;
        axis_x = findaxis(dev, 'x');
        axis_y = findaxis(dev, 'y');
        sensor_open = true;
        stop_requested = false;
        kel_tiltsensor = 1;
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
    reading->TiltX = tounits(-gx);
    reading->TiltY = tounits(gy);
    return 1;
}

void SensorLoop(_SENSORDATA* reading) {
    while (!stop_requested) {
        SensorRead(reading);  // a failed read keeps the last reading
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

void SensorStop() { stop_requested = true; }

int SensorPollingUninit() {
    sensor_open = false;
    kel_tiltsensor = 0;
    return 1;
}

// The IIO tilt source, read from a fake sysfs folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "kel_host.h"
#include "sensor.h"

namespace {

struct Sensor : ::testing::Test {
    std::string root;

    void SetUp() override {
        char tmpl[] = "/tmp/test_sensor_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        SensorPollingUninit();
        unsetenv("TILT_IIO_ROOT");
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void write(const std::string& rel, const std::string& text) {
        std::string path = root + "/" + rel;
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
};

TEST_F(Sensor, NoAccelerometerMeansNoSensor) {
    EXPECT_EQ(SensorPollingInitAt("/nonexistent/iio"), 0);
    write("iio:device0/in_temp_raw", "310\n");   // not an accelerometer
    write("iio:device1/in_accel_x_raw", "5\n");  // no y axis
    EXPECT_EQ(SensorPollingInitAt(root.c_str()), 0);
    EXPECT_EQ(kel_tiltsensor, 0);
    _SENSORDATA r = {1, 2, 0, 0};
    EXPECT_EQ(SensorRead(&r), 0);
    EXPECT_EQ(r.TiltX, 1);  // the reading stays as it was
}

TEST_F(Sensor, FirstAccelerometerScaledTo600PerG) {
    // One unit is a thousandth of a g. Upright (y = +1 g) reads (0, 600); the right edge lowered
    // by half a g makes the accelerometer's x negative and the reading's x positive.
    const double milli_g = 9.80665 / 1000;
    write("iio:device0/in_temp_raw", "1\n");
    write("iio:device3/in_accel_x_raw", "-500\n");
    write("iio:device3/in_accel_y_raw", "1000\n");
    write("iio:device3/in_accel_scale", std::to_string(milli_g) + "\n");
    write("iio:device12/in_accel_x_raw", "0\n");  // a later device is not taken
    write("iio:device12/in_accel_y_raw", "0\n");
    ASSERT_EQ(SensorPollingInitAt(root.c_str()), 1);
    EXPECT_EQ(kel_tiltsensor, 1);
    _SENSORDATA r = {};
    ASSERT_EQ(SensorRead(&r), 1);
    EXPECT_EQ(r.TiltX, 300);
    EXPECT_EQ(r.TiltY, 600);
}

TEST_F(Sensor, PerAxisScaleAndOffsetAndTheEnvironmentRoot) {
    write("iio:device0/in_accel_x_raw", "10\n");
    write("iio:device0/in_accel_y_raw", "-20\n");
    write("iio:device0/in_accel_x_scale", "0.980665\n");  // 0.1 g per unit
    write("iio:device0/in_accel_y_scale", "0.4903325\n");  // 0.05 g per unit
    write("iio:device0/in_accel_offset", "2\n");
    setenv("TILT_IIO_ROOT", root.c_str(), 1);
    ASSERT_EQ(SensorPollingInit(), 1);
    _SENSORDATA r = {};
    ASSERT_EQ(SensorRead(&r), 1);
    EXPECT_EQ(r.TiltX, -720);  // (10 + 2) x 0.1 g
    EXPECT_EQ(r.TiltY, -540);  // (-20 + 2) x 0.05 g
}

TEST_F(Sensor, OutOfRangeReadingsSaturateAndUnusableOnesAreSkipped) {
    struct Case {
        const char *x, *y, *scale, *offset;
        int ok;
        int16_t tx, ty;
    };
    const Case cases[] = {
        {"-1e20", "1e20", "1", "0", 1, INT16_MAX, INT16_MAX},        // beyond long: must not wrap
        {"1e300", "1e300", "1e300", "0", 1, INT16_MIN, INT16_MAX},   // overflows to infinity
        {"-54.6", "54.6", "9.80665", "0", 1, 32760, 32760},         // in range: still rounded
        {"1e308", "0", "0", "1e308", 0, 7, 8},                       // infinity times zero: skipped
    };
    for (const Case& c : cases) {
        write("iio:device0/in_accel_x_raw", std::string(c.x) + "\n");
        write("iio:device0/in_accel_y_raw", std::string(c.y) + "\n");
        write("iio:device0/in_accel_scale", std::string(c.scale) + "\n");
        write("iio:device0/in_accel_offset", std::string(c.offset) + "\n");
        ASSERT_EQ(SensorPollingInitAt(root.c_str()), 1);
        _SENSORDATA r = {7, 8, 0, 0};
        EXPECT_EQ(SensorRead(&r), c.ok) << c.x << ", " << c.y;
        EXPECT_EQ(r.TiltX, c.tx) << c.x;
        EXPECT_EQ(r.TiltY, c.ty) << c.y;
    }
}

TEST_F(Sensor, LoopFollowsTheDeviceAndStopsOnTheFlag) {
    write("iio:device0/in_accel_x_raw", "0\n");
    write("iio:device0/in_accel_y_raw", "9.80665\n");
    write("iio:device0/in_accel_scale", "1\n");
    ASSERT_EQ(SensorPollingInitAt(root.c_str()), 1);
    _SENSORDATA r = {};
    std::thread t(SensorLoop, &r);
    auto waitfor = [&](int16_t y) {
        for (int i = 0; i < 200 && r.TiltY != y; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return r.TiltY == y;
    };
    EXPECT_TRUE(waitfor(600));
    write("iio:device0/in_accel_y_raw", "-4.903325\n");
    EXPECT_TRUE(waitfor(-300));
    auto start = std::chrono::steady_clock::now();
    SensorStop();
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// The shutdown's wait for the loop is bounded: it reports the loop's end at once, and gives up
// after its time when no loop ends (as when a read is stuck in the kernel).
TEST_F(Sensor, WaitForTheLoopsEndIsBounded) {
    write("iio:device0/in_accel_x_raw", "0\n");
    write("iio:device0/in_accel_y_raw", "0\n");
    ASSERT_EQ(SensorPollingInitAt(root.c_str()), 1);
    _SENSORDATA r = {};
    std::thread t(SensorLoop, &r);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto start = std::chrono::steady_clock::now();
    SensorStop();
    EXPECT_TRUE(SensorWaitEnded(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    t.join();

    ASSERT_EQ(SensorPollingInitAt(root.c_str()), 1);  // opened, but no loop runs
    start = std::chrono::steady_clock::now();
    SensorStop();
    EXPECT_FALSE(SensorWaitEnded(100));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::milliseconds(400));
}

// Runs body in a child process and waits for it at most ms milliseconds: its exit code, or -1
// when it was still running (it is killed then). A read that blocks cannot hang the test.
int RunBounded(int ms, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A device file with nothing to read (a FIFO here; a stalled device alike) is a failed read,
// not a wait: opening the sensor on it returns at once, and a loop whose device stalls after
// the start still stops on the flag within a second.
TEST_F(Sensor, StalledDeviceFilesNeverHoldTheThread) {
    write("iio:device0/in_accel_x_raw", "0\n");
    ASSERT_EQ(mkfifo((root + "/iio:device0/in_accel_y_raw").c_str(), 0600), 0);  // no writer
    EXPECT_EQ(RunBounded(1000, [&] { return SensorPollingInitAt(root.c_str()); }), 0);

    // The y axis works at the start, then a FIFO with a silent writer takes its place.
    const std::string fifo = root + "/stalled";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // keeps a writer, writes nothing
    ASSERT_GE(writer, 0);
    remove((root + "/iio:device0/in_accel_y_raw").c_str());
    write("iio:device0/in_accel_y_raw", "9.80665\n");
    write("iio:device0/in_accel_scale", "1\n");
    const int code = RunBounded(2000, [&] {
        if (SensorPollingInitAt(root.c_str()) != 1) return 1;
        _SENSORDATA r = {};
        std::thread t(SensorLoop, &r);
        for (int i = 0; i < 200 && r.TiltY != 600; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (r.TiltY != 600) return 2;
        if (rename(fifo.c_str(), (root + "/iio:device0/in_accel_y_raw").c_str()) != 0) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // several reads of the FIFO
        SensorStop();
        t.join();
        return r.TiltY == 600 ? 0 : 4;  // failed reads keep the last reading
    });
    EXPECT_EQ(code, 0) << "-1: still running after 2 s";
    close(writer);
}

}  // namespace

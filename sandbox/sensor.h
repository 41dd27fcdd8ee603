// Tilt sensor: a Linux IIO accelerometer polled on its own thread (sensor.cpp). The browser build
// takes sensor_none.cpp instead: its tilt comes from the page's motion events.
#pragma once
#include "main.h"

// Opens the first IIO accelerometer under /sys/bus/iio/devices (or under $TILT_IIO_ROOT when
// set): 1 when one was found, else 0.
int SensorPollingInit();
// Same, searching the given folder in place of /sys/bus/iio/devices.
int SensorPollingInitAt(const char* root);
// Thread procedure: every 40 ms writes the tilt (600 units per g) into reading, until SensorStop.
// Reads never wait for a device: a file with nothing to read at once is a failed read.
void SensorLoop(_SENSORDATA* reading);
// Asks SensorLoop to return (it stops waiting at once).
void SensorStop();
// Waits at most ms milliseconds for SensorLoop to return: true when it has (join the thread),
// false when it is stuck in a read (detach it: its state outlives it, the reading is static).
bool SensorWaitEnded(int ms);
// Closes the sensor: 1.
int SensorPollingUninit();
// One reading now (what SensorLoop writes each turn); 0 when the device could not be read.
int SensorRead(_SENSORDATA* reading);
// The game's start: when a sensor is found (never in a headless run unless TILT_HEADLESS_SENSOR=1),
// starts the thread that writes reading. Nothing happens without one.
void SensorStart(_SENSORDATA* reading);
// The game's end: stops the thread SensorStart started, if any, and closes the sensor.
void SensorEnd();
